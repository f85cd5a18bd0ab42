// SPDX-License-Identifier: GPL-2.0-or-later
// The voltage section: two reads per input, both numbers from the second.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/support/case_printer.h"
#include "report/sections.h"
#include "tests/support/sim_fixture.h"

// Runs the voltage section on the simulated chip, first as a whole with its exact text and read
// order, then one line at a time for edge values. Each input is read twice in a row before the
// next one, and the printed reading and volts must agree with each other.
TEST(Voltages, SevenLinesFromFourteenReads)
{
    load_sim_state("0x20 = 92\n0x21 = 94\n0x22 = 98\n0x23 = 186\n0x24 = 163\n0x25 = 246\n0x26 = 192\n");
    const SimRun run = run_on_sim(report_voltages);
    EXPECT_EQ(run.out, "\tVcore voltage  \t: [ 92] =>  1.500 V\n"
                       "\tAGP voltage    \t: [ 94] =>  1.504 V\n"
                       "\tChipset voltage\t: [ 98] =>  1.597 V\n"
                       "\t+5V voltage    \t: [186] =>  5.003 V\n"
                       "\tDIMM voltage   \t: [163] =>  2.608 V\n"
                       "\tBatt voltage   \t: [246] =>  3.026 V\n"
                       "\tStandby voltage\t: [192] =>  4.992 V\n");
    EXPECT_EQ(run.accesses, "R20=5c R20=5c R21=5e R21=5e R22=62 R22=62 R23=ba R23=ba R24=a3 R24=a3 "
                            "R25=f6 R25=f6 R26=c0 R26=c0");
}

struct VoltCase {
    const char *name;
    const char *state;
    int line; // which of the seven lines
    const char *expected;
};
PRINT_CASE_BY_NAME(VoltCase)

class VoltageLine : public ::testing::TestWithParam<VoltCase> {};

TEST_P(VoltageLine, Bytes)
{
    const VoltCase c = GetParam();
    load_sim_state(c.state);
    const std::string out = run_on_sim(report_voltages).out;
    std::size_t start = 0;
    // Each pass moves just past one newline. If a line is missing, npos + 1 wraps to 0 and the
    // search starts over at the first line, so substr is never given a start beyond the end.
    for (int i = 0; i < c.line; ++i)
        start = out.find('\n', start) + 1;
    EXPECT_EQ(out.substr(start, out.find('\n', start) + 1 - start), c.expected) << out;
}

// Only the line under test is compared, so a state needs to set just its own register. For 0x25
// the scale is 0.0123 V a step: 101 gives 1.242 V, where 100 would give 1.230 V.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoltageLine,
    ::testing::Values(VoltCase{"Zero", "0x20 = 0", 0, "\tVcore voltage  \t: [  0] =>  0.000 V\n"},
                      VoltCase{"FullScale", "0x26 = 255", 6, "\tStandby voltage\t: [255] =>  6.630 V\n"},
                      // the input moved between the two reads: the line shows the second
                      // reading on both sides instead of 101 beside the volts of 100
                      VoltCase{"ChangedBetweenReads", "0x25 = 100 101", 5, "\tBatt voltage   \t: [101] =>  1.242 V\n"},
                      VoltCase{"FivevoltRail", "0x23 = 186", 3, "\t+5V voltage    \t: [186] =>  5.003 V\n"}),
    [](const auto &p) { return std::string(p.param.name); });
