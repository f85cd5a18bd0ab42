// SPDX-License-Identifier: GPL-2.0-or-later
// The program's report against the registers it read: only the raw
// readings it prints, not its arithmetic (tested with the sections).
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "judges.h"
#include "chip_registers.h"
#include "sim/sim_chip.h"

namespace {
// One line the report should or should not hold: its label, what follows
// the label up to the first reading, and the reading expected.
struct Expected {
    std::string label;     // "\tChassis fan\t:"
    std::string shown;     // "[135,2]", "35", or "" when the line must be absent
    // Register names and values behind the expectation, used only in the text of a finding.
    std::string from;
};

// Makes a label into one word for the findings: tabs and colons go and each blank turns into a
// dash, so the padded "\tCPU fan    \t:" passes through "CPU-fan----".
std::string key_of(const std::string &label)
{
    std::string key;
    for (const char c : label)
        if (c != '\t' && c != ':')
            key += c == ' ' ? '-' : c;
    // Padding blanks inside the label have become dashes by now; trimming them leaves "CPU-fan".
    while (!key.empty() && key.back() == '-')
        key.pop_back();
    return key;
}

// Every label gets an entry even when its line must be absent, so judge_program can also catch a
// line that should not have been printed.
std::vector<Expected> expected_lines(const SimChip &chip)
{
    std::vector<Expected> out;
    struct Fan {
        const char *label;
        int count_reg, div_reg, shift;
    };
    for (const Fan &f : {Fan{"\tChassis fan\t:", 0x28, 0x47, 4}, Fan{"\tCPU fan    \t:", 0x29, 0x47, 6},
                         Fan{"\tPower fan  \t:", 0x2a, 0x4b, 6}}) {
        const int count = common(chip, f.count_reg);
        const int div_reg = common(chip, f.div_reg);
        const std::string from = reg_text(f.count_reg, count) + ", " + reg_text(f.div_reg, div_reg);
        // A count of 255 means the report must have no line for that fan. Otherwise the divisor is
        // two to the power of the two bits at f.shift: with 0x28 = 0x87 and 0x47 = 0x50, the
        // chassis fan has 0x50 >> 4 = 5, 5 & 3 = 1, 1 << 1 = 2, so "[135,2]".
        out.push_back({f.label,
                       count == 255 ? "" : "[" + std::to_string(count) + "," + std::to_string(1 << ((div_reg >> f.shift) & 3)) + "]",
                       from});
    }
    const int board = common(chip, 0x27);
    out.push_back({"\tMB temperature\t:", std::to_string(board), reg_text(0x27, board)});
    const bool winbond = chip.vendor_high == 0x5c && chip.vendor_low == 0xa3;
    for (int bank = 1; bank <= 2; ++bank) {
        const int config = banked(chip, bank, 0x52);
        const int temp = banked(chip, bank, 0x50);
        // A CPU line is expected only with vendor bytes 0x5c 0xa3 and bit 0 of the bank's 0x52
        // clear; failing either, the line must be absent.
        const bool runs = winbond && !(config & 0x01);
        char vendor[48];
        std::snprintf(vendor, sizeof vendor, "vendor 0x%02x 0x%02x, ", chip.vendor_high, chip.vendor_low);
        // Bank 1 is shown as CPU0 and bank 2 as CPU1. The cast makes the reading signed: 0xf6 is
        // expected as -10, not 246.
        out.push_back({"\tCPU" + std::to_string(bank - 1) + " temp.\t:",
                       runs ? std::to_string(static_cast<std::int8_t>(temp)) : "",
                       vendor + reg_text(0x52, config, bank) + ", " + reg_text(0x50, temp, bank)});
    }
    // The order matters: entry i is judged against register 0x20 + i, so moving a label would
    // compare it with another input's count.
    const char *volts[] = {"\tVcore voltage  \t:", "\tAGP voltage    \t:", "\tChipset voltage\t:",
                           "\t+5V voltage    \t:", "\tDIMM voltage   \t:", "\tBatt voltage   \t:",
                           "\tStandby voltage\t:"};
    for (int i = 0; i < 7; ++i) {
        const int count = common(chip, 0x20 + i);
        out.push_back({volts[i], "[" + std::to_string(count) + "]", reg_text(0x20 + i, count)});
    }
    return out;
}

// What the line shows as its reading: the bracket, blanks taken out, or
// the first number.
std::string reading_of(const std::string &rest)
{
    // Stays empty when the rest is blank or starts with neither a bracket nor a number; that never
    // equals an expected reading, so a line without one is judged wrong.
    std::string out;
    std::size_t i = rest.find_first_not_of(' ');
    if (i == std::string::npos)
        return out;
    // Blanks inside the bracket are dropped so that column padding does not matter: "[135, 2]" and
    // "[135,2]" compare equal. Whatever follows the closing bracket is ignored.
    if (rest[i] == '[') {
        for (; i < rest.size(); ++i) {
            if (rest[i] != ' ')
                out += rest[i];
            if (rest[i] == ']')
                break;
        }
        return out;
    }
    for (; i < rest.size() && (rest[i] == '-' || (rest[i] >= '0' && rest[i] <= '9')); ++i)
        out += rest[i];
    return out;
}
} // namespace

// Returns false only for input it cannot judge; a disagreement still returns true and clears
// verdict.agree. That flag is never set back to true here, so the caller must pass a fresh
// Verdict.
bool judge_program(const SimChip &chip, const char *name, const std::string &text, Verdict &verdict,
                   std::string &error)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const Expected &e : expected_lines(chip)) {
        int count = 0;
        std::string got;
        for (const std::string &line : lines) {
            // The label is compared whole, tabs and padding included, so a change in the report's
            // layout shows up as a missing line.
            if (line.compare(0, e.label.size(), e.label) == 0) {
                ++count;
                got = reading_of(line.substr(e.label.size()));
            }
        }
        const std::string key = key_of(e.label);
        // With two lines for one label there is no telling which to judge, so this is bad input
        // rather than a finding, even where no line was expected.
        if (count > 1) {
            error = std::string(name) + ": the " + key + " line appears " + std::to_string(count) + " times";
            return false;
        }
        if (e.shown.empty()) {
            if (count == 1) {
                verdict.agree = false;
                verdict.lines += "wrong " + key + " " + got + ", expected no line (from " + e.from + ")\n";
            } else {
                verdict.lines += "ok " + key + " absent\n";
            }
            continue;
        }
        if (count == 1 && got == e.shown) {
            verdict.lines += "ok " + key + " " + got + "\n";
            continue;
        }
        verdict.agree = false;
        verdict.lines += (count == 1 ? "wrong " + key + " " + got : "missing " + key) + ", expected " + e.shown +
                         " (from " + e.from + ")\n";
    }
    return true;
}
