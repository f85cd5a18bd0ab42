// SPDX-License-Identifier: GPL-2.0-or-later
// Small objects for the x87 check's own test: the same arithmetic on the
// x87 and on SSE registers, and SSE and SSE2 instructions that need no SSE
// register, as a compiler or an intrinsic could bring them in.
#if defined(X87_SAMPLE_MATH)
double x87_sample_scale(double raw, double factor) { return raw * factor; }
#endif

#if defined(X87_SAMPLE_SSE_INSTRUCTIONS)
#include <emmintrin.h>
#include <xmmintrin.h>

void x87_sample_fences(int *p, int v)
{
    _mm_sfence();
    _mm_lfence();
    _mm_mfence();
    _mm_clflush(p);
    _mm_stream_si32(p, v);
    _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_NTA);
}

unsigned x87_sample_mxcsr(unsigned v)
{
    _mm_setcsr(v);
    return _mm_getcsr();
}

// SSE's additions to MMX, on MMX registers.
__m64 x87_sample_mmx(__m64 a, __m64 b) { return _mm_max_pu8(a, b); }
#endif
