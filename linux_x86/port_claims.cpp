// SPDX-License-Identifier: GPL-2.0-or-later
#include "port_claims.h"

#include <cstring>

#include "../text/hex_digit.h"

namespace {
// Parses the text line by line and feeds the entries in file order to a search, which holds each
// one back until the next one's depth shows whether anything nests under it. The first leaf that
// overlaps the ports and is no firmware reservation wins; a match by name counts only when every
// parsed range ended at zero. Entries point into the caller's text, so the name is copied out at
// the end. A separate check vets a name for use in a command.
constexpr char KERNEL_DRIVER[] = "w83627hf";
constexpr char FIRMWARE_RESERVATION[] = "pnp ";

struct Entry {
    int depth = -1; // indentation; -1 for no entry
    unsigned long start = 0, end = 0;
    const char *name = nullptr;
    std::size_t name_length = 0;
};

const char *parse_hex(const char *p, const char *end, unsigned long *value)
{
    const char *start = p;
    *value = 0;
    // Stops after 16 digits, as many as 64 bits hold; a 17th then fails the caller's separator
    // check.
    for (; p < end && hex_digit(*p) >= 0 && p - start < 16; ++p)
        *value = *value * 16 + static_cast<unsigned long>(hex_digit(*p));
    return p > start ? p : nullptr;
}

// "  0295-0296 : w83627hf"; false for anything else.
bool parse_entry(const char *line, const char *end, Entry *e)
{
    const char *p = line;
    while (p < end && *p == ' ')
        ++p;
    e->depth = static_cast<int>(p - line);
    p = parse_hex(p, end, &e->start);
    if (!p || p >= end || *p != '-')
        return false;
    p = parse_hex(p + 1, end, &e->end);
    if (!p)
        return false;
    if (end - p < 3 || std::memcmp(p, " : ", 3) != 0)
        return false;
    e->name = p + 3;
    e->name_length = static_cast<std::size_t>(end - e->name);
    return true;
}

bool named(const Entry &e, const char *name, std::size_t length)
{
    return e.name_length >= length && std::memcmp(e.name, name, length) == 0;
}

void copy_name(const Entry &e, char *out, std::size_t size)
{
    std::size_t n = 0;
    // Keeps one byte for the terminator; a size of 0 writes nothing.
    for (; n < e.name_length && n + 1 < size; ++n) {
        const unsigned char c = static_cast<unsigned char>(e.name[n]);
        out[n] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    if (size)
        out[n] = '\0';
}

class ClaimSearch {
public:
    ClaimSearch(unsigned first, unsigned last) : first_(first), last_(last) {}

    // Entries arrive in file order; one is a leaf once the next is no
    // deeper than it.
    void add(const Entry &e)
    {
        // With 0290-029f at depth 0 pending, 0295-0296 at depth 2 replaces it unjudged; a next
        // entry at depth 0 would have it judged first.
        if (pending_.depth >= 0 && e.depth <= pending_.depth)
            judge_leaf(pending_);
        if (e.end != 0)
            hidden_ = false;
        // The prefix test plus equal length makes an exact match, and the first such entry is
        // kept.
        if (named(e, KERNEL_DRIVER, sizeof KERNEL_DRIVER - 1) && e.name_length == sizeof KERNEL_DRIVER - 1 &&
            !by_name_.name)
            by_name_ = e;
        pending_ = e;
    }

    const Entry *finish()
    {
        // The last entry has no successor to close it, so it is judged here.
        if (pending_.depth >= 0)
            judge_leaf(pending_);
        if (found_.name)
            return &found_;
        if (hidden_ && by_name_.name)
            return &by_name_;
        return nullptr;
    }

private:
    void judge_leaf(const Entry &e)
    {
        // Both ends are inclusive: for 0x295-0x296, an entry 0290-0295 overlaps and 0297-029f does
        // not.
        if (found_.name || e.end < first_ || e.start > last_ || e.start > e.end)
            return;
        if (named(e, FIRMWARE_RESERVATION, sizeof FIRMWARE_RESERVATION - 1))
            return;
        found_ = e;
    }

    unsigned first_, last_;
    Entry pending_, found_, by_name_;
    bool hidden_ = true;
};
} // namespace

bool find_port_claim(const char *text, std::size_t length, unsigned first, unsigned last, char *claimant,
                     std::size_t claimant_size)
{
    ClaimSearch search(first, last);
    const char *end = text + length;
    for (const char *line = text; line < end;) {
        const char *eol = static_cast<const char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (!eol)
            eol = end;
        Entry e;
        if (parse_entry(line, eol, &e))
            search.add(e);
        line = eol + 1;
    }
    const Entry *claim = search.finish();
    if (!claim)
        return false;
    copy_name(*claim, claimant, claimant_size);
    return true;
}

namespace {
// What the kernel's module names are made of.
bool module_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
} // namespace

bool plausible_module_name(const char *name)
{
    // The kernel's MODULE_NAME_LEN is 56 on 64-bit machines, 60 on 32-bit
    // ones, with the terminating zero: the shorter holds on both.
    constexpr std::size_t LONGEST = 55;
    std::size_t n = 0;
    for (; name[n]; ++n) {
        // Index 55 would be a 56th character, so a longer name is refused there.
        if (n == LONGEST || !module_name_char(name[n]))
            return false;
    }
    return n > 0;
}
