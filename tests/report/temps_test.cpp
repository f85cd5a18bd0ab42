// SPDX-License-Identifier: GPL-2.0-or-later
// The temperature section: sign handling, Fahrenheit, and the bank switches.
#include <gtest/gtest.h>

#include "tests/support/case_printer.h"

#include "report/sections.h"
#include "sim/portio_sim.h"
#include "tests/support/sim_fixture.h"

// Loads a chip state, runs the temperature section and compares its text, its register accesses in
// order and the bank select value it leaves behind. The board value is read before any bank
// switch; the CPU values follow only if both vendor bytes match, each from its own bank and only
// if its sensor runs.
struct TempCase {
    const char *name;
    const char *state;
    const char *out;
    const char *accesses;
    // 0x80 after a full run or a wrong high vendor byte, but 0x00 when the low byte is wrong,
    // since the section then ends in the bank it selected for that byte.
    int bank_select_after;
};
PRINT_CASE_BY_NAME(TempCase)

class Temperatures : public ::testing::TestWithParam<TempCase> {};

TEST_P(Temperatures, LinesBanksAndEnd)
{
    const TempCase c = GetParam();
    load_sim_state(c.state);
    const SimRun run = run_on_sim(report_temperatures);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.accesses, c.accesses);
    EXPECT_EQ(sim_chip().bank_select, c.bank_select_after);
}

// The octal escape stops after three digits, so the C stays a letter; in a hexadecimal escape it
// would be taken as one more digit.
#define BOARD(c, f) "\n\tMB temperature\t:" c "\370C / " f "\370F\n"
#define CPU0(c, f) "\tCPU0 temp.\t:" c "\370C / " f "\370F\n"
#define CPU1(c, f) "\tCPU1 temp.\t:" c "\370C / " f "\370F\n"
// The arguments are the raw bytes as two lower-case hex digits, so -40 is passed as "d8".
#define BOTH_CPUS_READ(t0, t1)                                                                     \
    "W4e=80 R4f=5c W4e=00 R4f=a3 W4e=81 R52=00 R50=" t0 " W4e=82 R52=00 R50=" t1 " W4e=80"

// Fahrenheit is whole-number arithmetic that drops the fraction toward zero: -1 gives -9 / 5 = -1,
// plus 32 is 31, and 48 gives 432 / 5 = 86, plus 32 is 118.
INSTANTIATE_TEST_SUITE_P(
    Cases, Temperatures,
    ::testing::Values(
        TempCase{"Sample", "0x27 = 35\nbank1 0x50 = 48\nbank2 0x50 = 50\n",
                 BOARD(" 35", " 95") CPU0(" 48", "118") CPU1(" 50", "122"), "R27=23 " BOTH_CPUS_READ("30", "32"),
                 0x80},
        // the board value is never sign-converted
        TempCase{"BoardUnsigned", "0x27 = 255\nbank1 0x50 = 0xff\nbank2 0x50 = 0x80\n",
                 BOARD("255", "491") CPU0(" -1", " 31") CPU1("-128", "-198"),
                 "R27=ff " BOTH_CPUS_READ("ff", "80"), 0x80},
        TempCase{"MinusFortyMeets", "0x27 = 0\nbank1 0x50 = 0xd8\nbank2 0x50 = 127\n",
                 BOARD("  0", " 32") CPU0("-40", "-40") CPU1("127", "260"),
                 "R27=00 " BOTH_CPUS_READ("d8", "7f"), 0x80},
        TempCase{"ForeignVendorHigh", "0x27 = 35\nvendor = 0x12 0xa3\nbank1 0x50 = 48\n", BOARD(" 35", " 95"),
                 "R27=23 W4e=80 R4f=12", 0x80},
        TempCase{"ForeignVendorLow", "0x27 = 35\nvendor = 0x5c 0x34\nbank1 0x50 = 48\n", BOARD(" 35", " 95"),
                 "R27=23 W4e=80 R4f=5c W4e=00 R4f=34", 0x00},
        TempCase{"BothSensorsStopped", "0x27 = 35\nbank1 0x52 = 1\nbank2 0x52 = 0xff\nbank1 0x50 = 48\n",
                 BOARD(" 35", " 95"), "R27=23 W4e=80 R4f=5c W4e=00 R4f=a3 W4e=81 R52=01 W4e=82 R52=ff W4e=80",
                 0x80},
        // only bit 0 stops a sensor
        TempCase{"OtherConfigBitsIgnored", "0x27 = 35\nbank1 0x52 = 0xfe\nbank1 0x50 = 48\nbank2 0x52 = 1\n",
                 BOARD(" 35", " 95") CPU0(" 48", "118"),
                 "R27=23 W4e=80 R4f=5c W4e=00 R4f=a3 W4e=81 R52=fe R50=30 W4e=82 R52=01 W4e=80", 0x80},
        // the bank the chip starts in does not change what 0x27 shows
        TempCase{"StartsInBank7", "0x4e = 0x07\n0x27 = 40\nbank7 0x50 = 99\nbank1 0x50 = 41\nbank2 0x52 = 1\n",
                 BOARD(" 40", "104") CPU0(" 41", "105"),
                 "R27=28 W4e=80 R4f=5c W4e=00 R4f=a3 W4e=81 R52=00 R50=29 W4e=82 R52=01 W4e=80", 0x80}),
    [](const auto &p) { return std::string(p.param.name); });
