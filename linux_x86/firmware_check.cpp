// SPDX-License-Identifier: GPL-2.0-or-later
#include "firmware_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../report/startup.h"
#include "acpi_regions.h"
#include "descriptors.h"

const char ACPI_TABLES_DIR[] = "/sys/firmware/acpi/tables";

namespace {
constexpr char DYNAMIC_DIR[] = "dynamic";
// Machines have one DSDT and up to a few dozen SSDTs; more than this many
// cannot all be judged, and the first left over stops the run as a table
// that cannot be read.
constexpr std::size_t MAX_TABLES = 64;
// The largest DSDTs of today's machines are a few hundred KiB.
constexpr std::size_t MAX_TABLE_SIZE = std::size_t{2} * 1024 * 1024;
constexpr std::size_t NAME_SIZE = sizeof DYNAMIC_DIR + 16; // "dynamic/SSDT" and digits

struct Table {
    char name[NAME_SIZE]; // as under ACPI_TABLES_DIR
    int fd;               // -1 when it could not be opened
    int error;            // errno of the open when it failed, else 0
    const char *reason;   // a reason of the program's own, else nullptr
};

struct Tables {
    Table table[MAX_TABLES];
    std::size_t count;
};

Tables tables;
AcpiNamespace firmware;
// The table whose integer Names no longer all fitted, if one did not.
const Table *names_full_at = nullptr;
std::uint8_t table_bytes[MAX_TABLE_SIZE];

bool digits(const char *s)
{
    if (!*s)
        return false;
    for (std::size_t n = 0; s[n]; ++n)
        if (n == 5 || s[n] < '0' || s[n] > '9')
            return false;
    return true;
}

bool is_ssdt(const char *name) { return std::strncmp(name, "SSDT", 4) == 0 && digits(name + 4); }

// Where a table goes in the order they are read: DSDT, then the SSDTs by
// number, then the dynamic ones by number.
unsigned long rank(const char *name)
{
    if (std::strcmp(name, "DSDT") == 0)
        return 0;
    const bool dynamic = std::strncmp(name, DYNAMIC_DIR, sizeof DYNAMIC_DIR - 1) == 0;
    const char *number = name + (dynamic ? sizeof DYNAMIC_DIR : 0) + 4;
    return (dynamic ? 1000000UL : 0) + 1 + std::strtoul(number, nullptr, 10);
}

Table *new_table(const char *prefix, const char *name)
{
    if (tables.count == MAX_TABLES) {
        // The last slot tells of those left over.
        Table &last = tables.table[MAX_TABLES - 1];
        if (last.fd >= 0)
            close(last.fd);
        last.fd = -1;
        last.error = 0;
        last.reason = "more tables than this program can judge";
        return nullptr;
    }
    Table &t = tables.table[tables.count++];
    // Both parts were checked for their length (a table's name is at most
    // SSDT and five digits); cut to fit all the same.
    std::size_t n = 0;
    const char *parts[] = {prefix, name};
    for (const char *part : parts)
        for (; *part && n + 1 < sizeof t.name; ++part)
            t.name[n++] = *part;
    t.name[n] = '\0';
    t.fd = -1;
    t.error = 0;
    t.reason = nullptr;
    return &t;
}

// Opens each table of the directory `dir` (an fd of ACPI_TABLES_DIR or its
// dynamic/), `prefix` naming it; `dsdt` when DSDT belongs there.
void open_tables_in(int dir, const char *prefix, bool dsdt)
{
    alignas(8) static char entries[16 * 1024];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n < 0) {
            if (Table *t = new_table(prefix, ""))
                t->error = errno;
            return;
        }
        if (n == 0)
            return;
        for (long at = 0; at < n;) {
            const auto *e = reinterpret_cast<const dirent64 *>(entries + at);
            at += e->d_reclen;
            const char *name = e->d_name;
            const bool the_dsdt = dsdt && std::strcmp(name, "DSDT") == 0;
            if (!the_dsdt && !is_ssdt(name))
                continue;
            Table *t = new_table(prefix, name);
            if (!t)
                continue;
            t->fd = off_standard_streams(openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
            if (t->fd < 0)
                t->error = errno;
        }
    }
}

void sort_tables()
{
    for (std::size_t i = 1; i < tables.count; ++i)
        for (std::size_t j = i; j > 0 && rank(tables.table[j].name) < rank(tables.table[j - 1].name); --j) {
            const Table swap = tables.table[j];
            tables.table[j] = tables.table[j - 1];
            tables.table[j - 1] = swap;
        }
}

std::size_t read_all(int fd, std::uint8_t *buf, std::size_t size, int *error)
{
    const std::size_t have = read_up_to(fd, buf, size, error);
    if (have < size)
        return have;
    // A table that fills the buffer may be longer still.
    std::uint8_t more = 0;
    if (read(fd, &more, 1) > 0)
        *error = EFBIG;
    return have;
}

// Reads and walks one table into `firmware`; false, with the reason in
// the table, when it cannot be read whole.
bool scan(Table &t)
{
    if (t.fd < 0)
        return false;
    int error = 0;
    const std::size_t size = read_all(t.fd, table_bytes, sizeof table_bytes, &error);
    close(t.fd);
    t.fd = -1;
    if (error) {
        t.error = error;
        return false;
    }
    switch (acpi_scan_table(table_bytes, size, &firmware)) {
    case AcpiTableStatus::READ:
        break;
    case AcpiTableStatus::TRUNCATED:
        t.reason = "shorter than its header says";
        return false;
    case AcpiTableStatus::NOT_A_TABLE:
        t.reason = "no ACPI table header";
        return false;
    }
    if (firmware.regions_overflowed) {
        t.reason = "more SystemIO regions than this program can judge";
        return false;
    }
    if (firmware.names_overflowed && !names_full_at)
        names_full_at = &t;
    return true;
}

void close_tables()
{
    for (std::size_t i = 0; i < tables.count; ++i)
        if (tables.table[i].fd >= 0) {
            close(tables.table[i].fd);
            tables.table[i].fd = -1;
        }
}

AcpiEnforcement booted_enforcement()
{
    static char cmdline[4096];
    const int fd = off_standard_streams(open("/proc/cmdline", O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return AcpiEnforcement::STRICT;
    int error = 0;
    const std::size_t length = read_all(fd, reinterpret_cast<std::uint8_t *>(cmdline), sizeof cmdline, &error);
    close(fd);
    return acpi_enforcement(cmdline, length);
}

// The first region over first..last, in the order the tables were read.
// `lost_name` is set when a region's name could be one of the Names that
// did not fit: that region cannot be judged either way.
const AcpiRegion *region_over(unsigned first, unsigned last, std::uint64_t *from, std::uint64_t *to,
                              bool *lost_name)
{
    *lost_name = false;
    for (std::size_t i = 0; i < firmware.region_count; ++i) {
        const AcpiRegion &r = firmware.regions[i];
        std::uint64_t address = 0, length = 0;
        if (!acpi_region_range(firmware, r, &address, &length)) {
            *lost_name = *lost_name || (firmware.names_overflowed && (r.address.kind == AcpiOperand::Kind::NAME ||
                                                                       r.length.kind == AcpiOperand::Kind::NAME));
            continue;
        }
        if (length == 0)
            continue;
        const std::uint64_t end = length - 1 > UINT64_MAX - address ? UINT64_MAX : address + (length - 1);
        if (address <= last && end >= first) {
            *from = address;
            *to = end;
            return &r;
        }
    }
    return nullptr;
}
} // namespace

AcpiEnforcement acpi_enforcement(const char *cmdline, std::size_t length)
{
    static const char KEY[] = "acpi_enforce_resources=";
    AcpiEnforcement setting = AcpiEnforcement::STRICT;
    std::size_t p = 0;
    while (p < length) {
        while (p < length && (cmdline[p] == ' ' || cmdline[p] == '\n' || cmdline[p] == '\t'))
            ++p;
        std::size_t end = p;
        while (end < length && cmdline[end] != ' ' && cmdline[end] != '\n' && cmdline[end] != '\t' &&
               cmdline[end] != '\0')
            ++end;
        const std::size_t word = end - p;
        if (word == 2 && std::memcmp(cmdline + p, "--", 2) == 0)
            break; // the rest is the init process's
        const std::size_t key = sizeof KEY - 1;
        if (word > key && std::memcmp(cmdline + p, KEY, key) == 0) {
            const char *value = cmdline + p + key;
            const std::size_t n = word - key;
            if (n == 6 && std::memcmp(value, "strict", 6) == 0)
                setting = AcpiEnforcement::STRICT;
            else if (n == 3 && std::memcmp(value, "lax", 3) == 0)
                setting = AcpiEnforcement::LAX;
            else if (n == 2 && std::memcmp(value, "no", 2) == 0)
                setting = AcpiEnforcement::NO;
        }
        if (end < length && cmdline[end] == '\0')
            break;
        p = end;
    }
    return setting;
}

void firmware_tables_open()
{
    tables.count = 0;
    const int dir = off_standard_streams(open(ACPI_TABLES_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir < 0) {
        // No directory: a machine without ACPI, nothing of the firmware's to see.
        if (errno != ENOENT)
            if (Table *t = new_table("", ""))
                t->error = errno;
        return;
    }
    open_tables_in(dir, "", true);
    const int dynamic = off_standard_streams(openat(dir, DYNAMIC_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (dynamic >= 0) {
        open_tables_in(dynamic, "dynamic/", false);
        close(dynamic);
    } else if (errno != ENOENT) {
        if (Table *t = new_table("", DYNAMIC_DIR))
            t->error = errno;
    }
    close(dir);
    sort_tables();
}

bool firmware_lets_the_chip_be_read(unsigned first, unsigned last)
{
    for (std::size_t i = 0; i < tables.count; ++i) {
        Table &t = tables.table[i];
        if (scan(t))
            continue;
        close_tables();
        std::fprintf(stderr,
                     "%s: cannot read the firmware's table %s/%s (%s), so a firmware region over the ports cannot be "
                     "seen; no readings taken: run it as root, or install it with 'setcap "
                     "cap_sys_rawio,cap_dac_read_search+ep'\n",
                     program_name, ACPI_TABLES_DIR, t.name, t.reason ? t.reason : std::strerror(t.error));
        return false;
    }
    std::uint64_t from = 0, to = 0;
    bool lost_name = false;
    const AcpiRegion *region = region_over(first, last, &from, &to, &lost_name);
    if (!region && lost_name && names_full_at) {
        std::fprintf(stderr,
                     "%s: cannot read the firmware's table %s/%s (more integer Names than this program can keep), so "
                     "a firmware region over the ports cannot be seen; no readings taken\n",
                     program_name, ACPI_TABLES_DIR, names_full_at->name);
        return false;
    }
    if (!region)
        return true;
    char path[ACPI_PATH_TEXT_SIZE];
    acpi_path_text(region->path, path, sizeof path);
    const AcpiEnforcement enforcement = booted_enforcement();
    if (enforcement == AcpiEnforcement::STRICT) {
        std::fprintf(stderr,
                     "%s: ports 0x%x-0x%x are read by the firmware (ACPI region %s at 0x%" PRIx64 "-0x%" PRIx64
                     "); the chip is left alone: read the firmware's values with 'sensors' or in /sys/class/thermal, "
                     "or boot with acpi_enforce_resources=lax to read it at your own risk\n",
                     program_name, first, last, path, from, to);
        return false;
    }
    std::fprintf(stderr,
                 "%s: warning: ports 0x%x-0x%x are also read by the firmware (ACPI region %s at 0x%" PRIx64
                 "-0x%" PRIx64 "); reading them as acpi_enforce_resources=%s allows, at your own risk\n",
                 program_name, first, last, path, from, to, enforcement == AcpiEnforcement::LAX ? "lax" : "no");
    return true;
}
