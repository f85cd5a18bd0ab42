// SPDX-License-Identifier: GPL-2.0-or-later
// What the present-chip stage reads of the kernel's w83627hf driver beside
// the program: the driver's line in the kernel's log, its claim in
// /proc/ioports, and the program's accesses to the monitor's ports.
#pragma once

#include <string>

// The kernel's log says that the driver found the chip at 0x290 (as
// "w83627hf: Found W83627HF chip at 0x290", the line's end).
bool driver_found(const std::string &dmesg);

// /proc/ioports has the driver's claim of the monitor's address and data
// ports, a line "0295-0296 : w83627hf" at any depth.
bool driver_claim(const std::string &ioports);

// How many of a step's trace lines ("in 0x296 0x5c", "out 0x295 0x20")
// are accesses to 0x295 or 0x296; false with "LINE: what is wrong" on a
// line that is none.
bool monitor_accesses(const std::string &step_lines, unsigned &count, std::string &error);
