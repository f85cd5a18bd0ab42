// SPDX-License-Identifier: GPL-2.0-or-later
#include "race_judge.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

#include "chip_registers.h"
#include "judges.h"
#include "sim/sim_chip.h"

namespace {
// "COUNT REST": COUNT a whole number above 0, REST what follows its space.
bool counted(const std::string &line, long &count, std::string &rest)
{
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    // Nine digits at most keep the value within a 32-bit long, so strtol cannot overflow. A line
    // that starts with a blank gives an empty word and is refused, so the count must stand at the
    // very start.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 9)
        return false;
    count = std::strtol(word.c_str(), nullptr, 10);
    // A line without a space still counts, with an empty rest; each caller has to refuse that
    // itself if it needs more.
    rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    return count > 0;
}

std::string where(const char *name, std::size_t line_no) { return std::string(name) + ":" + std::to_string(line_no) + ": "; }
} // namespace

// An empty text is accepted and leaves the tally at 0 0, so the caller must compare the total with
// the number of runs it expects.
bool tally_race(const std::string &text, const std::string &want, const char *name, Tally &tally,
                std::string &error)
{
    std::istringstream in(text);
    std::size_t line_no = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_no;
        long count = 0;
        std::string outcome;
        const bool is_count = counted(line, count, outcome);
        std::istringstream words(outcome);
        int n = 0;
        for (std::string word; words >> word;)
            ++n;
        // Only the number of words is checked here. The comparison below is on the exact text, so
        // an outcome with other spacing is tallied as wrong, not refused.
        if (!is_count || n != 3) {
            error = where(name, line_no) + "expected 'COUNT STATUS STDOUT-MD5 STDERR-MD5'";
            return false;
        }
        (outcome == want ? tally.right : tally.wrong) += count;
    }
    return true;
}

// Only a line without a valid count stops the tally with false; a pass with bad values is counted
// as wrong and the loop goes on.
bool tally_passes(const SimChip &chip, const char *name, const std::string &text, Tally &tally, Verdict &verdict,
                  std::string &error)
{
    std::istringstream in(text);
    std::size_t line_no = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_no;
        long count = 0;
        std::string values;
        if (!counted(line, count, values)) {
            error = where(name, line_no) + "expected 'COUNT NAME VALUE;...'";
            return false;
        }
        // judge_sysfs takes one "NAME VALUE" per line, so the joined pass is split back into lines
        // first.
        for (char &c : values)
            if (c == ';')
                c = '\n';
        const std::string pass = where(name, line_no);
        // A new Verdict for each pass, since one shared across passes would keep a wrong pass's
        // result and count the later ones wrong too.
        Verdict one;
        std::string why;
        // The prefix loses its closing ": " here, so judge_sysfs gets a name such as "loop:2" to
        // put in its own errors.
        if (!judge_sysfs(chip, pass.substr(0, pass.size() - 2).c_str(), values, one, why)) {
            one.agree = false;
            // judge_sysfs names the pass's line; the pass is named here.
            one.lines = "bad " + why.substr(why.find(": ") + 2) + "\n";
        }
        if (one.agree) {
            // Each line stands for COUNT identical passes, so the tally grows by that count while
            // the findings are written once.
            tally.right += count;
            continue;
        }
        tally.wrong += count;
        verdict.agree = false;
        // Only the disagreements are passed on, each with the pass's line in front; the "ok" lines
        // of a wrong pass are left out.
        std::istringstream findings(one.lines);
        for (std::string f; std::getline(findings, f);)
            if (f.compare(0, 3, "ok ") != 0)
                verdict.lines += pass + f + "\n";
    }
    // Without any pass nothing was shown to agree, so an empty capture must not succeed.
    if (tally.right + tally.wrong == 0)
        verdict.agree = false;
    return true;
}

bool tally_zone_temps(const SimChip &chip, const char *name, const std::string &text, Tally &tally,
                      Verdict &verdict, std::string &error)
{
    // The register holds whole degrees, two's complement.
    const long want = static_cast<long>(static_cast<signed char>(common(chip, 0x27))) * 1000;
    std::istringstream in(text);
    std::size_t line_no = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_no;
        long count = 0;
        std::string value;
        char *end = nullptr;
        const bool is_count = counted(line, count, value);
        // strtol sets errno on overflow but never clears it, so an old error would otherwise
        // refuse a good reading.
        errno = 0;
        const long got = std::strtol(value.c_str(), &end, 10);
        // The test for an empty value is needed because strtol then stops at the terminator, just
        // as after a complete number. Trailing text such as "35000 C" is refused by the *end test.
        if (!is_count || value.empty() || *end != '\0' || errno != 0) {
            error = where(name, line_no) + "expected 'COUNT MILLIDEGREES'";
            return false;
        }
        // Compared exactly, in thousandths: a register of 0x23 wants 35000, and 0xf6 wants -10000.
        if (got == want) {
            tally.right += count;
            continue;
        }
        tally.wrong += count;
        verdict.agree = false;
        verdict.lines += where(name, line_no) + "wrong zone temperature " + value + ", expected " +
                         std::to_string(want) + " (from " + reg_text(0x27, common(chip, 0x27)) + ")\n";
    }
    if (tally.right + tally.wrong == 0)
        verdict.agree = false;
    return true;
}
