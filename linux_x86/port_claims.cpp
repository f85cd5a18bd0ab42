// SPDX-License-Identifier: GPL-2.0-or-later
#include "port_claims.h"

#include <cstdio>
#include <cstring>

#include "../text/hex_digit.h"

namespace {
constexpr char KERNEL_DRIVER[] = "w83627hf";

struct Entry {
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

// "  0295-0296 : w83627hf"; false for anything else.  The indentation
// (the nesting) does not matter: a driver's claim sits inside the
// firmware's reservation, often twice.
bool parse_entry(const char *line, const char *end, Entry *e)
{
    const char *p = line;
    while (p < end && *p == ' ')
        ++p;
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

// Calls `each` with every entry of the text, in file order.
template <typename Each> void for_each_entry(const char *text, std::size_t length, Each each)
{
    const char *end = text + length;
    for (const char *line = text; line < end;) {
        const char *eol = static_cast<const char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (!eol)
            eol = end;
        Entry e;
        if (parse_entry(line, eol, &e))
            each(e);
        line = eol + 1;
    }
}

// The entry's name as a string, when it is no longer than a holder's name
// is looked at.
bool name_of(const Entry &e, char (&out)[LONGEST_HOLDER_NAME + 1])
{
    if (e.name_length > LONGEST_HOLDER_NAME || std::memchr(e.name, '\0', e.name_length))
        return false;
    std::memcpy(out, e.name, e.name_length);
    out[e.name_length] = '\0';
    return true;
}

void copy_name(const char *name, char *out, std::size_t size)
{
    if (size)
        std::snprintf(out, size, "%s", name);
}
} // namespace

bool fit_for_a_path(const char *name)
{
    std::size_t n = 0;
    for (; name[n]; ++n) {
        const unsigned char c = static_cast<unsigned char>(name[n]);
        if (n == LONGEST_HOLDER_NAME || c < 0x20 || c >= 0x7f || c == '/')
            return false;
    }
    return n > 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool addresses_hidden(const char *text, std::size_t length)
{
    bool hidden = true;
    for_each_entry(text, length, [&hidden](const Entry &e) {
        if (e.start != 0 || e.end != 0)
            hidden = false;
    });
    return hidden;
}

bool find_port_claim(const char *text, std::size_t length, unsigned first, unsigned last,
                     const KernelDrivers &drivers, char *claimant, std::size_t claimant_size)
{
    char found[LONGEST_HOLDER_NAME + 1] = "";
    bool by_name = false;
    for_each_entry(text, length, [&](const Entry &e) {
        char name[LONGEST_HOLDER_NAME + 1];
        if (found[0] || !name_of(e, name) || !fit_for_a_path(name))
            return;
        if (std::strcmp(name, KERNEL_DRIVER) == 0)
            by_name = true;
        if (e.end < first || e.start > last || e.start > e.end)
            return;
        if (drivers.has(name))
            copy_name(name, found, sizeof found);
    });
    if (!found[0] && by_name && addresses_hidden(text, length))
        copy_name(KERNEL_DRIVER, found, sizeof found);
    if (!found[0])
        return false;
    copy_name(found, claimant, claimant_size);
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
