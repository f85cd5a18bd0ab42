// SPDX-License-Identifier: GPL-2.0-or-later
// The fan section: line bytes, the RPM conversion and the reads it makes.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/case_printer.h"
#include "report/fans.h"
#include "report/sections.h"
#include "tests/support/sim_fixture.h"

namespace {
// Checks the fan report at three levels. One suite hands a count and a divisor straight to the
// line printer and compares bytes, a plain test checks the arithmetic alone, and another loads
// register values into the simulated chip and runs the whole section. That last suite compares the
// accesses as well as the text, so a reordered or extra read fails even when the printed lines
// agree.
struct FanLineCase {
    short count;
    short divisor;
    const char *line;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FanLineCase; a failing case then shows as "135,2".
void PrintTo(const FanLineCase &c, std::ostream *os) { *os << c.count << "," << c.divisor; }
} // namespace

class FanLine : public ::testing::TestWithParam<FanLineCase> {};

TEST_P(FanLine, PrintsExactBytes)
{
    const FanLineCase c = GetParam();
    const SimRun run = run_on_sim([&] { fanprint("\tCPU fan    \t:", c.count, c.divisor); });
    EXPECT_EQ(run.out, c.line);
    EXPECT_EQ(run.trace, ""); // printing touches no port
}

// The speed is padded to seven places, as in " 664.37", which is 1350000 / (254 * 8). A count of
// 255 expects no output at all, not even a newline, while 0 still gets its line.
INSTANTIATE_TEST_SUITE_P(
    Counts, FanLine,
    ::testing::Values(FanLineCase{135, 2, "\tCPU fan    \t: [135,2] => 5000.00 RPM\n"},
                      FanLineCase{254, 8, "\tCPU fan    \t: [254,8] =>  664.37 RPM\n"},
                      // wider than seven places: printed in full
                      FanLineCase{1, 1, "\tCPU fan    \t: [  1,1] => 1350000.00 RPM\n"},
                      // no division by zero
                      FanLineCase{0, 1, "\tCPU fan    \t: [  0,1] =>    0.00 RPM\n"},
                      FanLineCase{255, 2, ""}, FanLineCase{254, 1, "\tCPU fan    \t: [254,1] => 5314.96 RPM\n"}));

// Dividing from left to right would turn the last pair into 1350000 / 150 * 4 = 36000; with the
// product first it is 1350000 / 600 = 2250.
TEST(Rpm, ProductFormedBeforeDivision)
{
    EXPECT_DOUBLE_EQ(LM78_RPM(0, 8), 0.0);
    EXPECT_DOUBLE_EQ(LM78_RPM(135, 2), 5000.0);
    EXPECT_DOUBLE_EQ(LM78_RPM(150, 4), 2250.0);
}

struct FanSectionCase {
    const char *name;
    // Several values after one register are handed out on successive reads and the last one then
    // repeats: "0x28 = 5 120" reads as 05, then 78 in hex.
    const char *state;
    const char *out;
    const char *accesses;
};
PRINT_CASE_BY_NAME(FanSectionCase)

class FanSection : public ::testing::TestWithParam<FanSectionCase> {};

TEST_P(FanSection, LinesAndReads)
{
    const FanSectionCase c = GetParam();
    load_sim_state(c.state);
    const SimRun run = run_on_sim(report_fans);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.accesses, c.accesses);
}

#define CHASSIS "\tChassis fan\t: "
#define CPU "\tCPU fan    \t: "
#define POWER "\tPower fan  \t: "

// Divisors are powers of two picked by two-bit fields: bits 4 and 5 of 0x47 serve the count in
// 0x28, bits 6 and 7 the count in 0x29. With 0x47 = 0x90 the fields hold 1 and 2, so the divisors
// are 2 and 4. A count of 10 or less in 0x28 is read again, up to ten reads in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FanSection,
    ::testing::Values(
        FanSectionCase{"ThreeFans", "0x28 = 135\n0x29 = 150\n0x2a = 200\n0x47 = 0x50\n0x4b = 0xc0\n",
                       CHASSIS "[135,2] => 5000.00 RPM\n" CPU "[150,2] => 4500.00 RPM\n" POWER
                               "[200,8] =>  843.75 RPM\n",
                       "R28=87 R47=50 R47=50 R29=96 R4b=c0 R2a=c8"},
        // 0x47 changed between its two reads: each fan's divisor is from its own read
        FanSectionCase{"Fan2DivisorFromTheSecondRead", "0x28 = 100\n0x29 = 100\n0x2a = 255\n0x47 = 0x20 0xd0\n",
                       CHASSIS "[100,4] => 3375.00 RPM\n" CPU "[100,8] => 1687.50 RPM\n",
                       "R28=64 R47=20 R47=d0 R29=64 R4b=00 R2a=ff"},
        FanSectionCase{"DivisorBitsOfEachFan", "0x28 = 100\n0x29 = 100\n0x2a = 255\n0x47 = 0x90\n",
                       CHASSIS "[100,2] => 6750.00 RPM\n" CPU "[100,4] => 3375.00 RPM\n",
                       "R28=64 R47=90 R47=90 R29=64 R4b=00 R2a=ff"},
        FanSectionCase{"Fan1LowEveryReadTakesTheTenth", "0x28 = 5\n0x29 = 255\n0x2a = 255\n",
                       CHASSIS "[  5,1] => 270000.00 RPM\n",
                       "R28=05 R28=05 R28=05 R28=05 R28=05 R28=05 R28=05 R28=05 R28=05 R28=05 "
                       "R47=00 R47=00 R29=ff R4b=00 R2a=ff"},
        FanSectionCase{"Fan1SpinsUp", "0x28 = 5 120\n0x29 = 255\n0x2a = 255\n",
                       CHASSIS "[120,1] => 11250.00 RPM\n",
                       "R28=05 R28=78 R47=00 R47=00 R29=ff R4b=00 R2a=ff"},
        // 10 itself does not end the repeated reads
        FanSectionCase{"Fan1TenIsStillLow", "0x28 = 10 10 10 10 10 10 10 10 10 11\n0x29 = 255\n0x2a = 255\n",
                       CHASSIS "[ 11,1] => 122727.27 RPM\n",
                       "R28=0a R28=0a R28=0a R28=0a R28=0a R28=0a R28=0a R28=0a R28=0a R28=0b "
                       "R47=00 R47=00 R29=ff R4b=00 R2a=ff"},
        FanSectionCase{"Fan1ElevenEndsTheReads", "0x28 = 10 11 99\n0x29 = 255\n0x2a = 255\n",
                       CHASSIS "[ 11,1] => 122727.27 RPM\n", "R28=0a R28=0b R47=00 R47=00 R29=ff R4b=00 R2a=ff"},
        // 255 is above 10: one read, then no line, and 0x47 is still read twice
        FanSectionCase{"Fan1NoReading", "0x28 = 255\n0x29 = 150\n0x2a = 255\n0x47 = 0x40\n",
                       CPU "[150,2] => 4500.00 RPM\n", "R28=ff R47=40 R47=40 R29=96 R4b=00 R2a=ff"},
        FanSectionCase{"NoFanAtAll", "0x28 = 255\n0x29 = 255\n0x2a = 255\n", "",
                       "R28=ff R47=00 R47=00 R29=ff R4b=00 R2a=ff"},
        FanSectionCase{"StoppedFanShowsZero", "0x28 = 255\n0x29 = 0\n0x2a = 255\n",
                       CPU "[  0,1] =>    0.00 RPM\n", "R28=ff R47=00 R47=00 R29=00 R4b=00 R2a=ff"}),
    [](const auto &p) { return std::string(p.param.name); });
