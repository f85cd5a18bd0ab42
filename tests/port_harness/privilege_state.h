// SPDX-License-Identifier: GPL-2.0-or-later
// A tracee's privileges as the kernel shows them in /proc/PID/status.
#pragma once

#include <string>
#include <sys/types.h>

// One line: "uid R E S F gid R E S F groups G... capinh X capprm X capeff X
// capbnd X capamb X nonewprivs N dumpable D", the capability sets in the
// kernel's hex; D is 0 or 1, or - where it cannot be told (root's own).
// Empty when the status cannot be read.
std::string privilege_state(pid_t pid);
