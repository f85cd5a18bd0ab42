// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls the harness watches, by the tracee's own ABI: a 64-bit
// harness may trace a 32-bit program, whose numbers are i386's.
#pragma once

#include <cstdint>

// OPEN takes its path first (open), OPENAT second (openat, openat2).
enum class SyscallKind : std::uint8_t { OTHER, IOPERM, IOPL, WRITE, OPEN, OPENAT };

// `arch` as PTRACE_GET_SYSCALL_INFO gives it (AUDIT_ARCH_*).
SyscallKind syscall_kind(std::uint32_t arch, std::uint64_t nr);
