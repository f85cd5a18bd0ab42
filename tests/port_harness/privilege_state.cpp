#include "privilege_state.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <string>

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
    for (const char *p = value; *p && *p != '\n'; ++p) {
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
} // namespace

std::string privilege_state(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return "";
    std::string values[sizeof FIELDS / sizeof FIELDS[0]];
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        for (std::size_t i = 0; i < sizeof FIELDS / sizeof FIELDS[0]; ++i) {
            const std::size_t n = std::strlen(FIELDS[i].status_name);
            if (std::strncmp(line, FIELDS[i].status_name, n) == 0)
                values[i] = words(line + n);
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
    return out;
}
