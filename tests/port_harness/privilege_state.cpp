// SPDX-License-Identifier: GPL-2.0-or-later
#include "privilege_state.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proc_line.h"

namespace {
struct Field {
    const char *status_name; // as /proc/PID/status names it
    const char *shown;
};

constexpr Field FIELDS[] = {
    {"Uid:", "uid"},       {"Gid:", "gid"},       {"Groups:", "groups"}, {"CapInh:", "capinh"},
    {"CapPrm:", "capprm"}, {"CapEff:", "capeff"}, {"CapBnd:", "capbnd"}, {"CapAmb:", "capamb"},
    {"NoNewPrivs:", "nonewprivs"},
};

// The value with its tabs and blanks folded to single blanks.
std::string words(const char *value)
{
    std::string out;
    for (const char *p = value; *p; ++p) {
        const bool blank = *p == ' ' || *p == '\t';
        if (!blank)
            out += *p;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The kernel shows an undumpable process's /proc/PID files as root's (the
// directory itself keeps the owner it was first looked up with): for a
// process whose effective user is not root, the owner tells whether it may
// be attached to and its memory opened.  Unknown ("-") for root's own.
std::string dumpable(pid_t pid, const std::string &uids)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    struct stat st {};
    const std::size_t blank = uids.find(' ');
    if (stat(path, &st) != 0 || blank == std::string::npos)
        return "-";
    const unsigned long euid = std::strtoul(uids.c_str() + blank + 1, nullptr, 10);
    if (euid == 0)
        return "-";
    return st.st_uid == 0 ? "0" : "1";
}
} // namespace

std::string privilege_state(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return "";
    std::string values[sizeof FIELDS / sizeof FIELDS[0]];
    std::string line;
    while (read_proc_line(f, line)) {
        for (std::size_t i = 0; i < sizeof FIELDS / sizeof FIELDS[0]; ++i) {
            const std::size_t n = std::strlen(FIELDS[i].status_name);
            if (std::strncmp(line.c_str(), FIELDS[i].status_name, n) == 0)
                values[i] = words(line.c_str() + n);
        }
    }
    std::fclose(f);
    std::string out;
    for (std::size_t i = 0; i < sizeof FIELDS / sizeof FIELDS[0]; ++i) {
        if (!out.empty())
            out += ' ';
        out += FIELDS[i].shown;
        out += ' ';
        out += values[i].empty() ? "-" : values[i];
    }
    return out + " dumpable " + dumpable(pid, values[0]);
}
