// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a stopped tracee has a signal to take: the kernel holds a signal
// sent to a process in a ptrace stop until the tracer lets it run, and a
// tracer that keeps it stopped for long must look for itself.
#pragma once

#include <sys/types.h>

// True when `pid` has a pending signal it does not block, or is gone: in
// both cases it should run on, to take the signal or to end.
bool signal_waiting(pid_t pid);
