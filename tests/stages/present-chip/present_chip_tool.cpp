// SPDX-License-Identifier: GPL-2.0-or-later
// What the present-chip stage judges, for its script to act on:
//   present-chip-tool step TRACE N [program|kernel]
//                                             the access lines of step N;
//                                             with a level, only those at
//                                             CPL 3 (program) or 0
//                                             (kernel), without the level
//   present-chip-tool driver STATE SYSFS      the driver's sysfs values
//   present-chip-tool sensors STATE SENSORS_U the same through sensors -u
//   present-chip-tool program STATE REPORT    the program's raw readings
//   present-chip-tool race OUTCOMES RUNS WANT "RIGHT WRONG" of the race's
//                                             runs; 0 when all RUNS are WANT
//   present-chip-tool passes STATE LOOP       "RIGHT WRONG" of the reader's
//                                             passes, then each wrong one's
//                                             findings; 0 when none is wrong
//   present-chip-tool driver-found DMESG      0 when the driver found the
//                                             chip at 0x290
//   present-chip-tool driver-claim IOPORTS    0 when /proc/ioports has its
//                                             0295-0296 : w83627hf
//   present-chip-tool monitor-accesses STEP   the count of a step's
//                                             accesses to 0x295-0x296;
//                                             0 when there are none
//   present-chip-tool driver-refused DMESG    0 when the kernel refused the
//                                             driver for the firmware's
//                                             OpRegion over 0x295-0x296
//   present-chip-tool board-reserved IOPORTS  the owner of the board's
//                                             0290-029f; 0 when it is there
//   present-chip-tool firmware-reads STATE STEP
//                                             "RIGHT WRONG" of the kernel's
//                                             reads of 0x27 in a step (the
//                                             firmware's polls), then each
//                                             wrong one; 0 when some were
//                                             made and all are right
//   present-chip-tool zone-temps STATE LOOP   "RIGHT WRONG" of the thermal
//                                             zone's readings; 0 when some
//                                             were made and all are right
// STATE is a chip-server snapshot, the chip as it was read.  One line per
// finding; status 0 when all agree, 1 when anything disagrees (or there is
// no step N), 2 on bad usage or bad input.
#include <cstdio>
#include <cstring>
#include <string>

#include "access_trace.h"
#include "driver_claim.h"
#include "judges.h"
#include "race_judge.h"
#include "sim/sim_chip.h"
#include "sim/state_file.h"
#include "text_file.h"

namespace {
constexpr int EXIT_DISAGREE = 1;
constexpr int EXIT_BAD = 2;

int usage()
{
    std::fputs("usage: present-chip-tool step TRACE N [program|kernel] | driver STATE SYSFS |"
               " sensors STATE SENSORS_U | program STATE REPORT | race OUTCOMES RUNS WANT |"
               " passes STATE LOOP | driver-found DMESG | driver-claim IOPORTS | monitor-accesses STEP |"
               " driver-refused DMESG | board-reserved IOPORTS | firmware-reads STATE STEP |"
               " zone-temps STATE LOOP\n",
               stderr);
    return EXIT_BAD;
}

int bad(const std::string &what)
{
    std::fprintf(stderr, "present-chip-tool: %s\n", what.c_str());
    return EXIT_BAD;
}

bool step_number(const char *word, int &n)
{
    n = 0;
    if (!*word || std::strlen(word) > 3)
        return false;
    for (const char *c = word; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        n = n * 10 + (*c - '0');
    }
    return n <= 255;
}

int write_tally(const Tally &tally, const std::string &findings, bool agree)
{
    const std::string line = std::to_string(tally.right) + " " + std::to_string(tally.wrong) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fputs(findings.c_str(), stdout);
    if (std::fflush(stdout) != 0)
        return EXIT_BAD;
    return agree ? 0 : EXIT_DISAGREE;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string verb = argv[1];
    const bool one_file = verb == "driver-found" || verb == "driver-claim" || verb == "monitor-accesses" ||
                          verb == "driver-refused" || verb == "board-reserved";
    const bool step_with_its_side = verb == "step" && argc == 5;
    if (argc != (verb == "race" ? 5 : one_file ? 3 : 4) && !step_with_its_side)
        return usage();
    std::string error;
    std::string text;
    if (one_file) {
        if (!read_text_file(argv[2], text, error))
            return bad(error);
        if (verb == "driver-found")
            return driver_found(text) ? 0 : EXIT_DISAGREE;
        if (verb == "driver-claim")
            return driver_claim(text) ? 0 : EXIT_DISAGREE;
        if (verb == "driver-refused")
            return driver_refused(text) ? 0 : EXIT_DISAGREE;
        if (verb == "board-reserved") {
            const std::string owner = board_reservation(text);
            std::printf("%s\n", owner.c_str());
            if (std::fflush(stdout) != 0)
                return EXIT_BAD;
            return owner.empty() ? EXIT_DISAGREE : 0;
        }
        unsigned count = 0;
        if (!monitor_accesses(text, count, error))
            return bad(std::string(argv[2]) + ": " + error);
        std::printf("%u\n", count);
        if (std::fflush(stdout) != 0)
            return EXIT_BAD;
        return count == 0 ? 0 : EXIT_DISAGREE;
    }
    if (verb == "race") {
        const std::string word = argv[3];
        const bool digits = !word.empty() && word.size() <= 6 && word.find_first_not_of("0123456789") == std::string::npos;
        const long runs = digits ? std::stol(word) : 0;
        if (runs == 0)
            return bad("bad count of runs '" + word + "' (1 to 999999)");
        if (!read_text_file(argv[2], text, error))
            return bad(error);
        Tally tally;
        if (!tally_race(text, argv[4], argv[2], tally, error))
            return bad(error);
        return write_tally(tally, "", tally.right == runs && tally.wrong == 0);
    }
    if (verb == "step") {
        int n = 0;
        if (!step_number(argv[3], n))
            return bad(std::string("bad step '") + argv[3] + "' (0 to 255)");
        const std::string level = argc == 5 ? argv[4] : "";
        if (!level.empty() && level != "program" && level != "kernel")
            return usage();
        if (!read_text_file(argv[2], text, error))
            return bad(error);
        std::string step_lines;
        if (!trace_step(text, n, step_lines)) {
            std::fprintf(stderr, "present-chip-tool: %s has no step %d\n", argv[2], n);
            return EXIT_DISAGREE;
        }
        if (!level.empty()) {
            std::string at_level;
            if (!accesses_at_level(step_lines, level == "program" ? 3 : 0, at_level, error))
                return bad(std::string(argv[2]) + ": " + error);
            step_lines = at_level;
        }
        std::fputs(step_lines.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : EXIT_BAD;
    }
    using Judge = bool (*)(const SimChip &, const char *, const std::string &, Verdict &, std::string &);
    const Judge judge = verb == "driver"    ? judge_sysfs
                        : verb == "sensors" ? judge_sensors
                        : verb == "program" ? judge_program
                        : verb == "passes"  ? judge_sysfs
                        : verb == "firmware-reads" || verb == "zone-temps" ? judge_sysfs
                                            : nullptr;
    if (!judge)
        return usage();
    static SimChip chip; // a few KiB: not on the stack
    if (!sim_load_state_file(argv[2], chip, error))
        return bad(error);
    if (!read_text_file(argv[3], text, error))
        return bad(error);
    Verdict verdict;
    if (verb == "passes" || verb == "zone-temps") {
        Tally tally;
        const bool read = verb == "passes" ? tally_passes(chip, argv[3], text, tally, verdict, error)
                                           : tally_zone_temps(chip, argv[3], text, tally, verdict, error);
        if (!read)
            return bad(error);
        return write_tally(tally, verdict.lines, verdict.agree);
    }
    if (verb == "firmware-reads") {
        Tally tally;
        std::string findings;
        if (!firmware_reads(chip, text, tally, findings, error))
            return bad(std::string(argv[3]) + ": " + error);
        return write_tally(tally, findings, tally.wrong == 0 && tally.right > 0);
    }
    if (!judge(chip, argv[3], text, verdict, error))
        return bad(error);
    std::fputs(verdict.lines.c_str(), stdout);
    if (std::fflush(stdout) != 0)
        return EXIT_BAD;
    return verdict.agree ? 0 : EXIT_DISAGREE;
}
