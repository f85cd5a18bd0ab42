// SPDX-License-Identifier: GPL-2.0-or-later
#include "driver_claim.h"

#include <cstddef>
#include <sstream>
#include <string>

namespace {

// A line less the carriage return and blanks at its end.
std::string trimmed_end(std::string line)
{
    // Only the end is stripped, so leading blanks stay for the caller; the empty check stops the
    // loop on an all-blank line, where back() would be undefined.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    // The length test must come first: for a shorter s the subtraction wraps around and compare
    // would throw std::out_of_range.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool driver_found(const std::string &dmesg)
{
    std::istringstream in(dmesg);
    std::string line;
    // Matching the line's end lets a timestamp stand in front, while 0x2900 fails.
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
        // The leading blanks are the entry's depth; a blank line gives npos, which must be ruled
        // out before substr.
        const std::size_t at = line.find_first_not_of(' ');
        if (at != std::string::npos && trimmed_end(line.substr(at)) == "0295-0296 : w83627hf")
            return true;
    }
    return false;
}

bool monitor_accesses(const std::string &step_lines, unsigned &count, std::string &error)
{
    count = 0;
    std::istringstream in(step_lines);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        // A fourth word lands in more and makes the line invalid.
        std::string op, port, value, more;
        // chip-server writes "OP 0xPPP 0xVV", the port in three digits.
        if (!(words >> op >> port >> value) || (words >> more) || (op != "in" && op != "out") ||
            port.size() != 5 || port.compare(0, 2, "0x") != 0 ||
            port.find_first_not_of("0123456789abcdef", 2) != std::string::npos || value.size() != 4 ||
            value.compare(0, 2, "0x") != 0) {
            error = line + ": not an access line";
            return false;
        }
        // Comparing text is enough because the check above admits just three lower-case hex
        // digits.
        if (port == "0x295" || port == "0x296")
            ++count;
    }
    return true;
}
