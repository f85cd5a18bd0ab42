// SPDX-License-Identifier: GPL-2.0-or-later
// The firmware's I/O port regions, as its ACPI tables declare them: a reader
// of one table's AML (DSDT or SSDT) at a time, in one pass, that gathers
// every SystemIO OperationRegion and every Name holding an integer
// constant into an AcpiNamespace; once all of a machine's tables are in,
// acpi_region_range() gives each region's ports where the tables state them.
//
// The tables are outside input: every read is bounds-checked, each byte is
// looked at a bounded number of times, nesting is bounded, and nothing is
// allocated (the namespace is the caller's, of fixed size).
#pragma once

#include <cstddef>
#include <cstdint>

// Deeper scopes than this are walked past, their objects not recorded: real
// tables nest a handful of levels.
constexpr std::size_t ACPI_MAX_DEPTH = 16;
// A 64 KiB DSDT holds a few hundred integer Names (_ADR, _UID...) and a few
// dozen SystemIO regions.
constexpr std::size_t ACPI_MAX_NAMES = 2048;
constexpr std::size_t ACPI_MAX_REGIONS = 256;
// "\" and 16 segments of 4 with their dots, and the terminating zero.
constexpr std::size_t ACPI_PATH_TEXT_SIZE = 1 + ACPI_MAX_DEPTH * 5 + 1;

// An absolute namespace path: segments of four characters from the root.
struct AcpiPath {
    std::uint8_t depth = 0;
    char segment[ACPI_MAX_DEPTH][4] = {};
};

// A region's address or length as the table gives it.
struct AcpiOperand {
    enum class Kind : std::uint8_t {
        CONSTANT, // value
        NAME,     // the integer Name at `name`, searched upward when `search_up`
        UNKNOWN,  // computed, an Arg or Local, or a name too deep: not judged
    };
    Kind kind = Kind::UNKNOWN;
    bool search_up = false;
    std::uint64_t value = 0;
    AcpiPath name;
};

struct AcpiRegion {
    AcpiPath path;
    AcpiOperand address, length;
};

struct AcpiName {
    AcpiPath path;
    std::uint64_t value = 0;
};

// What the machine's tables declare, table after table.  Zero-initialise
// it (it is large: a static object, or a member of one) before the first.
struct AcpiNamespace {
    AcpiRegion regions[ACPI_MAX_REGIONS];
    std::size_t region_count = 0;
    bool regions_overflowed = false; // a SystemIO region was left out
    AcpiName names[ACPI_MAX_NAMES];
    std::size_t name_count = 0;
    bool names_overflowed = false;
};

enum class AcpiTableStatus : std::uint8_t {
    READ,      // the whole table was walked
    TRUNCATED, // the header claims more bytes than were given; what there is was walked
    NOT_A_TABLE, // shorter than its 36-byte header, or a header length below it
};

// Walks one table (its 36-byte header, then AML) and adds its SystemIO
// regions and integer Names to `ns`.  Objects the walk cannot place (past
// the depth bound, or a damaged stretch) are skipped to the end of their
// package; the walk always ends, at the table's end.
AcpiTableStatus acpi_scan_table(const std::uint8_t *table, std::size_t size, AcpiNamespace *ns);

// The region's first port and its byte count, where both are constants or
// integer Names in any table scanned into `ns`; false when either is not.
bool acpi_region_range(const AcpiNamespace &ns, const AcpiRegion &region, std::uint64_t *address,
                       std::uint64_t *length);

// "\_SB.PCI0.S08.HWRE", as the kernel prints a path: each segment without
// its trailing underscores, "\" alone for the root.
void acpi_path_text(const AcpiPath &path, char *out, std::size_t size);
