// SPDX-License-Identifier: GPL-2.0-or-later
// The present-chip judges on small fixtures in the formats the guest
// captures (tests/fixtures/present-chip/: the driver's sysfs files as the
// guest prints them, "sensors -u" as lm-sensors 3.6 prints it, a
// chip-server trace), each case a fault the stage must catch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "driver_values.h"
#include "judges.h"
#include "sim/sim_chip.h"
#include "sim/state_file.h"

namespace {
const std::string FIXTURES = std::string(TESTS_DIR) + "/fixtures/present-chip/";
const std::string DUMPS = std::string(TESTS_DIR) + "/fixtures/dumps/";
const std::string EXPECTED = std::string(TESTS_DIR) + "/expected/";
const std::string TOOL = PRESENT_CHIP_TOOL;

// Builds a new chip on each call, so no test depends on what another did to it.
SimChip sample_board()
{
    SimChip chip;
    sim_load_sample_board(chip);
    return chip;
}

// Lets a case state only the registers it is about, as state file text. The check is EXPECT and
// not ASSERT because googletest's ASSERT macros return without a value and cannot be used in a
// function that returns a chip.
SimChip chip_of(const std::string &state)
{
    SimChip chip;
    std::string error;
    EXPECT_TRUE(sim_parse_state("state", state.data(), state.size(), chip, error)) << error;
    return chip;
}

// A name that driver_values does not give is recorded as a failure of the test. The 0 returned
// then is only there to end the function: a case that expects 0 still fails.
long value_of(const SimChip &chip, const std::string &name)
{
    for (const DriverValue &d : driver_values(chip))
        if (d.name == name)
            return d.value;
    ADD_FAILURE() << "no " << name;
    return 0;
}
} // namespace

// The driver's relations at the boundaries that tell them apart from the
// program's: the third divisor bit, counts 0 and 255, signed board and
// CPU temperatures and the half degree, truncated toward zero.
TEST(DriverValues, Relations)
{
    // Worked numbers: 0x47 = 0x30 puts 3 in fan 1's field, a divisor of 8, and 1350000 / (254 x 8)
    // = 664.4 is cut to 664. With bit 5 of 0x5d set, 135 x 32 = 4320 gives 312.5, cut to 312. For
    // fan 2, 0x80 holds 2 in its top two bits, and bit 6 of 0x5d adds 4, so the divisor is 1 << 6
    // = 64. The pair 0xff80 and 0xff7f both give -500, which a division rounding down would not.
    const struct {
        const char *state;
        const char *name;
        long value;
    } cases[] = {
        {"0x28 = 135\n0x47 = 0x50\n", "fan1_input", 5000},
        {"0x28 = 0\n0x47 = 0x50\n", "fan1_input", -1},
        {"0x28 = 255\n0x47 = 0x50\n", "fan1_input", 0},
        {"0x28 = 1\n0x47 = 0x00\n", "fan1_input", 1350000},
        {"0x28 = 254\n0x47 = 0x30\n", "fan1_input", 664},
        {"0x28 = 135\n0x47 = 0x50\nbank0 0x5d = 0x20\n", "fan1_div", 32},
        {"0x28 = 135\n0x47 = 0x50\nbank0 0x5d = 0x20\n", "fan1_input", 312},
        {"0x47 = 0x50\nbank0 0x5d = 0x20\n", "fan2_div", 2},
        {"0x47 = 0x80\nbank0 0x5d = 0x40\n", "fan2_div", 64},
        {"0x4b = 0x40\nbank0 0x5d = 0x80\n", "fan3_div", 32},
        {"0x4b = 0x40\nbank1 0x5d = 0x80\n", "fan3_div", 2}, // bank 0's 0x5d only
        {"0x27 = 35\n", "temp1_input", 35000},
        {"0x27 = 208\n", "temp1_input", -48000},
        {"bank1 0x50 = 48\n", "temp2_input", 48000},
        {"bank1 0x50 = 48\nbank1 0x51 = 0x80\n", "temp2_input", 48500},
        {"bank1 0x50 = 48\nbank1 0x51 = 0x7f\n", "temp2_input", 48000},
        {"bank2 0x50 = 0xd0\n", "temp3_input", -48000},
        {"bank2 0x50 = 0xff\nbank2 0x51 = 0x80\n", "temp3_input", -500},
        {"bank2 0x50 = 0xff\nbank2 0x51 = 0x7f\n", "temp3_input", -500},
        {"bank2 0x50 = 0xff\nbank2 0x51 = 0x00\n", "temp3_input", -1000},
        {"bank2 0x50 = 0x80\n", "temp3_input", -128000},
        {"0x20 = 92\n", "in0_input", 1472},
        {"0x26 = 255\n", "in6_input", 4080},
        {"bank5 0x50 = 200\n", "in7_input", 3200},
        {"bank5 0x51 = 1\n", "in8_input", 16},
        {"bank0 0x51 = 1\n", "in8_input", 0},
    };
    // EXPECT lets the remaining cases run after a failure, and the message carries the registers
    // and the name, since the table has no other label.
    for (const auto &c : cases)
        EXPECT_EQ(value_of(chip_of(c.state), c.name), c.value) << c.state << c.name;
}

// A real driver's reading of a real dump (the abit board of the dumps):
// every temperature at -48 degrees, every fan at 0 RPM with divisor 2.
TEST(DriverValues, AgreeWithTheDriverOnTheAbitDump)
{
    SimChip chip;
    std::string error;
    // ASSERT, because the checks below would say nothing about the dump if it had not been loaded.
    ASSERT_TRUE(sim_load_state_file((DUMPS + "abit-ax8.isadump").c_str(), chip, error)) << error;
    for (const char *name : {"temp1_input", "temp2_input", "temp3_input"})
        EXPECT_EQ(value_of(chip, name), -48000) << name;
    // A speed of 0 can only come from a count of 255: the slowest reading otherwise possible, a
    // count of 254 with divisor 128, still gives 41 RPM.
    for (const char *name : {"fan1_input", "fan2_input", "fan3_input"})
        EXPECT_EQ(value_of(chip, name), 0) << name;
    for (const char *name : {"fan1_div", "fan2_div", "fan3_div"})
        EXPECT_EQ(value_of(chip, name), 2) << name;
}

TEST(JudgeSysfs, TheSampleBoardAgrees)
{
    Verdict v;
    std::string error;
    ASSERT_TRUE(judge_sysfs(sample_board(), "sysfs", read_file(FIXTURES + "sample.sysfs"), v, error)) << error;
    EXPECT_TRUE(v.agree) << v.lines;
    // The complete text is compared, so the order and the wording of the findings are fixed here
    // as well as the values. Counts of 135 and 150 with divisor 2 give 5000 and 4500 RPM; 0x20 =
    // 92 gives 92 x 16 = 1472 mV.
    EXPECT_EQ(v.lines, "ok fan1_input 5000\nok fan2_input 4500\nok fan3_input 0\nok fan1_div 2\nok fan2_div 2\n"
                       "ok fan3_div 2\nok temp1_input 35000\nok temp2_input 48000\nok temp3_input 0\n"
                       "ok in0_input 1472\nok in1_input 1504\nok in2_input 1568\nok in3_input 2976\n"
                       "ok in4_input 2608\nok in5_input 3936\nok in6_input 3072\nok in7_input 0\n"
                       "ok in8_input 0\n");
}

// A misdirected 0x00 in 0x47 doubles the driver's fan readings; a zeroed
// input; a file the guest did not print.
TEST(JudgeSysfs, WrongAndMissingValues)
{
    // The lengths passed to replace and erase must match the searched text exactly. If the fixture
    // no longer held one of these strings, find would return npos and the edit would throw
    // out_of_range, so the test cannot go on with unchanged text.
    std::string text = read_file(FIXTURES + "sample.sysfs");
    text.replace(text.find("fan1_input 5000"), 15, "fan1_input 10000");
    text.replace(text.find("in3_input 2976"), 14, "in3_input 0");
    text.erase(text.find("temp2_input 48000\n"), 18);
    Verdict v;
    std::string error;
    // Wrong and missing values are findings, not bad input: the call returns true and only agree
    // turns false.
    ASSERT_TRUE(judge_sysfs(sample_board(), "sysfs", text, v, error)) << error;
    EXPECT_FALSE(v.agree);
    // The untouched fan 2 is in the list to show that a fault in one value leaves the findings of
    // the others alone.
    for (const char *line : {"wrong fan1_input 10000, expected 5000 (from 0x28 = 0x87, 0x47 = 0x50, bank0 0x5d = 0x00)\n",
                             "missing temp2_input, expected 48000 (from bank1 0x50 = 0x30, bank1 0x51 = 0x00)\n",
                             "wrong in3_input 0, expected 2976 (from 0x23 = 0xba)\n", "ok fan2_input 4500\n"})
        EXPECT_NE(v.lines.find(line), std::string::npos) << line << "\n" << v.lines;
}

TEST(JudgeSysfs, BadInput)
{
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"fan1_input\n", "sysfs:1: expected 'NAME VALUE' with a whole number"},
        {"\nfan1_input 5000 rpm\n", "sysfs:2: expected 'NAME VALUE' with a whole number"},
        {"fan1_input 5k\n", "sysfs:1: expected 'NAME VALUE' with a whole number"},
        {"fan1_input 5000\nfan1_input 5000\n", "sysfs:2: fan1_input given twice"},
    };
    for (const auto &c : cases) {
        Verdict v;
        std::string error;
        EXPECT_FALSE(judge_sysfs(sample_board(), "sysfs", c.text, v, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// sensors shows the driver's units; the ACPI block's temp1 before the
// chip's block is not the chip's.
TEST(JudgeSensors, TheSampleBoardAgreesAndFaultsShow)
{
    const std::string text = read_file(FIXTURES + "sample.sensors-u");
    Verdict v;
    std::string error;
    ASSERT_TRUE(judge_sensors(sample_board(), "s", text, v, error)) << error;
    EXPECT_TRUE(v.agree) << v.lines;
    // An ok finding repeats the text of the capture, so speeds and divisors appear with the three
    // decimals that sensors prints.
    for (const char *line : {"ok in0_input 1.472\n", "ok fan1_input 5000.000\n", "ok fan1_div 2.000\n",
                             "ok temp1_input 35.000\n", "ok temp3_input 0.000\n"})
        EXPECT_NE(v.lines.find(line), std::string::npos) << line << "\n" << v.lines;

    // The board's factor in place of the driver's; a block without temp1.
    std::string faulty = text;
    // The searched text and its replacement are both 16 characters long. 1.500 is 0.028 V away
    // from the expected 92 x 16 mV = 1.472 V, far beyond the tolerance of 0.0005.
    faulty.replace(faulty.find("in0_input: 1.472"), 16, "in0_input: 1.500");
    faulty.erase(faulty.find("  temp1_input: 35.000\n"), 22);
    Verdict w;
    ASSERT_TRUE(judge_sensors(sample_board(), "s", faulty, w, error)) << error;
    EXPECT_FALSE(w.agree);
    EXPECT_NE(w.lines.find("wrong in0_input 1.500, expected 1.472 (from 0x20 = 0x5c)\n"), std::string::npos) << w.lines;
    // The finding must be "missing" and not "wrong": had the temp1 of the ACPI block been taken
    // for the chip's, it would have filled the gap with a value.
    EXPECT_NE(w.lines.find("missing temp1_input, expected 35.000 (from 0x27 = 0x23)\n"), std::string::npos) << w.lines;

    // another chip's block after the chip's, with names of the driver's own:
    // the chip's block ended at its empty line
    Verdict after;
    // If reading went on past the empty line, the second in0_input would be a repeat, and the call
    // would return false with "given twice" instead of agreeing.
    ASSERT_TRUE(judge_sensors(sample_board(), "s",
                              text + "it8712-isa-0228\nAdapter: ISA adapter\nin0:\n  in0_input: 0.800\n\n", after,
                              error))
        << error;
    EXPECT_TRUE(after.agree) << after.lines;

    Verdict none;
    // Cuts the text just before the chip's heading, leaving only what precedes it. That is
    // readable input, so the call succeeds, and the verdict holds the one finding about the block.
    ASSERT_TRUE(judge_sensors(sample_board(), "s", text.substr(0, text.find("w83627hf")), none, error));
    EXPECT_FALSE(none.agree);
    EXPECT_EQ(none.lines, "missing w83627hf chip block\n");

    std::string garbled = text;
    // "N/A" is a single word, so the line passes the test for two words and fails only when its
    // value is parsed.
    garbled.replace(garbled.find("fan2_input: 4500.000"), 20, "fan2_input: N/A");
    Verdict g;
    EXPECT_FALSE(judge_sensors(sample_board(), "s", garbled, g, error));
    // The line number counts from the top of the whole text, not from the start of the chip's
    // block.
    EXPECT_EQ(error, "s:70: bad value 'N/A' for fan2_input");
}

// The program's expected reports against the chips they come from: the
// sample board and every dump agree; the report of another chip, the
// chip-not-found report and a fan line for a count of 255 do not.
TEST(JudgeProgram, ReportsAgainstTheirRegisters)
{
    Verdict v;
    std::string error;
    ASSERT_TRUE(judge_program(sample_board(), "r", read_file(EXPECTED + "sample-report.txt"), v, error)) << error;
    EXPECT_TRUE(v.agree) << v.lines;
    // A line that should not be in the report and is not there is also a finding, "absent" in
    // place of a value. The Power fan is such a case, its count 0x2a being 0xff. Voltages are
    // judged by the raw count in brackets, for example 92 for 0x20 = 0x5c.
    EXPECT_EQ(v.lines, "ok Chassis-fan [135,2]\nok CPU-fan [150,2]\nok Power-fan absent\nok MB-temperature 35\n"
                       "ok CPU0-temp. 48\nok CPU1-temp. absent\nok Vcore-voltage [92]\nok AGP-voltage [94]\n"
                       "ok Chipset-voltage [98]\nok +5V-voltage [186]\nok DIMM-voltage [163]\n"
                       "ok Batt-voltage [246]\nok Standby-voltage [192]\n");

    for (const char *dump : {"abit-ax8", "advantech-pca6180f", "ali-m1563", "asrock-p4i65gv", "gcu",
                             "msi-k7n2-delta-l", "supermicro-server", "tyan-i7505-banks"}) {
        // The chip and the verdict are new for each dump, so registers and findings of one cannot
        // carry over into the next.
        SimChip chip;
        ASSERT_TRUE(sim_load_state_file((DUMPS + dump + ".isadump").c_str(), chip, error)) << error;
        Verdict d;
        ASSERT_TRUE(judge_program(chip, "r", read_file(EXPECTED + "dumps/" + dump + ".txt"), d, error)) << error;
        EXPECT_TRUE(d.agree) << dump << "\n" << d.lines;
    }

    Verdict other;
    // A report of a different chip is still readable input, so the call returns true. The three
    // lines looked for below cover the three ways to disagree: a line missing, a line too many and
    // a wrong value.
    ASSERT_TRUE(judge_program(sample_board(), "r", read_file(EXPECTED + "dumps/abit-ax8.txt"), other, error));
    EXPECT_FALSE(other.agree);
    // The expected pair comes from 0x28 = 0x87 = 135 and from bits 4 and 5 of 0x47 = 0x50, which
    // hold 1, so 1 << 1 = 2. No 0x5d is named here, unlike in the findings for the driver's fans.
    EXPECT_NE(other.lines.find("missing Chassis-fan, expected [135,2] (from 0x28 = 0x87, 0x47 = 0x50)\n"),
              std::string::npos) << other.lines;
    EXPECT_NE(other.lines.find("wrong CPU1-temp. -48, expected no line (from vendor 0x5c 0xa3, bank2 0x52 = 0x01, "
                               "bank2 0x50 = 0x00)\n"),
              std::string::npos) << other.lines;
    EXPECT_NE(other.lines.find("wrong Vcore-voltage [255], expected [92] (from 0x20 = 0x5c)\n"), std::string::npos)
        << other.lines;

    Verdict absent;
    // A report without a chip is judged like any other: the call succeeds, and the readings it
    // lacks show up as missing.
    ASSERT_TRUE(judge_program(sample_board(), "r", read_file(EXPECTED + "no-chip.txt"), absent, error));
    EXPECT_FALSE(absent.agree);
    EXPECT_NE(absent.lines.find("missing MB-temperature, expected 35"), std::string::npos) << absent.lines;

    std::string report = read_file(EXPECTED + "sample-report.txt");
    // The line goes in before the empty line that precedes the MB temperature, so it ends the
    // group above it. Its [255,2] matches the registers, yet it is wrong, because a count of 255
    // calls for no line at all.
    report.insert(report.find("\n\n\tMB"), "\n\tPower fan  \t: [255,2] =>    0.00 RPM");
    Verdict power;
    ASSERT_TRUE(judge_program(sample_board(), "r", report, power, error));
    EXPECT_FALSE(power.agree);
    EXPECT_NE(power.lines.find("wrong Power-fan [255,2], expected no line (from 0x2a = 0xff, 0x4b = 0x40)\n"),
              std::string::npos) << power.lines;

    report = read_file(EXPECTED + "sample-report.txt");
    // Repeats everything from the Vcore line to the end of the report. A doubled line is bad input
    // rather than a finding, so the call must return false and name the line and how often it
    // appears.
    report += report.substr(report.find("\tVcore"));
    // power still holds the findings of the case before; only the return value and error matter
    // here.
    EXPECT_FALSE(judge_program(sample_board(), "r", report, power, error));
    EXPECT_EQ(error, "r: the Vcore-voltage line appears 2 times");
}

// A step's access lines: after its mark, up to the next one; the lines
// before the first mark (the boot's probe) belong to no step.
TEST(TraceStep, LinesOfOneStep)
{
    const std::string trace = read_file(FIXTURES + "steps.trace");
    std::string lines;
    EXPECT_TRUE(trace_step(trace, 1, lines));
    // Both privilege levels come back together and in trace order, with the level left on each
    // line; separating them is not done by trace_step.
    EXPECT_EQ(lines, "out 0x295 0x20 cpl3\nin 0x296 0x5c cpl3\nout 0x295 0x27 cpl0\nin 0x296 0x23 cpl0\n"
                     "in 0x295 0x20 cpl3\n");
    // trace_step appends, so without this the lines of step 1 would still be in the string at the
    // next comparison.
    lines.clear();
    // Step 0 has a mark but no accesses: it is found, and its text is empty. That differs from a
    // step the trace does not have, which returns false.
    EXPECT_TRUE(trace_step(trace, 0, lines));
    EXPECT_EQ(lines, "");
    lines.clear();
    EXPECT_TRUE(trace_step(trace, 2, lines));
    EXPECT_EQ(lines, "out 0x295 0x27 cpl3\nin 0x296 0x23 cpl3\n");
    EXPECT_FALSE(trace_step(trace, 3, lines));
    EXPECT_FALSE(trace_step(trace, 11, lines)); // not "step 1" read as a prefix
}

// The command line: status and output of each verb, bad usage and input.
TEST(PresentChipTool, CommandLine)
{
    const std::string trace = FIXTURES + "steps.trace";
    const std::string dump = DUMPS + "gcu.isadump";
    // Status 0 is a yes or an agreeing verdict and 1 a no, a disagreement or a step the trace
    // lacks; 2 is bad usage or unreadable input. For monitor-accesses 0 means that none were
    // counted, so the 65 accesses of the sample trace give 1. The driver cases with the trace in
    // each place show which of the two files an error names.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"step", trace, "2"}, 0, "out 0x295 0x27 cpl3\nin 0x296 0x23 cpl3\n", ""},
        {{"step", trace, "1", "program"}, 0, "out 0x295 0x20\nin 0x296 0x5c\nin 0x295 0x20\n", ""},
        {{"step", trace, "1", "kernel"}, 0, "out 0x295 0x27\nin 0x296 0x23\n", ""},
        {{"step", trace, "2", "kernel"}, 0, "", ""},
        {{"step", trace, "1", "cpl3"}, 2, "", ""},
        {{"step", trace, "9"}, 1, "", "present-chip-tool: " + trace + " has no step 9\n"},
        {{"step", trace, "256"}, 2, "", "present-chip-tool: bad step '256' (0 to 255)\n"},
        {{"step", "/nonexistent", "1"}, 2, "", "present-chip-tool: /nonexistent: No such file or directory\n"},
        {{"driver", "/nonexistent", trace}, 2, "", "present-chip-tool: /nonexistent: No such file or directory\n"},
        {{"driver", trace, trace}, 2, "", "present-chip-tool: " + trace + ":1: unknown setting 'out'\n"},
        {{"driver", dump, trace}, 2, "", "present-chip-tool: " + trace + ":1: expected 'NAME VALUE' with a whole number\n"},
        {{"program", dump, EXPECTED + "dumps/gcu.txt"}, 0, "", ""},
        {{"program", dump, EXPECTED + "sample-report.txt"}, 1, "", ""},
        {{"judge", dump, trace}, 2, "", ""},
        {{"step", trace}, 2, "", ""},
        {{"driver-found", FIXTURES + "insmod.dmesg"}, 0, "", ""},
        {{"driver-found", FIXTURES + "driver.ioports"}, 1, "", ""},
        {{"driver-claim", FIXTURES + "driver.ioports"}, 0, "", ""},
        {{"driver-claim", FIXTURES + "insmod.dmesg"}, 1, "", ""},
        {{"driver-claim", "/nonexistent"}, 2, "", "present-chip-tool: /nonexistent: No such file or directory\n"},
        {{"monitor-accesses", "/dev/null"}, 0, "0\n", ""},
        {{"monitor-accesses", EXPECTED + "sample-trace.txt"}, 1, "65\n", ""},
        {{"monitor-accesses", trace}, 2, "",
         "present-chip-tool: " + trace + ": step 0: not an access line\n"},
        {{"driver-found", FIXTURES + "insmod.dmesg", "1"}, 2, "", ""},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_program(TOOL, {c.args, {}});
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back();
        // An empty out is compared only for status 2, where nothing may reach standard output. For
        // status 0 and 1 it leaves the output unchecked, so a case can test the status alone.
        if (c.status == 2 || !c.out.empty()) {
            EXPECT_EQ(run.out, c.out) << c.args[0];
        }
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        }
        // A case with status 2 and no err of its own stands for bad usage, and the usage text is
        // then expected on standard error.
        if (c.err.empty() && c.status == 2) {
            // 26 is the length of the literal, so this is a test of the beginning only, and the
            // rest of the usage text may change freely.
            EXPECT_EQ(run.err.compare(0, 26, "usage: present-chip-tool s"), 0) << run.err;
        }
    }
}
