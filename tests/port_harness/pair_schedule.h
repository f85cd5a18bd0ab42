// SPDX-License-Identifier: GPL-2.0-or-later
// Whose port access the pair mode serves next.  The two programs' accesses
// are interleaved one by one, the second shifted: its access j comes right
// after the first's access j + shift.  A program that is not at a port
// because it sleeps in a system call (perhaps waiting for the other one),
// is held or has ended gives its turn to the other; one that runs, in its
// own code or in a system call that works, keeps its turn, since it will
// soon stop at a port, sleep or end.
#pragma once

#include <cstdint>

enum class RunState : std::uint8_t { NOT_STARTED, RUNNING, ASLEEP, AT_PORT, HELD, DONE };

// 1 or 2 for the run to serve now; 0 to wait for what a run does next.
int next_to_serve(RunState first, RunState second, unsigned served_first, unsigned served_second, unsigned shift);
