// SPDX-License-Identifier: GPL-2.0-or-later
#include "driver_claim.h"

#include <cstddef>
#include <sstream>
#include <string>

#include "access_trace.h"

namespace {

// A line less the carriage return and blanks at its end.
std::string trimmed_end(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// The size test comes first because the unsigned subtraction would wrap for a line shorter than
// the tail.
bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Only the line's end is compared, so a timestamp before the message does no harm.
bool driver_found(const std::string &dmesg)
{
    std::istringstream in(dmesg);
    std::string line;
    while (std::getline(in, line))
        if (ends_with(trimmed_end(line), "w83627hf: Found W83627HF chip at 0x290"))
            return true;
    return false;
}

bool driver_claim(const std::string &ioports)
{
    std::istringstream in(ioports);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find_first_not_of(' ');
        // The npos test guards substr, which throws on a blank line's position. The rest must
        // match whole, so a longer owner name is no claim.
        if (at != std::string::npos && trimmed_end(line.substr(at)) == "0295-0296 : w83627hf")
            return true;
    }
    return false;
}

// The whole log is read before deciding, since the allowing line may stand on either side of the
// conflict and overrules it in both cases.
bool driver_refused(const std::string &dmesg)
{
    std::istringstream in(dmesg);
    std::string line;
    bool conflict = false;
    bool allowed = false;
    while (std::getline(in, line)) {
        conflict = conflict || line.find(FIRMWARE_CONFLICT) != std::string::npos;
        allowed = allowed || line.find(LAX_ALLOWED) != std::string::npos;
    }
    return conflict && !allowed;
}

// Returns the first owner of a known form; a line with the right range but another owner is passed
// over and the search goes on.
std::string board_reservation(const std::string &ioports)
{
    std::istringstream in(ioports);
    std::string line;
    const std::string range = "0290-029f : ";
    while (std::getline(in, line)) {
        const std::size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, range.size(), range) != 0)
            continue;
        std::string owner = trimmed_end(line.substr(at + range.size()));
        // 7.x: the ACPI device itself, "PNP0C02:00"; 6.x: "pnp 00:05".
        const bool acpi = owner.size() == 10 && owner.compare(0, 8, "PNP0C02:") == 0 &&
                          owner.find_first_not_of("0123456789abcdef", 8) == std::string::npos;
        // In "pnp 00:05" the colon is at index 6; the size test before it keeps that index in
        // range.
        const bool pnp = owner.size() == 9 && owner.compare(0, 4, "pnp ") == 0 && owner[6] == ':' &&
                         owner.find_first_not_of("0123456789abcdef:", 4) == std::string::npos;
        if (acpi || pnp)
            return owner;
    }
    return "";
}

// Reads and writes both count. Empty text gives 0 and true; on a bad line, count holds the
// accesses found before it.
bool monitor_accesses(const std::string &step_lines, unsigned &count, std::string &error)
{
    count = 0;
    std::istringstream in(step_lines);
    std::string line;
    while (std::getline(in, line)) {
        Access a;
        if (!parse_access(line, a)) {
            error = line + ": not an access line";
            return false;
        }
        if (a.port == 0x295 || a.port == 0x296)
            ++count;
    }
    return true;
}
