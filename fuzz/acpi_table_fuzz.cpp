// SPDX-License-Identifier: GPL-2.0-or-later
// Feeds arbitrary bytes to the reader of the firmware's ACPI tables, as one
// table and then as the second of two.  Whatever the input, the walk ends,
// reads nothing outside the table (AddressSanitizer's to see), and what it
// gathers is well formed: every path within the depth bound and printable
// as the kernel prints one; a crash, a hang or a sanitizer report is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "linux_x86/acpi_regions.h"

namespace {
[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "acpi_table_fuzz: %s\n", what);
    std::abort();
}

// What a printed path is made of: names' characters, dots and the root.
bool path_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '\\';
}

void check_path(const AcpiPath &path)
{
    if (path.depth > ACPI_MAX_DEPTH)
        broken("a path deeper than the bound");
    char text[ACPI_PATH_TEXT_SIZE];
    acpi_path_text(path, text, sizeof text);
    if (text[0] != '\\' || std::strlen(text) >= sizeof text)
        broken("a path that does not print as one");
    for (const char *c = text; *c; ++c)
        if (!path_char(*c))
            broken("a path with a character no name holds");
}

void check(const AcpiNamespace &ns)
{
    if (ns.region_count > ACPI_MAX_REGIONS || ns.name_count > ACPI_MAX_NAMES)
        broken("more entries than there is room for");
    for (std::size_t i = 0; i < ns.region_count; ++i) {
        check_path(ns.regions[i].path);
        std::uint64_t address = 0, length = 0;
        acpi_region_range(ns, ns.regions[i], &address, &length);
    }
    for (std::size_t i = 0; i < ns.name_count; ++i)
        check_path(ns.names[i].path);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static AcpiNamespace ns;
    ns = AcpiNamespace{};
    // The input as it is, and its bytes as AML under a header claiming them.
    acpi_scan_table(data, size, &ns);
    check(ns);
    const auto table = std::make_unique<std::uint8_t[]>(size + 36);
    std::memset(table.get(), 0, 36);
    const std::size_t length = size + 36;
    for (int i = 0; i < 4; ++i)
        table[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    table[8] = size && (data[0] & 1) ? 2 : 1;
    if (size)
        std::memcpy(table.get() + 36, data, size);
    acpi_scan_table(table.get(), length, &ns);
    check(ns);
    return 0;
}
