// SPDX-License-Identifier: GPL-2.0-or-later
#include "code_snapshot.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "proc_line.h"

// Copies a process's executable mappings out of /proc, so that its code can still be read once the
// process itself no longer allows it. A process that makes itself non-dumpable closes its /proc
// mem file to ordinary users; is_set_dumpable recognises that prctl call, whichever value it sets.
// CodeSnapshot::take replaces the stored copies, and read then answers from them alone.
bool is_set_dumpable(std::uint32_t arch, std::uint64_t nr, const std::uint64_t *args)
{
    constexpr std::uint64_t PRCTL_X86_64 = 157, PRCTL_I386 = 172, X32_BIT = 0x40000000;
    // x32 calls report the x86-64 arch with bit 30 set in the number, so 0x4000009d must match 157
    // too.
    const bool prctl_call = (arch == AUDIT_ARCH_X86_64 && (nr & ~X32_BIT) == PRCTL_X86_64) ||
                            (arch == AUDIT_ARCH_I386 && nr == PRCTL_I386);
    return prctl_call && args[0] == PR_SET_DUMPABLE;
}

void CodeSnapshot::take(pid_t pid)
{
    // Marks the attempt: if either /proc file fails to open, the snapshot counts as taken but
    // stays empty.
    taken_ = true;
    mappings_.clear();
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/maps", static_cast<int>(pid));
    std::FILE *maps = std::fopen(path, "r");
    std::snprintf(path, sizeof path, "/proc/%d/mem", static_cast<int>(pid));
    const int mem = open(path, O_RDONLY | O_CLOEXEC);
    std::string line;
    while (maps && mem >= 0 && read_proc_line(maps, line)) {
        // "START-END PERMS ...", the addresses in hex
        char *p = nullptr;
        const std::uint64_t start = std::strtoull(line.c_str(), &p, 16);
        if (*p != '-')
            continue;
        const std::uint64_t end = std::strtoull(p + 1, &p, 16);
        // p stands at the blank before the permissions, so in " r-xp" p[3] is the x; the length
        // test keeps that index inside the line.
        if (*p != ' ' || std::strlen(p) < 4 || p[3] != 'x' || end <= start || end - start > (64U << 20))
            continue;
        Mapping m{start, std::vector<std::uint8_t>(static_cast<std::size_t>(end - start))};
        const ssize_t n = pread64(mem, m.bytes.data(), m.bytes.size(), static_cast<off64_t>(start));
        if (n <= 0)
            continue;
        // A short read leaves only the bytes really copied, which read() relies on as its bound.
        m.bytes.resize(static_cast<std::size_t>(n));
        mappings_.push_back(std::move(m));
    }
    if (mem >= 0)
        close(mem);
    if (maps)
        std::fclose(maps);
}

std::size_t CodeSnapshot::read(std::uint64_t address, std::uint8_t *out, std::size_t size) const
{
    for (const Mapping &m : mappings_) {
        // Subtracting after the lower-bound test avoids the overflow that start plus size could
        // have.
        if (address < m.start || address - m.start >= m.bytes.size())
            continue;
        const auto offset = static_cast<std::size_t>(address - m.start);
        // Clipped at the mapping's end: 8 bytes asked 2 before it give 2, even if another mapping
        // follows directly.
        const std::size_t n = size < m.bytes.size() - offset ? size : m.bytes.size() - offset;
        std::memcpy(out, m.bytes.data() + offset, n);
        return n;
    }
    return 0;
}
