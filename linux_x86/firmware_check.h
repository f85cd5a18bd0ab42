// SPDX-License-Identifier: GPL-2.0-or-later
// The firmware's own readers of the monitor: ACPI code (a thermal zone's
// _TMP, a method the OS's ACPI driver calls) that selects the chip's
// registers through a SystemIO OperationRegion over its ports.  Two users
// of the two-step protocol read each other's registers, and a bank select
// of one lands in a register the firmware reads (a temperature that trips
// a shutdown).  As the kernel does for its own drivers
// (acpi_enforce_resources), such a region leaves the chip alone unless the
// machine was booted with acpi_enforce_resources=lax or =no.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the kernel shows the firmware's tables (mode 0400, root's).
extern const char ACPI_TABLES_DIR[];

enum class AcpiEnforcement : std::uint8_t { STRICT, LAX, NO };

// acpi_enforce_resources as a kernel command line sets it: the last
// "acpi_enforce_resources=strict|lax|no" before any "--" wins, an
// unknown value changes nothing, and strict is the default.
AcpiEnforcement acpi_enforcement(const char *cmdline, std::size_t length);

// Opens DSDT, SSDT<digits> and dynamic/SSDT<digits> under ACPI_TABLES_DIR,
// while the program may still read them: before the privilege drop.  What
// cannot be opened is remembered with its reason.  No ACPI_TABLES_DIR: no
// ACPI, nothing to open.
void firmware_tables_open();

// Right before the first port access: reads the tables opened and looks for
// a SystemIO region over ports first..last.  True when the program may go
// on (no such region, or one the command line lets it read beside, with a
// warning on stderr); false, with the reason on stderr, when the chip is
// left to the firmware or a table could not be read.
bool firmware_lets_the_chip_be_read(unsigned first, unsigned last);
