// SPDX-License-Identifier: GPL-2.0-or-later
// The registers of a stopped tracee as this harness's own width sees them:
// a 64-bit harness sees a 32-bit tracee's registers zero-extended in the
// 64-bit layout; a 32-bit harness traces 32-bit programs only.
#pragma once

#include <sys/user.h>

#include <cstdint>

struct TraceeRegisters {
    user_regs_struct raw{};

#if defined(__x86_64__)
    std::uint64_t ip() const { return raw.rip; }
    void set_ip(std::uint64_t v) { raw.rip = v; }
    std::uint64_t ax() const { return raw.rax; }
    void set_ax(std::uint64_t v) { raw.rax = v; }
    std::uint16_t dx() const { return static_cast<std::uint16_t>(raw.rdx); }
    void skip_syscall() { raw.orig_rax = ~0ULL; }
    // 0x33 is the kernel's 64-bit user code segment, 0x23 its 32-bit one.
    bool long_mode() const { return raw.cs == 0x33; }
#elif defined(__i386__)
    std::uint64_t ip() const { return static_cast<std::uint32_t>(raw.eip); }
    void set_ip(std::uint64_t v) { raw.eip = static_cast<long>(static_cast<std::uint32_t>(v)); }
    std::uint64_t ax() const { return static_cast<std::uint32_t>(raw.eax); }
    void set_ax(std::uint64_t v) { raw.eax = static_cast<long>(static_cast<std::uint32_t>(v)); }
    std::uint16_t dx() const { return static_cast<std::uint16_t>(raw.edx); }
    void skip_syscall() { raw.orig_eax = -1; }
    static bool long_mode() { return false; }
#else
#error "the port harness runs on x86 only"
#endif
};
