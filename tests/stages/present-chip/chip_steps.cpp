// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip_steps.h"

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "text_file.h"

namespace {
// Turns the text of a steps file into a table indexed by step number. Loading reads the whole
// file, then parsing takes it line by line, splits each line into words and stops at the first
// error. Entries stored before that error stay in the table, so a caller should use it only after
// success.
std::vector<std::string> words_of(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// A step number: decimal, 0-255, no sign or leading junk.
bool step_number(const std::string &word, int &n)
{
    // Three characters at most keep n within 999, so it cannot overflow; "007" passes as 7, "0007"
    // does not.
    if (word.empty() || word.size() > 3)
        return false;
    n = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return n <= 255;
}
} // namespace

bool parse_chip_steps(const char *name, const std::string &text, ChipSteps &steps, std::string &error)
{
    // Kept apart from the table, where an empty entry could mean "-" or not listed: "3 -" followed
    // by "3 b" is still a duplicate.
    std::vector<bool> seen(steps.state.size());
    std::istringstream in(text);
    int line_no = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_no;
        const std::vector<std::string> w = words_of(line);
        if (w.empty())
            continue;
        const std::string where = std::string(name) + ":" + std::to_string(line_no) + ": ";
        int n = 0;
        if (w.size() != 2) {
            error = where + "expected 'STEP STATEFILE', got " + std::to_string(w.size()) + " words";
            return false;
        }
        if (!step_number(w[0], n)) {
            error = where + "bad step '" + w[0] + "' (0 to 255)";
            return false;
        }
        if (seen[static_cast<std::size_t>(n)]) {
            error = where + "step " + w[0] + " given twice";
            return false;
        }
        seen[static_cast<std::size_t>(n)] = true;
        steps.state[static_cast<std::size_t>(n)] = w[1] == "-" ? "" : w[1];
    }
    return true;
}

bool load_chip_steps(const char *path, ChipSteps &steps, std::string &error)
{
    std::string text;
    if (!read_text_file(path, text, error))
        return false;
    return parse_chip_steps(path, text, steps, error);
}
