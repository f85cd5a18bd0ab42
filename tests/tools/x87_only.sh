#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The board's Athlon XP has no SSE2, and the oldest CPUs we test on have no
# SSE at all: the project's own 32-bit objects must do their floating point
# on the x87. No MMX, SSE or AVX register may appear (%mm, %xmm, %ymm,
# %zmm: that covers every SSE instruction that takes one, and SSE's
# additions to MMX), nor the SSE and SSE2 instructions that take none: the
# MXCSR loads and stores, the fences, clflush, movnti and the prefetch
# hints. pause is left alone: older CPUs run it as the nop it encodes.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 OBJECT-OR-ARCHIVE..." >&2; exit 2; }

status=0
x87=0
for f in "$@"; do
    dis=$(objdump -d --no-show-raw-insn "$f") || { echo "FAIL: cannot disassemble $f"; exit 1; }
    if grep -q 'file format' <<<"$dis" && grep 'file format' <<<"$dis" | grep -vq 'elf32-i386'; then
        echo "FAIL: $f is not a 32-bit x86 object"
        status=1
    fi
    bad=$(grep -E '%[xyz]?mm[0-9]|[[:space:]](v?ldmxcsr|v?stmxcsr|[slm]fence|clflush(opt)?|movnti|prefetch(nta|t[012]))([[:space:]]|$)' <<<"$dis" || true)
    if [ -n "$bad" ]; then
        echo "FAIL: SSE in $f:"
        head -20 <<<"$bad"
        status=1
    fi
    if grep -qE '[[:space:]]f(ld|mul|div|st)p?[lst]?[[:space:]]' <<<"$dis"; then
        x87=1
    fi
done
if [ "$x87" -ne 1 ]; then
    echo "FAIL: no x87 floating point found: the objects given are not the report's"
    status=1
fi
[ "$status" -eq 0 ] && echo "x87 only: $# files, no SSE"
exit "$status"
