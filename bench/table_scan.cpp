// SPDX-License-Identifier: GPL-2.0-or-later
// The firmware check's walk of one ACPI table, for the benchmark: reads the
// table named by W83627HF_BENCH_TABLE and, started as table-scan, walks it
// once as the real program does (as table-read, it does not).  The
// difference of the two runs' instructions is the walk's own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linux_x86/acpi_regions.h"

namespace {
std::uint8_t table[1024 * 1024];
AcpiNamespace ns;
} // namespace

int main(int argc, char **argv)
{
    const char *path = std::getenv("W83627HF_BENCH_TABLE");
    if (argc != 1 || !path) {
        std::fprintf(stderr, "usage: W83627HF_BENCH_TABLE=FILE %s\n", argv[0]);
        return 2;
    }
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        return 2;
    }
    const std::size_t size = std::fread(table, 1, sizeof table, f);
    std::fclose(f);
    const char *name = std::strrchr(argv[0], '/');
    const bool scan = std::strcmp(name ? name + 1 : argv[0], "table-scan") == 0;
    if (scan && acpi_scan_table(table, size, &ns) != AcpiTableStatus::READ)
        return 1;
    return ns.region_count > ACPI_MAX_REGIONS ? 1 : 0;
}
