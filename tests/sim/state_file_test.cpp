// SPDX-License-Identifier: GPL-2.0-or-later
// Reading state files: settings, isadump tables, and every way to get one wrong.
#include <gtest/gtest.h>

#include <stdlib.h> // NOLINT(modernize-deprecated-headers): mkstemp is POSIX's
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sim_chip.h"
#include "sim/state_file.h"
#include "sim/state_writer.h"

namespace {
// Runs the parser on text held in memory, under the made-up file name s.state. That name is why
// the messages expected further down begin with "s.state:" and a line number. The length is passed
// along, so the parser works from a size and not from a terminator.
bool parse(const std::string &text, SimChip &chip, std::string &error)
{
    return sim_parse_state("s.state", text.data(), text.size(), chip, error);
}

// Counts as one read of the chip: a register with a sequence moves on with each call, which is why
// the chip cannot be const. A banked number goes to the bank selected at the time, so tests that
// want a certain bank index chip.banked instead.
std::uint8_t read_reg(SimChip &chip, int reg) { return chip.read(chip.reg(reg)); }

// The chip server loads a state file at every step: each load, whatever its
// end, must leave no descriptor behind.
std::size_t open_descriptors()
{
    // Listing the directory takes a descriptor of its own, which shows up in the count. It does so
    // in every call, so two results can be compared with each other, but one alone is not the
    // exact number of files open.
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}
} // namespace

TEST(StateFile, SettingsCommentsAndBlankLines)
{
    SimChip chip;
    std::string error;
    // One text mixes the forms a line may take: a comment on its own line or after a value, a
    // blank line, leading blanks and tabs, no space around '=', a decimal register number, and a
    // line ended by CR LF. The assertion stops the test here, since the checks below mean nothing
    // on a chip that was not filled.
    ASSERT_TRUE(parse("# a board\n\n  0x28 = 135   # fan 1\n41=0x2A\n"
                      "0x20 = 1 2 0xff\r\nbank2 0x50 = 200\nvendor = 1 2\n0x4e = 0x07\n"
                      "address-readback = 0xa0\n\t absent \n0x4d = 4\n0x60 = 6\n",
                      chip, error))
        << error;
    EXPECT_EQ(read_reg(chip, 0x28), 135);
    // The text gives this register as plain 41, which is decimal and so 0x29; read as hex it would
    // have landed in 0x41.
    EXPECT_EQ(read_reg(chip, 41), 0x2a);
    EXPECT_EQ(read_reg(chip, 0x20), 1);
    EXPECT_EQ(read_reg(chip, 0x20), 2);
    EXPECT_EQ(read_reg(chip, 0x20), 255);
    // Three values were given and this is the fourth read, so the last one repeats.
    EXPECT_EQ(read_reg(chip, 0x20), 255);
    // The second index counts from 0x50, so [2][0] is register 0x50 of bank 2. read_reg(chip,
    // 0x50) would go to bank 7 here, because the text also sets 0x4e to 0x07.
    EXPECT_EQ(chip.read(chip.banked[2][0]), 200);
    EXPECT_EQ(chip.vendor_high, 1);
    EXPECT_EQ(chip.vendor_low, 2);
    EXPECT_EQ(chip.bank_select, 0x07);
    EXPECT_TRUE(chip.readback_fixed);
    EXPECT_EQ(chip.readback, 0xa0);
    // The flag does not touch the registers: the values above were read from the same chip with
    // absent set.
    EXPECT_TRUE(chip.absent);
    EXPECT_EQ(read_reg(chip, 0x2b), 0); // not set
    // either side of the banked registers
    EXPECT_EQ(read_reg(chip, 0x4d), 4);
    EXPECT_EQ(read_reg(chip, 0x60), 6);
}

TEST(StateFile, EmptyFileIsAnEmptyChip)
{
    // Loaded over a chip that held another state, as the chip server loads
    // each step's: nothing of the earlier file may stay.
    SimChip chip;
    std::string error;
    // Touches one of each kind of state the parser can set outside the configuration space: a
    // plain register, a banked one, the vendor bytes, the bank select and both special settings. A
    // new kind of setting needs a place here as well, or a load that fails to clear it would go
    // unnoticed.
    ASSERT_TRUE(parse("0x28 = 135\nbank2 0x50 = 200\nvendor = 1 2\n0x4e = 0x07\n"
                      "address-readback = 0xa0\nabsent\n",
                      chip, error))
        << error;
    ASSERT_TRUE(parse("", chip, error));
    EXPECT_EQ(read_reg(chip, 0x28), 0);
    EXPECT_EQ(chip.read(chip.banked[2][0]), 0);
    // These are a chip's starting values and not zeros: bank 0 with bit 7 set, and the two vendor
    // bytes 0x5c and 0xa3.
    EXPECT_EQ(chip.bank_select, 0x80);
    EXPECT_EQ(chip.vendor_high, 0x5c);
    EXPECT_EQ(chip.vendor_low, 0xa3);
    EXPECT_FALSE(chip.absent);
    EXPECT_FALSE(chip.readback_fixed);
}

namespace {
// A state text the parser must refuse, and the complete message it must give for it.
struct BadCase {
    const char *text;
    const char *error;
};

// Going through std::string prints the text quoted and escaped, so line ends and bytes such as
// 0x01 stay readable on one line of the test output.
void PrintTo(const BadCase &c, std::ostream *os) { *os << ::testing::PrintToString(std::string(c.text)); }
} // namespace

class BadStateFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadStateFile, OneLineNamingFileAndLine)
{
    SimChip chip;
    std::string error;
    EXPECT_FALSE(parse(GetParam().text, chip, error));
    // The whole message is compared, so a changed word or a line number off by one fails the case.
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadStateFile,
    ::testing::Values(
        BadCase{"0x28 = 1\nfan1 = 3\n", "s.state:2: unknown setting 'fan1'"},
        BadCase{"\n0x28 = 1\n\n\nfan1 = 3\n", "s.state:5: unknown setting 'fan1'"},
        BadCase{"hello\n", "s.state:1: unknown setting 'hello'"},
        BadCase{"0x28 = 12z\n", "s.state:1: bad number '12z'"},
        BadCase{"0x28 = 0x\n", "s.state:1: bad number '0x'"},
        BadCase{"0x28 = -1\n", "s.state:1: bad number '-1'"},
        BadCase{"0x28 = 256\n", "s.state:1: number '256' out of range (0 to 255)"},
        BadCase{"0x28 = 0x100\n", "s.state:1: number '0x100' out of range (0 to 255)"},
        // one digit past 255: the number must not stop growing at 255 itself
        BadCase{"0x28 = 2550\n", "s.state:1: number '2550' out of range (0 to 255)"},
        BadCase{"0x28 = 0xff0\n", "s.state:1: number '0xff0' out of range (0 to 255)"},
        BadCase{"0x28 = 99999999999999999999999\n",
                "s.state:1: number '99999999999999999999999' out of range (0 to 255)"},
        BadCase{"0x80 = 1\n", "s.state:1: register '0x80' out of range (0x00 to 0x7f)"},
        BadCase{"0x28 =\n", "s.state:1: no value for register 0x28"},
        BadCase{"= 5\n", "s.state:1: a value with nothing to set before '='"},
        BadCase{"0x28 = 1 = 2\n", "s.state:1: more than one '=' on a line"},
        BadCase{"0x52 = 1\n", "s.state:1: register 0x52 is banked: give its bank, as in 'bank1 0x52 = ...'"},
        BadCase{"0x50 = 1\n", "s.state:1: register 0x50 is banked: give its bank, as in 'bank1 0x50 = ...'"},
        BadCase{"0x5f = 1\n", "s.state:1: register 0x5f is banked: give its bank, as in 'bank1 0x5f = ...'"},
        BadCase{"bank1 0x60 = 1\n", "s.state:1: register 0x60 is not banked: leave out 'bank1'"},
        BadCase{"bank1 0x28 = 1\n", "s.state:1: register 0x28 is not banked: leave out 'bank1'"},
        BadCase{"bank8 0x50 = 1\n", "s.state:1: unknown bank 'bank8' (bank0 to bank7)"},
        BadCase{"bank 0x50 = 1\n", "s.state:1: unknown bank 'bank' (bank0 to bank7)"},
        BadCase{"bank1 = 1\n", "s.state:1: no register after 'bank1'"},
        BadCase{"0x4f = 0x5c\n", "s.state:1: register 0x4f is the vendor ID: set it with 'vendor = HIGH LOW'"},
        BadCase{"0x4e = 1 2\n", "s.state:1: register 0x4e takes one starting value"},
        BadCase{"vendor = 0x5c\n", "s.state:1: 'vendor' takes two values: HIGH LOW"},
        BadCase{"address-readback = 1 2\n", "s.state:1: 'address-readback' takes one value"},
        BadCase{"absent = 1\n", "s.state:1: 'absent' takes no value"},
        BadCase{"\x01\xff = 1\n", "s.state:1: unknown setting '?" "?'"},
        BadCase{"\x7f\x1f = 1\n", "s.state:1: unknown setting '?" "?'"},
        BadCase{"~fan = 1\n", "s.state:1: unknown setting '~fan'"},
        BadCase{"0x28 = 1a\n", "s.state:1: bad number '1a'"},
        // a long word is cut to 32 characters in a message; one of 32 is not
        BadCase{"fan_speed_of_the_chassis_fan_no_1 = 3\n",
                "s.state:1: unknown setting 'fan_speed_of_the_chassis_fan_no_...'"},
        BadCase{"fan_speed_of_the_chassis_fan_no1 = 3\n", "s.state:1: unknown setting 'fan_speed_of_the_chassis_fan_no1'"},
        // two words where one belongs
        BadCase{"0x28 0x29 = 1\n", "s.state:1: unknown setting '0x28 0x29'"},
        BadCase{"vendor high = 0x5c\n", "s.state:1: unknown setting 'vendor high'"},
        BadCase{"bank1 0x50 0x51 = 1\n", "s.state:1: unknown setting '0x51'"},
        BadCase{"0x100 = 1\n", "s.state:1: register '0x100' out of range (0x00 to 0x7f)"},
        BadCase{"bank1 0x80 = 1\n", "s.state:1: register '0x80' out of range (0x00 to 0x7f)"},
        BadCase{"bank12 0x50 = 1\n", "s.state:1: unknown bank 'bank12' (bank0 to bank7)"},
        BadCase{"bankx 0x50 = 1\n", "s.state:1: unknown bank 'bankx' (bank0 to bank7)"},
        BadCase{"bank/ 0x50 = 1\n", "s.state:1: unknown bank 'bank/' (bank0 to bank7)"},
        // the wrong number of values, both ways
        BadCase{"bank1 0x50 =\n", "s.state:1: no value for register 0x50"},
        BadCase{"0x4e =\n", "s.state:1: no value for register 0x4e"},
        BadCase{"vendor = 1 2 3\n", "s.state:1: 'vendor' takes two values: HIGH LOW"},
        BadCase{"vendor =\n", "s.state:1: 'vendor' takes two values: HIGH LOW"},
        BadCase{"address-readback =\n", "s.state:1: 'address-readback' takes one value"},
        BadCase{"0x28 = 1 0x1g\n", "s.state:1: bad number '0x1g'"},
        // the configuration space
        BadCase{"superio = 1\n", "s.state:1: 'superio' takes a register, or a logical device and a register"},
        BadCase{"superio 0x0b 0x30 0x01 = 1\n",
                "s.state:1: 'superio' takes a register, or a logical device and a register"},
        BadCase{"superio 0x20 = 1 2\n", "s.state:1: 'superio' takes one value"},
        BadCase{"superio 0x20 =\n", "s.state:1: 'superio' takes one value"},
        BadCase{"superio 0x2g = 1\n", "s.state:1: bad number '0x2g'"},
        BadCase{"superio 0x0b 0x100 = 1\n", "s.state:1: number '0x100' out of range (0 to 255)"},
        BadCase{"superio 0x30 = 1\n",
                "s.state:1: configuration register 0x30 belongs to a logical device: give it, as in "
                "'superio 0x0b 0x30 = ...'"},
        BadCase{"superio 0x0c 0x30 = 1\n", "s.state:1: no logical device 0x0c (0x00 to 0x0b)"},
        BadCase{"superio 0x0b 0x2f = 1\n", "s.state:1: configuration register 0x2f is global: leave out the device"}));

// Configuration registers: a global one and one of a logical device, at
// both ends of their ranges; the rest keep the chip's defaults.
TEST(StateFile, ConfigurationSpace)
{
    SimChip chip;
    std::string error;
    // Numbers 0x00 to 0x2f are global and stand alone; 0x30 to 0xff need a logical device in
    // front. The four lines take 0x2f and 0x00 from the first range and 0x30 and 0xff from the
    // second.
    ASSERT_TRUE(parse("superio 0x2f = 7\nsuperio 0x00 = 1\nsuperio 0x0b 0x30 = 0\nsuperio 0 0xff = 9\n", chip,
                      error))
        << error;
    EXPECT_EQ(chip.superio.global[0x2f], 7);
    EXPECT_EQ(chip.superio.global[0x00], 1);
    EXPECT_EQ(chip.superio.global[0x20], 0x52);
    // Device 0x0b is the monitor, and the 0 written to its register 0x30 clears the bit that
    // activates it.
    EXPECT_FALSE(chip.superio.monitor_active());
    // The base registers 0x60 and 0x61 were not set, so they keep 0x02 and 0x90, which make 0x290.
    EXPECT_EQ(chip.superio.monitor_base(), 0x290);
    EXPECT_EQ(chip.superio.device_reg(0, 0xff), 9);
}

namespace {
struct FormCase {
    const char *text; // sets register 0x28
    int value;
};

// Each case type needs its own overload, as GoogleTest picks the printer by the type of the
// parameter.
void PrintTo(const FormCase &c, std::ostream *os) { *os << ::testing::PrintToString(std::string(c.text)); }
} // namespace

class NumberForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(NumberForms, AreAccepted)
{
    SimChip chip;
    std::string error;
    ASSERT_TRUE(parse(GetParam().text, chip, error)) << error;
    // Each form ends in register 0x28 however the line spells its number, so the check can go to
    // that register directly.
    EXPECT_EQ(chip.read(chip.common[0x28]), GetParam().value);
}

// The limit is on the value, not on the count of digits: 0x followed by 24 zeros and ff is still
// 255. Since 40 and 0x28 are the same register, the text that sets both also shows that a later
// line replaces an earlier one, giving 3 and not 9. The comment sign needs no blank before it, so
// 5#five is 5.
INSTANTIATE_TEST_SUITE_P(
    Forms, NumberForms,
    ::testing::Values(FormCase{"0x28 = 0\n", 0}, FormCase{"0x28 = 255\n", 255}, FormCase{"0x28 = 007\n", 7},
                      FormCase{"0x28 = 0x0\n", 0}, FormCase{"0x28 = 0X1F\n", 0x1f},
                      FormCase{"0x28 = 0xAb\n", 0xab}, FormCase{"0x28 = 0x00ff\n", 255},
                      FormCase{"0X28 = 9\n", 9}, FormCase{"40 = 9\n", 9}, FormCase{"40 = 9\n0x28=\t3\n", 3},
                      FormCase{"0x28 = 5#five\n", 5}, FormCase{"0x28 = 0x000000000000000000000000ff\n", 255}));

// A dump as lm-sensors' isadump prints it, bank 0 with 0x4e = 0x80, then
// bank 1 taken with 'isadump 0x295 0x296 1'.
namespace {
// The two tables differ where the tests look. Register 0x20 is 5c in the first and 5d in the
// second, 0x4e and 0x4f are 80 5c and 01 a3, and row 50 holds another bank's values. The lines
// isadump prints before the first table are kept in because the parser has to get past them,
// although a stray word such as hello is an error.
const char TWO_TABLES[] =
    "# isadump 0x295 0x296\n"
    "WARNING! Running this program can cause system crashes, data loss and worse!\n"
    "I will probe address register 0x295 and data register 0x296.\n"
    "Continue? [Y/n] \n"
    "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
    "00: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n"
    "10: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n"
    "20: 5c 4e ca b4 c6 1c de 1a 8e ff ff 67 54 67 54 e3\n"
    "30: ba cc a8 d8 b2 31 15 40 2c 3c 7f e1 e1 e1 00 00\n"
    "40: 01 82 2c 00 00 00 00 5b 2d 02 01 44 41 95 80 5c\n"
    "50: ff ff 00 ff ff ff 00 00 21 70 ff ff 19 09 ff 05\n"
    "60: 5c 4e ca b4 c6 1c de 1a 8e ff ff 67 54 67 54 e3\n"
    "70: ba cc a8 d8 b2 31 15 40 2c 3c 7f e1 e1 e1 00 00\n"
    "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
    "00: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n"
    "10: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff\n"
    "20: 5d 4e ca b4 c6 1c de 1a 8e ff ff 67 54 67 54 e3\n"
    "30: ba cc a8 d8 b2 31 15 40 2c 3c 7f e1 e1 e1 00 00\n"
    "40: 01 82 2c 00 00 00 00 5b 2d 02 01 44 41 95 01 a3\n"
    "50: 2e 00 00 4b 00 50 00 ff ff ff ff ff ff ff ff ff\n"
    "60: 5c 4e ca b4 c6 1c de 1a 8e ff ff 67 54 67 54 e3\n"
    "70: ba cc a8 d8 b2 31 15 40 2c 3c 7f e1 e1 e1 00 00\n";
} // namespace

TEST(StateFile, IsadumpTablesGiveRegistersAndBanks)
{
    SimChip chip;
    std::string error;
    // Two settings are put behind the tables, one for a banked register and one for a plain one,
    // each replacing a value the tables gave: 00 in bank 1 and 8e in 0x28.
    ASSERT_TRUE(parse(std::string(TWO_TABLES) + "bank1 0x52 = 1\n0x28 = 0x90\n", chip, error)) << error;
    EXPECT_EQ(read_reg(chip, 0x00), 0xff); // the first register and the last
    EXPECT_EQ(read_reg(chip, 0x20), 0x5c); // the first table's, not the second's 0x5d
    EXPECT_EQ(read_reg(chip, 0x47), 0x5b);
    EXPECT_EQ(read_reg(chip, 0x7f), 0x00);
    EXPECT_EQ(read_reg(chip, 0x28), 0x90); // settings after the tables win
    // The start bank comes from the first table as well; the 0x01 in the second one's 0x4e just
    // tells which bank its row 50 belongs to.
    EXPECT_EQ(chip.bank_select, 0x80);
    EXPECT_EQ(chip.vendor_high, 0x5c);
    // The two vendor bytes come from different tables. With bit 7 of 0x4e set the first one's 0x4f
    // is the high byte, 0x5c; with that bit clear the second one's is the low byte, 0xa3.
    EXPECT_EQ(chip.vendor_low, 0xa3);
    // Index 0x0c is register 0x5c, the thirteenth value in the first table's row 50.
    EXPECT_EQ(chip.read(chip.banked[0][0x0c]), 0x19);
    EXPECT_EQ(chip.read(chip.banked[1][0x00]), 0x2e);
    EXPECT_EQ(chip.read(chip.banked[1][0x02]), 0x01);
    EXPECT_EQ(chip.read(chip.banked[1][0x03]), 0x4b);
}

// A table taken in bank 3 starts the chip there: its 0x4e, row 0x50 as bank
// 3's and 0x4f as the low vendor byte; the other banks keep what was set
// before it.
TEST(StateFile, TableGivesTheBankSelect)
{
    // The bank 0 line comes before the table, with a sequence of two values, to see whether the
    // table wipes what it does not cover.
    std::string text = "bank0 0x50 = 7 8\n     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    for (int row = 0; row < 8; ++row) {
        text += std::to_string(row) + "0:";
        // Fills the row with 00 except in three places: 0x4e gets 03, 0x4f gets 12 and 0x50 gets
        // 2a. Values that differ from one another show which cell ended up where.
        for (int i = 0; i < 16; ++i)
            text += row == 4 && i == 0xe ? " 03" : row == 4 && i == 0xf ? " 12" : row == 5 && i == 0 ? " 2a" : " 00";
        text += "\n";
    }
    SimChip chip;
    std::string error;
    ASSERT_TRUE(parse(text, chip, error)) << error;
    EXPECT_EQ(chip.bank_select, 0x03);
    EXPECT_EQ(chip.read(chip.banked[3][0]), 0x2a);
    EXPECT_EQ(chip.vendor_low, 0x12); // its 0x4f, with bit 7 of its 0x4e clear
    // The table could supply just one vendor byte, so the high one keeps its default.
    EXPECT_EQ(chip.vendor_high, 0x5c);
    EXPECT_EQ(chip.read(chip.banked[0][0]), 7);
    // The second value shows that the sequence is whole, and not just its first entry.
    EXPECT_EQ(chip.read(chip.banked[0][0]), 8);
}

TEST(StateFile, MirrorRowsOfAFullDumpAreAccepted)
{
    std::string text = TWO_TABLES;
    // The inner search finds the first header, and starting one character later makes the outer
    // one skip it and find the second. Everything from there on goes, which leaves a complete
    // table ending in row 70 for the mirror rows to follow.
    text.erase(text.find("     0", text.find("     0") + 1)); // the first table only
    // counted, not read: row 80's values need not even be hex
    for (const char *row : {"80:", "90:", "a0:", "b0:", "c0:", "d0:", "e0:", "f0:"})
        text += std::string(row) + (row[0] == '8' ? " XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX\n"
                                                  : " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n");
    SimChip chip;
    std::string error;
    ASSERT_TRUE(parse(text, chip, error)) << error;
    // Row a0 would mirror row 20 and is all 00 here, so a 0 in this place would mean that the
    // upper rows had been stored over the lower ones.
    EXPECT_EQ(read_reg(chip, 0x20), 0x5c);
}

TEST(StateFile, BadTables)
{
    const std::string header = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    const std::string row = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
    const struct {
        std::string text;
        const char *error;
    } cases[] = {
        {header + "00:" + row + "10:" + row, "s.state:3: isadump table ends before row 0x20"},
        {header + "00:" + row + "10:" + row + "20:" + row + "30:" + row + "40:" + row + "50:" + row + "60:" +
             row,
         "s.state:8: isadump table ends before row 0x70"},
        {header + "00:" + row + "\n0x28 = 1\n", "s.state:3: isadump table ends before row 0x10"},
        {header + "00:" + row + "20:" + row, "s.state:3: isadump row '20:' out of order (expected 0x10)"},
        // a label that does not end in 0 is no row: row 0x10 is missing
        {header + "00:" + row + "15:" + row, "s.state:3: isadump table ends before row 0x10"},
        {header + "00: 00 00\n", "s.state:2: isadump row '00:' has 2 values, not 16"},
        {header + "00:" + row.substr(0, row.size() - 1) + " 00\n", "s.state:2: isadump row '00:' has 17 values, not 16"},
        {header + "00:" + row.substr(3), "s.state:2: isadump row '00:' has 15 values, not 16"},
        {header + "00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 zz\n", "s.state:2: bad isadump value 'zz'"},
        {header + "00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0G\n", "s.state:2: bad isadump value '0G'"},
        {header + "00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 g0\n", "s.state:2: bad isadump value 'g0'"},
        // isadump's header is lower case: one capital makes it no header
        {"     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  F\n00:" + row,
         "s.state:1: unknown setting '0'"},
        {"     0  1  2  3  4  5  6  7  8  9  A  b  c  d  e  f\n00:" + row,
         "s.state:1: unknown setting '0'"},
        {"     1  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n00:" + row,
         "s.state:1: unknown setting '1'"},
        {"00:" + row, "s.state:1: isadump row '00:' outside a table (no column header above it)"},
        // a full dump ends at its row f0: a row after it has no header either
        {header + "00:" + row + "10:" + row + "20:" + row + "30:" + row + "40:" + row + "50:" + row + "60:" +
             row + "70:" + row + "80:" + row + "90:" + row + "a0:" + row + "b0:" + row + "c0:" + row + "d0:" +
             row + "e0:" + row + "f0:" + row + "00:" + row,
         "s.state:18: isadump row '00:' outside a table (no column header above it)"},
        {header + "00:" + row + "10:" + row + "20:" + row + "30:" + row + "40:" + row + "50:" + row + "60:" +
             row + "70:" + row + "0x28 = 300\n",
         "s.state:10: number '300' out of range (0 to 255)"},
    };
    for (const auto &c : cases) {
        // A new chip and an empty message for every case, so nothing from the case before can make
        // this one pass.
        SimChip chip;
        std::string error;
        EXPECT_FALSE(parse(c.text, chip, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(StateFile, FileErrors)
{
    // Counted before the first load, as the figure to compare with once the good and the failed
    // loads are done. Whatever the test opens itself has to be closed by then.
    const std::size_t descriptors = open_descriptors();
    SimChip chip;
    std::string error;
    EXPECT_FALSE(sim_load_state_file("/nonexistent/state", chip, error));
    // The part after the colon is the C library's text for the error number, here in glibc's
    // wording.
    EXPECT_EQ(error, "/nonexistent/state: No such file or directory");
    EXPECT_FALSE(sim_load_state_file("/", chip, error));
    EXPECT_EQ(error, "/: Is a directory");
    // This device would supply bytes without end, so it has to be refused for what it is and not
    // by reading until the size limit.
    EXPECT_FALSE(sim_load_state_file("/dev/zero", chip, error));
    EXPECT_EQ(error, "/dev/zero: not a regular file");
    // A regular file whose read fails (nothing is mapped at address 0).
    EXPECT_FALSE(sim_load_state_file("/proc/self/mem", chip, error));
    EXPECT_EQ(error, "/proc/self/mem: Input/output error");

    // 1 MiB is the most a state file may hold.
    char path[] = "/tmp/w83627hf-state-XXXXXX";
    // mkstemp writes the name it chose over the X characters, so the path has to be an array that
    // can be changed.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Line ends alone make a text of blank lines, which is valid, so size is the one thing that
    // can decide the result.
    const std::string most(1 << 20, '\n');
    ASSERT_EQ(write(fd, most.data(), most.size()), static_cast<ssize_t>(most.size()));
    EXPECT_TRUE(sim_load_state_file(path, chip, error)) << error;
    // The descriptor still stands at the end of the first write, so this byte is added and the
    // file grows from 1048576 to 1048577 bytes.
    ASSERT_EQ(write(fd, "\n", 1), 1);
    EXPECT_FALSE(sim_load_state_file(path, chip, error));
    EXPECT_EQ(error, std::string(path) + ": larger than 1 MiB, not a state file");
    // Must come before the count below, or the test's own descriptor would look like one left
    // behind by a load.
    close(fd);
    unlink(path);
    EXPECT_EQ(open_descriptors(), descriptors) << "a load left its file open";
}

// Written and read back, a chip is the same chip: every register's value
// and the rest of its sequence, in every bank, and the chip's settings.
namespace {
// Lists what the register has still to give, the value due next and then the rest, without using
// any of it up. The rest lies in the chip's shared queue, with the register holding just the start
// and the count, so the chip is needed too. For 0x20 = 1 2 3 this is 1 2 3, and after one read 2
// 3.
std::vector<std::uint8_t> sequence(const SimChip &chip, const SimRegister &r)
{
    std::vector<std::uint8_t> values{r.value};
    for (std::uint32_t i = 0; i < r.remaining; ++i)
        values.push_back(chip.queue[r.queued + i]);
    return values;
}

// Sequences are compared by content and not by their place in the queue, since the same values may
// lie elsewhere after a new load. The checks do not stop at a difference, so one run shows them
// all, with what naming the chip.
void expect_same_chip(const SimChip &a, const SimChip &b, const std::string &what)
{
    for (int r = 0; r < SIM_REGISTERS; ++r) {
        // These numbers are left out because their values are held elsewhere: the banked ones in
        // chip.banked, 0x4e in bank_select and 0x4f in the two vendor bytes. All of them are
        // compared below.
        if (!sim_is_banked(r) && r != SIM_REG_BANK_SELECT && r != SIM_REG_VENDOR) {
            EXPECT_EQ(sequence(a, a.common[r]), sequence(b, b.common[r])) << what << ": register " << r;
        }
    }
    for (int bank = 0; bank < SIM_BANKS; ++bank) {
        for (int i = 0; i < SIM_BANKED_COUNT; ++i) {
            EXPECT_EQ(sequence(a, a.banked[bank][i]), sequence(b, b.banked[bank][i]))
                << what << ": bank " << bank << " register " << SIM_BANKED_FIRST + i;
        }
    }
    EXPECT_EQ(a.bank_select, b.bank_select) << what;
    EXPECT_EQ(a.vendor_high, b.vendor_high) << what;
    EXPECT_EQ(a.vendor_low, b.vendor_low) << what;
    EXPECT_EQ(a.readback_fixed, b.readback_fixed) << what;
    EXPECT_EQ(a.readback, b.readback) << what;
    EXPECT_EQ(a.absent, b.absent) << what;
    // Built from a range, the strings take in zero bytes too, and a mismatch is printed as one
    // escaped text instead of a separate failure for each register.
    EXPECT_EQ(std::string(std::begin(a.superio.global), std::end(a.superio.global)),
              std::string(std::begin(b.superio.global), std::end(b.superio.global)))
        << what;
    for (int d = 0; d < SIM_SIO_DEVICES; ++d) {
        EXPECT_EQ(std::string(std::begin(a.superio.device[d]), std::end(a.superio.device[d])),
                  std::string(std::begin(b.superio.device[d]), std::end(b.superio.device[d])))
            << what << ": logical device " << d;
    }
}

// Writes the chip as text, parses that into a new chip and compares the two. A failed parse
// returns from this helper but not from the test that called it, so a loop over dumps goes on with
// the next.
void expect_round_trip(const SimChip &chip, const std::string &what)
{
    const std::string text = sim_format_state(chip);
    SimChip back;
    std::string error;
    ASSERT_TRUE(parse(text, back, error)) << what << ": " << error;
    expect_same_chip(chip, back, what);
}
} // namespace

TEST(StateWriter, RoundTripOfTheSampleBoardAndEveryDump)
{
    SimChip sample;
    sim_load_sample_board(sample);
    expect_round_trip(sample, "sample board");

    for (const char *dump : {"abit-ax8", "advantech-pca6180f", "ali-m1563", "asrock-p4i65gv", "gcu",
                             "msi-k7n2-delta-l", "supermicro-server", "tyan-i7505-banks"}) {
        // TESTS_DIR is a string set by the build, so the dumps are found whatever directory the
        // test is started from.
        const std::string path = std::string(TESTS_DIR) + "/fixtures/dumps/" + dump + ".isadump";
        SimChip chip;
        std::string error;
        ASSERT_TRUE(sim_load_state_file(path.c_str(), chip, error)) << error;
        expect_round_trip(chip, dump);
    }
}

// A sequence part read is written from the value due next; the chip's
// settings are written only where they differ from a chip's defaults.
TEST(StateWriter, SequencesFromWhereTheyStandAndSettings)
{
    SimChip chip;
    std::string error;
    // Nearly every setting here differs from its default, so the writer has to put it out. 0x00
    // and 0x07 are set as global registers and 0xff of device 0x00 besides, to check that the two
    // kinds of superio line are kept apart.
    ASSERT_TRUE(parse("0x20 = 1 2 3\nbank7 0x5f = 4 5\nvendor = 0x12 0x34\n0x4e = 0x05\n"
                      "address-readback = 0xa0\nabsent\nsuperio 0x0b 0x61 = 0x10\nsuperio 0x07 = 0x0b\n"
                      "superio 0x0b 0x30 = 0x00\nsuperio 0x02 0xf0 = 0x5a\nsuperio 0x00 = 0x5a\n"
                      "superio 0x00 0xff = 0xa5\n",
                      chip, error))
        << error;
    // Using up the 1 moves the sequence on, so the text below has to start at 0x02.
    EXPECT_EQ(read_reg(chip, 0x20), 1);
    const std::string text = sim_format_state(chip);
    // The line ends around each entry make it match a whole line. Without them, superio 0x00 =
    // 0x5a or a bank's register could be found inside a longer line. The entries for 0x7f and for
    // 0x50 of bank 0 show that registers are written even when they were not set.
    for (const char *line : {"\n0x20 = 0x02 0x03\n", "\nbank7 0x5f = 0x04 0x05\n", "\nvendor = 0x12 0x34\n",
                             "\n0x4e = 0x05\n", "\naddress-readback = 0xa0\n", "\nabsent\n",
                             "\n0x7f = 0x00\n", "\nbank0 0x50 = 0x00\n", "\nsuperio 0x0b 0x61 = 0x10\n",
                             "\nsuperio 0x07 = 0x0b\n", "\nsuperio 0x0b 0x30 = 0x00\n", "\nsuperio 0x02 0xf0 = 0x5a\n",
                             "\nsuperio 0x00 = 0x5a\n", "\nsuperio 0x00 0xff = 0xa5\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
    // The parser refuses 0x4f as a setting, so a line for it would make the writer's own output
    // unreadable. The vendor line carries both bytes instead.
    EXPECT_EQ(text.find("0x4f"), std::string::npos) << text;
    expect_round_trip(chip, "settings");

    const SimChip plain;
    const std::string plain_text = sim_format_state(plain);
    EXPECT_EQ(plain_text.find("absent"), std::string::npos);
    EXPECT_EQ(plain_text.find("address-readback"), std::string::npos);
    EXPECT_EQ(plain_text.find("superio"), std::string::npos);

    // What the ports select is no part of the state: neither the monitor's
    // register nor the configuration index, in the mode or out of it.
    SimChip sample;
    sim_load_sample_board(sample);
    // Taken before the ports are touched, as the text the later ones must equal. The steps below
    // write select ports and no data, so no register changes in between.
    const std::string sample_text = sim_format_state(sample);
    for (const int index : {0x87, 0x87, 0x30})
        sim_write_port(sample, 0x2e, static_cast<std::uint8_t>(index));
    // The configuration mode is still open at this point, with index 0x30 selected, so the next
    // comparison covers both selections at once.
    sim_write_port(sample, 0x295, 0x20);
    EXPECT_EQ(sim_format_state(sample), sample_text);
    sim_write_port(sample, 0x2e, 0xaa);
    EXPECT_EQ(sim_format_state(sample), sample_text);
}

// The file holds the text, byte for byte; errors name the file.
TEST(StateWriter, TheFileAndItsErrors)
{
    SimChip chip;
    sim_load_sample_board(chip);
    std::string error;
    char path[] = "/tmp/w83627hf-state-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The writer opens the file by name, so the descriptor is not needed; mkstemp served to
    // reserve a name nobody else has.
    close(fd);
    EXPECT_TRUE(sim_write_state_file(path, chip, error)) << error;
    std::string written;
    if (std::FILE *f = std::fopen(path, "rb")) {
        char buf[4096];
        // a short read is the end: no read after it
        for (std::size_t n = sizeof buf; n == sizeof buf;) {
            n = std::fread(buf, 1, sizeof buf, f);
            written.append(buf, n);
        }
        std::fclose(f);
    }
    unlink(path);
    // If the file could not be opened, written is still empty and fails here. The chip is
    // formatted a second time, which works because formatting leaves the sequences where they are.
    EXPECT_EQ(written, sim_format_state(chip));

    EXPECT_FALSE(sim_write_state_file("/nonexistent/dir/x.state", chip, error));
    EXPECT_EQ(error, "/nonexistent/dir/x.state: No such file or directory");
    // This device can be opened and refuses every write for lack of space, so the error comes
    // after the open and must still reach the caller.
    EXPECT_FALSE(sim_write_state_file("/dev/full", chip, error));
    EXPECT_EQ(error, "/dev/full: No space left on device");
}

// 1 MiB is the most a state file may hold: one byte more is refused.
TEST(StateFile, OneMiBAtMost)
{
    // A TMPDIR that is set but empty counts as not set; otherwise the file would be created in the
    // root directory.
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/w83627hf-state-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    // A comment needs no line end to be valid, so the content gives the parser no reason of its
    // own to refuse the file.
    std::string text(std::size_t{1} << 20, '#'); // one comment, no line end
    for (const char *more : {"", "\n"}) {
        text += more;
        // Opening for writing empties the file, so the second pass writes all 1048577 bytes anew
        // instead of adding to the first pass's.
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            FAIL() << path << ": cannot open";
        // Closed before the checks, so that a failed write leaves no stream open.
        const std::size_t written = std::fwrite(text.data(), 1, text.size(), f);
        // fwrite may leave bytes in the stream's buffer, so a full disk can show up here first.
        // Both results are checked, as a file cut short would pass the limit for the wrong reason.
        const int closed = std::fclose(f);
        ASSERT_EQ(written, text.size());
        ASSERT_EQ(closed, 0);
        SimChip chip;
        std::string error;
        // One byte decides: the same text loads at the limit and is refused just past it.
        EXPECT_EQ(sim_load_state_file(path.c_str(), chip, error), !*more) << text.size();
        EXPECT_EQ(error, *more ? path + ": larger than 1 MiB, not a state file" : "");
    }
    unlink(path.c_str());
}
