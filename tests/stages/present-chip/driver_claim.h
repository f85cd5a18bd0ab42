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

// The kernel refused the driver for the firmware's region over the ports:
// ACPICA's line "SystemIO range 0x...0295-0x...0296 conflicts with
// OpRegion 0x...0295-0x...0296 (\_SB.PCI0.S08.HWRE)" (the board's table),
// and not the line of acpi_enforce_resources=lax, which lets it load.
constexpr const char FIRMWARE_CONFLICT[] =
    "SystemIO range 0x0000000000000295-0x0000000000000296 conflicts with OpRegion "
    "0x0000000000000295-0x0000000000000296 (\\_SB.PCI0.S08.HWRE)";
constexpr const char LAX_ALLOWED[] = "ACPI: OSL: Resource conflict: System may be unstable or behave erratically";
bool driver_refused(const std::string &dmesg);

// The board's reservation of 0x290-0x29f in /proc/ioports, at any depth:
// its owner ("PNP0C02:00" on 7.x, where the ACPI core reserves it; "pnp
// 00:05" on 6.x), or "" when there is none.
std::string board_reservation(const std::string &ioports);

// How many of a step's trace lines ("in 0x296 0x5c", "out 0x295 0x20
// cpl3") are accesses to 0x295 or 0x296; false with "LINE: what is wrong"
// on a line that is none.
bool monitor_accesses(const std::string &step_lines, unsigned &count, std::string &error);
