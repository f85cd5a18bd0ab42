// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated program on register dumps of real W83627HF chips, each
// taken as it was published: the whole report byte for byte, and where a
// dump comes with the Linux driver's reading, the two agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {
const std::string SIM = SIM_PROGRAM;
const std::string DUMPS = std::string(TESTS_DIR) + "/fixtures/dumps/";
const std::string EXPECTED = std::string(TESTS_DIR) + "/expected/dumps/";

struct Dump {
    const char *name;
    const char *why; // what the dump brings that the others do not
};

void PrintTo(const Dump &d, std::ostream *os) { *os << d.name; }

const Dump DUMP_FILES[] = {
    {"msi-k7n2-delta-l", "no fans; Batt 35 * 0.0123 is 0.43049999... in binary: 0.430"},
    {"ali-m1563", "0x4e = 0x80 with 0x4f = 0x5c; divisor 8 on fans 1 and 2; 205 * 0.0163: 3.341"},
    {"asrock-p4i65gv", "fan 1 at 255 but fan 2 counting: only the CPU fan line"},
    {"supermicro-server", "no fans"},
    {"gcu", "board at 127 degrees; zero voltage inputs"},
    {"advantech-pca6180f", "only the chassis fan, at divisor 2"},
    {"tyan-i7505-banks", "banks 1 and 2 in their own tables: CPUs below zero; divisor 1, 0x5d not used"},
    {"abit-ax8", "starts in bank 7; board sensor past 127; all fans at 255; 255 * 0.0163: 4.156"},
};

using DumpRun = TempDirTest;

class DumpReplay : public ::testing::TestWithParam<Dump> {};

// The trace goes to trace_path, or nowhere when it is empty.
ProgramRun replay(const std::string &name, const std::string &trace_path = "")
{
    return run_program(SIM, {{}, {"W83627HF_SIM_STATE=" + DUMPS + name + ".isadump",
                                  "W83627HF_SIM_TRACE=" + trace_path}});
}

// A number from the line of `sensors` output that starts with "LABEL:".
double sensors_value(const std::string &sensors, const std::string &label)
{
    std::istringstream in(sensors);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, label.size() + 1, label + ":") == 0)
            return std::stod(line.substr(label.size() + 1));
    ADD_FAILURE() << "no " << label << " in the sensors output";
    return NAN;
}

// "\tLABEL\t:NNN\370C": the Celsius half of a temperature line.
std::string celsius_shown(const char *label, int celsius)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t%s\t:%3d\370C /", label, celsius);
    return buf;
}
} // namespace

TEST_P(DumpReplay, ReportByteForByte)
{
    const Dump &d = GetParam();
    const ProgramRun run = replay(d.name);
    EXPECT_EQ(run.out, read_file(EXPECTED + d.name + ".txt")) << d.why;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(RealChips, DumpReplay, ::testing::ValuesIn(DUMP_FILES),
                         [](const ::testing::TestParamInfo<Dump> &param_info) {
                             std::string name = param_info.param.name;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// The driver read the same chip: its temp2 and temp3 are the CPU sensors
// of banks 1 and 2, its temp1 the board sensor read signed where the report
// reads it unsigned, and its 0 RPM fans are counts of 255, which the report
// leaves out.
TEST_F(DumpRun, AbitAgreesWithTheLinuxDriver)
{
    const std::string sensors = read_file(DUMPS + "abit-ax8.sensors");
    const ProgramRun run = replay("abit-ax8", dir + "/trace");
    ASSERT_EQ(run.status, 0);

    const int cpu0 = static_cast<int>(std::lround(sensors_value(sensors, "temp2")));
    const int cpu1 = static_cast<int>(std::lround(sensors_value(sensors, "temp3")));
    EXPECT_NE(run.out.find(celsius_shown("CPU0 temp.", cpu0)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(celsius_shown("CPU1 temp.", cpu1)), std::string::npos) << run.out;

    const int board = static_cast<int>(std::lround(sensors_value(sensors, "temp1")));
    EXPECT_NE(run.out.find(celsius_shown("MB temperature", board & 0xff)), std::string::npos)
        << run.out;

    const std::string trace = read_file(dir + "/trace");
    for (int fan = 1; fan <= 3; ++fan) {
        const std::string label = "fan" + std::to_string(fan);
        EXPECT_EQ(sensors_value(sensors, label), 0.0) << label;
        char read[64];
        std::snprintf(read, sizeof read, "out 0x295 0x%02x\nin 0x296 0xff\n", 0x27 + fan);
        EXPECT_NE(trace.find(read), std::string::npos) << label << " is not a count of 255";
    }
    EXPECT_EQ(run.out.find("RPM"), std::string::npos) << run.out;
}
