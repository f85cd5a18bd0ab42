// SPDX-License-Identifier: GPL-2.0-or-later
// The race step's judges on what the guest captures for the sample board
// (tests/fixtures/present-chip/race.outcomes and race.loop), each case a
// fault the stage must catch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "judges.h"
#include "race_judge.h"
#include "sim/sim_chip.h"

namespace {
const std::string FIXTURES = std::string(TESTS_DIR) + "/fixtures/present-chip/";
const std::string TOOL = PRESENT_CHIP_TOOL;
// Status 1, nothing on stdout, the driver's claim on stderr.
const std::string WANT = "1 d41d8cd98f00b204e9800998ecf8427e 421d482aa5815616a5b7084ef68751e3";
} // namespace

// One run that got past the claim (status 0, a report) among the others;
// a line no tally writes.
TEST(RaceJudge, Outcomes)
{
    const std::string all = read_file(FIXTURES + "race.outcomes");
    const struct {
        std::string text;
        long right, wrong;
        const char *error;
    } cases[] = {
        {all, 300, 0, ""},
        {"299 " + WANT + "\n1 0 6b1d5a3f0c4a25e1c2b1de6c3b9e3c8a d41d8cd98f00b204e9800998ecf8427e\n", 299, 1, ""},
        {"", 0, 0, ""},
        {"300\n", 0, 0, "outcomes:1: expected 'COUNT STATUS STDOUT-MD5 STDERR-MD5'"},
        {"x " + WANT + "\n", 0, 0, "outcomes:1: expected 'COUNT STATUS STDOUT-MD5 STDERR-MD5'"},
    };
    for (const auto &c : cases) {
        Tally t;
        std::string error;
        EXPECT_EQ(tally_race(c.text, WANT, "outcomes", t, error), *c.error == '\0') << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(t.right, c.right) << c.text;
        EXPECT_EQ(t.wrong, c.wrong) << c.text;
    }
}

// A pass that read fan 1 while a bank switch or divisor change of a
// racing program stood: counted wrong, with its finding; a pass the guest
// could not print at all; no passes.
TEST(RaceJudge, ReaderPasses)
{
    SimChip chip;
    sim_load_sample_board(chip);
    const std::string good = read_file(FIXTURES + "race.loop");
    std::string doubled = good;
    doubled.replace(0, doubled.find(' '), "3");
    doubled.replace(doubled.find("fan1_input 5000"), 15, "fan1_input 10000");
    const struct {
        std::string text;
        long right, wrong;
        bool agree;
        std::string lines;
    } cases[] = {
        {good, 212, 0, true, ""},
        {good + doubled, 212, 3, false,
         "loop:2: wrong fan1_input 10000, expected 5000 (from 0x28 = 0x87, 0x47 = 0x50, bank0 0x5d = 0x00)\n"},
        {good + "2 fan1_input;\n", 212, 2, false, "loop:2: bad expected 'NAME VALUE' with a whole number\n"},
        {"", 0, 0, false, ""},
    };
    for (const auto &c : cases) {
        Tally t;
        Verdict v;
        std::string error;
        ASSERT_TRUE(tally_passes(chip, "loop", c.text, t, v, error)) << error;
        EXPECT_EQ(t.right, c.right);
        EXPECT_EQ(t.wrong, c.wrong);
        EXPECT_EQ(v.agree, c.agree);
        EXPECT_EQ(v.lines, c.lines);
    }
    Tally t;
    Verdict v;
    std::string error;
    EXPECT_FALSE(tally_passes(chip, "loop", "fan1_input 5000;\n", t, v, error));
    EXPECT_EQ(error, "loop:1: expected 'COUNT NAME VALUE;...'");
}

// The verbs' status and first line: every run right, one short (a guest
// cut off), the passes; bad counts.
TEST(RaceJudge, CommandLine)
{
    const std::string outcomes = FIXTURES + "race.outcomes";
    const std::string loop = FIXTURES + "race.loop";
    const std::string state = std::string(TESTS_DIR) + "/stages/present-chip/sample-board.state";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"race", outcomes, "300", WANT}, 0, "300 0\n"},
        {{"race", outcomes, "301", WANT}, 1, "300 0\n"},
        {{"race", outcomes, "300", "0 x y"}, 1, "0 300\n"},
        {{"race", outcomes, "0", WANT}, 2, ""},
        {{"race", outcomes, "300"}, 2, ""},
        {{"passes", state, loop}, 0, "212 0\n"},
        {{"passes", state, outcomes}, 1, "0 300\n" + outcomes + ":1: bad expected 'NAME VALUE' with a whole number\n"},
        {{"passes", state, "/dev/null"}, 1, "0 0\n"},
        {{"passes", loop, loop}, 2, ""},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_program(TOOL, {c.args, {}});
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[2];
        EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[2];
    }
}
