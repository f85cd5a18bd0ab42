// SPDX-License-Identifier: GPL-2.0-or-later
#include "access_trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"

#include "chip_registers.h"
#include "race_judge.h"
#include "sim/sim_chip.h"

namespace {
// "0x" and exactly digits hex digits, lower case, as chip-server writes.
bool hex_word(const std::string &word, std::size_t digits, unsigned &value)
{
    // Checked before the conversion because strtoul alone would also take signs, leading blanks
    // and upper case, and would stop quietly at a bad character.
    if (word.size() != digits + 2 || word.compare(0, 2, "0x") != 0 ||
        word.find_first_not_of("0123456789abcdef", 2) != std::string::npos)
        return false;
    value = static_cast<unsigned>(std::strtoul(word.c_str() + 2, nullptr, 16));
    return true;
}

constexpr unsigned ADDRESS_PORT = 0x295;
constexpr unsigned DATA_PORT = 0x296;
constexpr unsigned BOARD_TEMP = 0x27;
} // namespace

bool parse_access(const std::string &line, Access &access)
{
    const std::vector<std::string> w = words_of(line);
    if (w.size() != 3 && w.size() != 4)
        return false;
    if (w[0] != "in" && w[0] != "out")
        return false;
    access.out = w[0] == "out";
    // On a failure from here on, access is already partly filled, so it is of use only when the
    // result is true.
    if (!hex_word(w[1], 3, access.port) || !hex_word(w[2], 2, access.value))
        return false;
    // Set anew for a caller that passes the same Access again: a line without a level must not
    // keep the last one's.
    access.cpl = -1;
    if (w.size() == 4) {
        if (w[3].size() != 4 || w[3].compare(0, 3, "cpl") != 0 || w[3][3] < '0' || w[3][3] > '3')
            return false;
        access.cpl = w[3][3] - '0';
    }
    return true;
}

bool accesses_at_level(const std::string &step_lines, int cpl, std::string &at_level, std::string &error)
{
    // at_level is added to, not cleared, and keeps the lines before a bad one. A "step N" mark
    // counts as bad here.
    for (const std::string &line : lines_of(step_lines)) {
        Access a;
        if (!parse_access(line, a)) {
            error = line + ": not an access line";
            return false;
        }
        if (a.cpl != cpl)
            continue;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s 0x%03x 0x%02x\n", a.out ? "out" : "in", a.port, a.value);
        at_level += buf;
    }
    return true;
}

bool firmware_reads(const SimChip &chip, const std::string &step_lines, Tally &tally, std::string &findings,
                    std::string &error)
{
    // Taken once from the chip as it stands now, so all reads of the step are held against the
    // same value.
    const unsigned want = static_cast<unsigned>(common(chip, BOARD_TEMP));
    int selected = -1; // the index the kernel last wrote, -1 for none
    for (const std::string &line : lines_of(step_lines)) {
        Access a;
        // Stricter than accesses_at_level: without a level, the kernel's accesses could not be
        // told from the program's.
        if (!parse_access(line, a) || a.cpl < 0) {
            error = line + ": not an access line with its level";
            return false;
        }
        // The program's own selections are passed over and leave selected as it was. If one comes
        // between the kernel's selection and its read, the value read may be another register's,
        // and then it counts as wrong.
        if (a.cpl != 0)
            continue;
        if (a.out && a.port == ADDRESS_PORT) {
            // Holds for all reads that follow, until the kernel writes the address port again.
            selected = static_cast<int>(a.value);
        } else if (!a.out && a.port == DATA_PORT) {
            // Both must hold: the expected value read through another index is still wrong.
            if (selected == static_cast<int>(BOARD_TEMP) && a.value == want) {
                ++tally.right;
                continue;
            }
            ++tally.wrong;
            char buf[128];
            if (selected < 0)
                std::snprintf(buf, sizeof buf, "read 0x%02x with no register selected\n", a.value);
            else if (selected != static_cast<int>(BOARD_TEMP))
                std::snprintf(buf, sizeof buf, "read 0x%02x after selecting 0x%02x, not 0x27\n", a.value,
                              static_cast<unsigned>(selected));
            else
                std::snprintf(buf, sizeof buf, "read 0x%02x from 0x27, expected %s\n", a.value,
                              reg_text(BOARD_TEMP, static_cast<int>(want)).c_str());
            findings += buf;
        }
    }
    return true;
}
