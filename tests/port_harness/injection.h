// SPDX-License-Identifier: GPL-2.0-or-later
// What a real system may do to the program, made to happen on purpose: the
// kernel refusing the port grant, or one step of the privilege drop
// failing.  Each is a system call skipped at its entry and answered at its
// exit, as the harness answers ioperm.
#pragma once

#include <cstdint>
#include <functional>

// "EPERM", "EINVAL", ... or a decimal number; 0 is success.  False for
// anything else.
bool parse_errno(const char *text, int &value);

// The symbolic name of an errno the harness knows ("EPERM"), or "0".
const char *errno_name(int value);

// One step of the drop, as "STEP:ERRNO" names it on the command line:
//   setresgid setresuid getresuid getresgid setuid capset capget
//   capset-v3 capbset-drop ambient no-new-privs dumpable socket bind flock
//   openat read
// (capset-v3 is capset with the 64-bit sets of version 3 only, as a kernel
// before 2.6.26 refuses it; capbset-drop to dumpable are prctl's
// PR_CAPBSET_DROP, PR_CAP_AMBIENT, PR_SET_NO_NEW_PRIVS and PR_SET_DUMPABLE;
// socket and bind, no steps of the drop, are the Unix socket of the chip
// lock that follows it and the binding of its name, as a security module may
// refuse them; flock its lock on /proc/ioports; openat and read, every
// file's opening and reading once the program has asked for the ports, as
// a root without /proc or a kernel that fails its read meets them).  ERRNO 0 answers the call with
// success without making it, for a check that must notice that nothing
// changed.
struct StepFailure {
    int step = -1; // none
    int error = 0;
};

bool parse_step_failure(const char *text, StepFailure &out);

const char *step_name(const StepFailure &f);

// True for the steps every program makes before its main (openat, read:
// a dynamically linked program's loader opens and reads its libraries),
// which fail only once the program has asked for the ports, its start-up's
// first call.
bool fails_only_after_the_grant(const StepFailure &f);

// In the harness's child, before it becomes the --user: the inheritable
// capabilities `mask` (the kernel's 64 bits, as /proc/PID/status shows
// them), as a login that hands some down (pam_cap) leaves them.  They
// survive the change of user and the program's exec.  False with errno.
bool set_inheritable(std::uint64_t mask);

// True when this call at its entry is the failing step: it is to be
// skipped and answered with `answer` (0 or -errno).  `peek` reads 32 bits
// of the tracee's memory.
bool fails_here(const StepFailure &f, std::uint32_t arch, std::uint64_t nr, const std::uint64_t *args,
                const std::function<std::uint32_t(std::uint64_t)> &peek, long &answer);
