// SPDX-License-Identifier: GPL-2.0-or-later
// The thermal boots' judges on what real boots captured: the chip's trace
// told apart by privilege level, the firmware's polls of 0x27 (Debian 12's
// amd64 kernel, today's program reading beside them: polls.step), and the
// zone's temperatures read beside the runs (zone-6.1.loop, the same boot;
// zone-7.3.loop, 7.3 where the program left the chip alone).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "access_trace.h"
#include "judges.h"
#include "race_judge.h"
#include "sim/sim_chip.h"

namespace {
const std::string FIXTURES = std::string(TESTS_DIR) + "/fixtures/present-chip/";
const std::string TOOL = PRESENT_CHIP_TOOL;

SimChip sample_board()
{
    SimChip chip;
    sim_load_sample_board(chip);
    return chip;
}
} // namespace

// The program's accesses (CPL 3) and the kernel's (CPL 0) out of one step,
// each without its level; a line without a level or with a bad one.
TEST(FirmwarePolls, AccessesByLevel)
{
    const std::string step = read_file(FIXTURES + "polls.step");
    std::string program, kernel, error;
    ASSERT_TRUE(accesses_at_level(step, 3, program, error)) << error;
    ASSERT_TRUE(accesses_at_level(step, 0, kernel, error)) << error;
    // The program's one whole run (65 accesses) and the one address write
    // of its next run, between the firmware's index write and data read.
    EXPECT_EQ(program.substr(0, 29), "out 0x295 0x20\nin 0x296 0x5c\n");
    EXPECT_EQ(program.size(), read_file(std::string(TESTS_DIR) + "/expected/sample-trace.txt").size() + 15);
    EXPECT_EQ(kernel.substr(0, 29), "out 0x295 0x27\nin 0x296 0x23\n");
    EXPECT_EQ(kernel.find("cpl"), std::string::npos);
    std::string none;
    EXPECT_TRUE(accesses_at_level("out 0x295 0x27\n", 3, none, error)); // no level: neither's
    EXPECT_EQ(none, "");
    for (const char *bad : {"out 0x295 0x27 cpl9\n", "out 0x295 0x27 ring0\n", "step 3\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(accesses_at_level(bad, 0, none, error));
        EXPECT_NE(error.find(": not an access line"), std::string::npos);
    }
}

// Each of the kernel's reads of the data port is a poll: right only after
// its own selection of 0x27 and with the chip's value; the program's
// accesses in between count for nothing themselves.
TEST(FirmwarePolls, FirmwareReads)
{
    const SimChip chip = sample_board();
    const struct {
        std::string text;
        long right, wrong;
        std::string findings;
    } cases[] = {
        {read_file(FIXTURES + "polls.step"), 7, 2,
         "read 0xc0 from 0x27, expected 0x27 = 0x23\nread 0x5c from 0x27, expected 0x27 = 0x23\n"},
        {"out 0x295 0x27 cpl0\nin 0x296 0x23 cpl0\nin 0x296 0x23 cpl0\n", 2, 0, ""},
        {"out 0x295 0x28 cpl0\nin 0x296 0x87 cpl0\n", 0, 1, "read 0x87 after selecting 0x28, not 0x27\n"},
        {"in 0x296 0x23 cpl0\n", 0, 1, "read 0x23 with no register selected\n"},
        {"out 0x295 0x27 cpl0\nout 0x295 0x20 cpl3\nin 0x296 0x23 cpl3\n", 0, 0, ""},
        {"", 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        Tally t;
        std::string findings, error;
        ASSERT_TRUE(firmware_reads(chip, c.text, t, findings, error)) << error;
        EXPECT_EQ(t.right, c.right);
        EXPECT_EQ(t.wrong, c.wrong);
        EXPECT_EQ(findings, c.findings);
    }
    Tally t;
    std::string findings, error;
    EXPECT_FALSE(firmware_reads(chip, "out 0x295 0x27\n", t, findings, error));
    EXPECT_EQ(error, "out 0x295 0x27: not an access line with its level");
}

// The zone's temperatures: 35 C from 0x27 = 35 in every reading where the
// program left the chip alone; the others' wrong values where it read.
TEST(FirmwarePolls, ZoneTemperatures)
{
    const SimChip chip = sample_board();
    Tally t;
    Verdict v;
    std::string error;
    ASSERT_TRUE(tally_zone_temps(chip, "loop", read_file(FIXTURES + "zone-7.3.loop"), t, v, error)) << error;
    EXPECT_EQ(t.right, 1337);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_TRUE(v.agree);
    Tally raced;
    Verdict w;
    ASSERT_TRUE(tally_zone_temps(chip, "loop", read_file(FIXTURES + "zone-6.1.loop"), raced, w, error)) << error;
    EXPECT_EQ(raced.right, 424);
    EXPECT_EQ(raced.wrong, 726);
    EXPECT_FALSE(w.agree);
    EXPECT_EQ(w.lines.substr(0, w.lines.find('\n') + 1),
              "loop:1: wrong zone temperature 0, expected 35000 (from 0x27 = 0x23)\n");
    Tally none;
    Verdict empty;
    ASSERT_TRUE(tally_zone_temps(chip, "loop", "", none, empty, error));
    EXPECT_FALSE(empty.agree); // no reading at all
    for (const char *bad : {"35000\n", "3 35.0\n", "0 35000\n", "3 35000 1\n"}) {
        SCOPED_TRACE(bad);
        Tally b;
        Verdict bv;
        EXPECT_FALSE(tally_zone_temps(chip, "loop", bad, b, bv, error));
        EXPECT_EQ(error, "loop:1: expected 'COUNT MILLIDEGREES'");
    }
}

// The verbs: status and first line.
TEST(FirmwarePolls, CommandLine)
{
    const std::string state = std::string(TESTS_DIR) + "/stages/present-chip/sample-board.state";
    const std::string polls = FIXTURES + "polls.step";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    } cases[] = {
        {{"firmware-reads", state, polls}, 1, "7 2"},
        {{"firmware-reads", state, "/dev/null"}, 1, "0 0"}, // no poll seen
        {{"firmware-reads", state, FIXTURES + "zone-7.3.loop"}, 2, ""},
        {{"zone-temps", state, FIXTURES + "zone-7.3.loop"}, 0, "1337 0"},
        {{"zone-temps", state, FIXTURES + "zone-6.1.loop"}, 1, "424 726"},
        {{"driver-refused", FIXTURES + "refused.dmesg"}, 0, ""},
        {{"driver-refused", FIXTURES + "lax.dmesg"}, 1, ""},
        {{"board-reserved", FIXTURES + "board-7.3.ioports"}, 0, "PNP0C02:00"},
        {{"board-reserved", FIXTURES + "driver.ioports"}, 1, ""},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_program(TOOL, {c.args, {}});
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.first_line) << c.args[0] << " " << c.args.back();
    }
}
