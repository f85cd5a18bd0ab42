// SPDX-License-Identifier: GPL-2.0-or-later
// System call numbers as the kernel's own headers give them, for each x86
// ABI the harness watches: the two sets cannot be included in one file.
#pragma once

#include <vector>

struct NamedSyscall {
    const char *name;
    unsigned long nr;
};

// A call that makes a step the harness's --fail names (the privilege drop,
// the chip lock after it), with the first argument that makes it that step.
struct StepCall {
    const char *step; // nullptr: a call of no step
    NamedSyscall call;
    long first; // -1: any
};

struct AbiSyscalls {
    unsigned long ioperm, iopl;
    std::vector<NamedSyscall> writes; // every call that writes to a descriptor
    std::vector<NamedSyscall> others; // calls that read or move nothing out
    std::vector<StepCall> steps;      // every call of each step, and some of none
    std::vector<NamedSyscall> opens;   // opens that take the path first
    std::vector<NamedSyscall> openats; // and second, after a directory
};

AbiSyscalls x86_64_syscalls();
AbiSyscalls i386_syscalls();
