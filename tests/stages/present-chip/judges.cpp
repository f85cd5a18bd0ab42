// SPDX-License-Identifier: GPL-2.0-or-later
#include "judges.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"

#include "driver_values.h"
#include "sim/sim_chip.h"

namespace {

std::string where(const char *name, std::size_t line_no) { return std::string(name) + ":" + std::to_string(line_no) + ": "; }

// Takes the word only if strtol consumed it to the end, so "5k" fails. errno is cleared first
// because strtol sets it on overflow but does not reset it on success; a number too large for a
// long is thus refused rather than clamped.
bool whole_long(const std::string &word, long &value)
{
    errno = 0;
    char *end = nullptr;
    value = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == '\0' && errno == 0;
}

// The same checks as whole_long, and isfinite besides, because strtod accepts "nan" and "inf" as
// numbers.
bool whole_double(const std::string &word, double &value)
{
    errno = 0;
    char *end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return !word.empty() && *end == '\0' && errno == 0 && std::isfinite(value);
}

// Appends one finding. A null got means the guest gave no value, and same then has no effect.
// agree is only ever cleared here, so one bad finding decides the verdict whatever follows it.
void finding(Verdict &v, const std::string &name, const std::string *got, const std::string &expected,
             const std::string &from, bool same)
{
    if (got && same) {
        v.lines += "ok " + name + " " + *got + "\n";
        return;
    }
    v.agree = false;
    v.lines += (got ? "wrong " + name + " " + *got : "missing " + name) + ", expected " + expected + " (from " +
               from + ")\n";
}

// The driver's files whose names are given; "NAME given twice" for a repeat.
bool remember(std::map<std::string, std::string> &seen, const std::string &key, const std::string &value,
              const std::string &at, std::string &error)
{
    // emplace does not overwrite: on a repeat the first value stays in the map and the call fails,
    // even when both values are equal.
    if (!seen.emplace(key, value).second) {
        error = at + key + " given twice";
        return false;
    }
    return true;
}

bool is_driver_name(const std::vector<DriverValue> &values, const std::string &name)
{
    for (const DriverValue &d : values)
        if (d.name == name)
            return true;
    return false;
}

std::string three_places(double v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}
} // namespace

// Works in two passes. The first reads the whole text and returns false on a malformed or repeated
// line before any finding is written; the second walks the expected values, so the findings keep
// the order of driver_values whatever the order of the text.
bool judge_sysfs(const SimChip &chip, const char *name, const std::string &text, Verdict &verdict,
                 std::string &error)
{
    const std::vector<DriverValue> expected = driver_values(chip);
    std::map<std::string, std::string> seen;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> w = words_of(lines[i]);
        if (w.empty())
            continue;
        long value = 0;
        // The shape is checked before the name, so a malformed line is bad input even under a name
        // the driver's list lacks.
        if (w.size() != 2 || !whole_long(w[1], value)) {
            error = where(name, i + 1) + "expected 'NAME VALUE' with a whole number";
            return false;
        }
        if (is_driver_name(expected, w[0]) && !remember(seen, w[0], w[1], where(name, i + 1), error))
            return false;
    }
    for (const DriverValue &d : expected) {
        const auto it = seen.find(d.name);
        long got = 0;
        // The map keeps the guest's own text for the finding, so the number is parsed again here
        // for the comparison.
        const bool same = it != seen.end() && whole_long(it->second, got) && got == d.value;
        finding(verdict, d.name, it == seen.end() ? nullptr : &it->second, std::to_string(d.value), d.from, same);
    }
    return true;
}

// Reads values only between a line starting with "w83627hf-" and the next empty line, then
// compares as judge_sysfs does, but in the units of sensors and within a tolerance.
bool judge_sensors(const SimChip &chip, const char *name, const std::string &text, Verdict &verdict,
                   std::string &error)
{
    const std::vector<DriverValue> expected = driver_values(chip);
    std::map<std::string, std::string> seen;
    const std::vector<std::string> lines = lines_of(text);
    bool in_block = false;
    bool found_block = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (!in_block) {
            in_block = line.compare(0, 9, "w83627hf-") == 0;
            found_block = found_block || in_block;
            continue;
        }
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) { // the block ends with an empty line
            in_block = false;
            continue;
        }
        // "  in0_input: 1.472"; feature lines ("in0:") and the adapter pass.
        if (w.size() != 2 || w[0].size() < 2 || w[0].back() != ':')
            continue;
        const std::string key = w[0].substr(0, w[0].size() - 1);
        // Names outside the driver's list are passed over before their value is parsed, so an odd
        // value under such a name is no error.
        if (!is_driver_name(expected, key))
            continue;
        double value = 0;
        if (!whole_double(w[1], value)) {
            error = where(name, i + 1) + "bad value '" + w[1] + "' for " + key;
            return false;
        }
        if (!remember(seen, key, w[1], where(name, i + 1), error))
            return false;
    }
    // Without a block there is one finding instead of eighteen missing values. The return is still
    // true, because the text was readable and only the verdict is bad.
    if (!found_block) {
        verdict.agree = false;
        verdict.lines += "missing w83627hf chip block\n";
        return true;
    }
    for (const DriverValue &d : expected) {
        // sensors shows volts and degrees; RPM and divisors as they are.
        const bool milli = d.name.compare(0, 2, "in") == 0 || d.name.compare(0, 4, "temp") == 0;
        const double want = milli ? static_cast<double>(d.value) / 1000.0 : static_cast<double>(d.value);
        const auto it = seen.find(d.name);
        double got = 0;
        // Half of the last printed decimal: it absorbs the binary rounding of 1.472, while a
        // reading of 1.473 is already wrong.
        const bool same = it != seen.end() && whole_double(it->second, got) && std::fabs(got - want) < 0.0005;
        finding(verdict, d.name, it == seen.end() ? nullptr : &it->second, three_places(want), d.from, same);
    }
    return true;
}

// Appends to lines without clearing it, so a caller that reuses the string must empty it first. A
// step with its mark but no accesses returns true and adds nothing.
bool trace_step(const std::string &trace, int step, std::string &lines)
{
    const std::string mark = "step " + std::to_string(step);
    bool inside = false;
    bool found = false;
    for (const std::string &line : lines_of(trace)) {
        if (line.compare(0, 5, "step ") == 0) {
            // The whole line must equal the mark, so step 1 does not match "step 11". Once the
            // step has been found, a second mark with the same number does not open it again.
            inside = !found && line == mark;
            found = found || inside;
            continue;
        }
        if (inside)
            lines += line + "\n";
    }
    return found;
}
