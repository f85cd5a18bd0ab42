// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated chip answers the two-port protocol as the real one does.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include "hw/PORTIO.h"
#include "sim/sim_chip.h"
#include "tests/support/sim_fixture.h"

// Checks a simulated hardware chip through its I/O ports, where one port takes a register number
// and the next carries that register's data. The first tests load a state as text, run a lambda
// whose port macros reach the chip, and compare both the values read and the trace of the
// accesses. Later ones pass a SimChip of their own to sim_write_port and sim_read_port, and replay
// the configuration cases as lists of steps. Order counts: the state is loaded before the run, a
// selected register, bank or mode lasts until changed, and a read can move a sequence on.
TEST(SimChip, AddressPortKeepsSevenBitsAndDataDoesNotAdvance)
{
    load_sim_state("0x20 = 7\n0x21 = 8\n");
    const SimRun run = run_on_sim([] {
        OUTP(0x295, 0xa0); // bit 7 is not part of the number
        EXPECT_EQ(INP(0x295), 0x20);
        EXPECT_EQ(INP(0x296), 7);
        EXPECT_EQ(INP(0x296), 7);
        EXPECT_EQ(INP(0x295), 0x20);
    });
    // The trace keeps the byte as it went out, 0xa0, while the readback gives 0xa0 & 0x7f = 0x20.
    // The masking is the chip's and must not reach the recorded write.
    EXPECT_EQ(run.trace, "out 0x295 0xa0\nin 0x295 0x20\nin 0x296 0x07\nin 0x296 0x07\nin 0x295 0x20\n");
}

TEST(SimChip, ByteOutputTakesTheLowByteOnly)
{
    load_sim_state("0x00 = 1\n");
    const SimRun run = run_on_sim([] {
        // Two cuts follow each other: 0x0180 loses its high byte and goes out as 0x80, then the
        // chip drops bit 7 and selects register 0x00.
        OUTP(0x295, 0x0180);
        EXPECT_EQ(INP(0x295), 0x00);
        EXPECT_LE(INP(0x296), 0xff);
    });
    EXPECT_EQ(run.trace, "out 0x295 0x80\nin 0x295 0x00\nin 0x296 0x01\n");
}

TEST(SimChip, WordAccessesCarrySixteenBitsAsTwoBytes)
{
    load_sim_state("0x2b = 0x34\n");
    const SimRun run = run_on_sim([] {
        OUTPW(0x295, 0x122b); // selects 0x2b, then writes 0x12 into it
        EXPECT_EQ(INP(0x296), 0x12);
        // The word is put together the same way round: 0x295 gives 0x2b as the low byte and 0x296
        // gives 0x12 as the high one.
        EXPECT_EQ(INPW(0x295), 0x122b);
        OUTPW(0x295, 0x0005); // traced with all four digits
        EXPECT_EQ(INPW(0x295), 0x0005);
    });
    EXPECT_EQ(run.trace,
              "outw 0x295 0x122b\nin 0x296 0x12\ninw 0x295 0x122b\noutw 0x295 0x0005\ninw 0x295 0x0005\n");
}

TEST(SimChip, BankSelectAndVendorBytes)
{
    load_sim_state("bank0 0x50 = 10\nbank1 0x50 = 11\nbank7 0x50 = 17\n");
    run_on_sim([] {
        auto read = [](int reg) {
            OUTP(0x295, static_cast<std::uint16_t>(reg));
            return INP(0x296);
        };
        auto write = [](int reg, int v) {
            OUTP(0x295, static_cast<std::uint16_t>(reg));
            OUTP(0x296, static_cast<std::uint16_t>(v));
        };
        // The start value 0x80 means bank 0 with bit 7 set, and bit 7 decides which vendor byte
        // 0x4f shows: 0x5c when set, 0xa3 when clear.
        EXPECT_EQ(read(0x4e), 0x80);
        EXPECT_EQ(read(0x4f), 0x5c);
        EXPECT_EQ(read(0x50), 10);
        write(0x4e, 0x01);
        EXPECT_EQ(read(0x4f), 0xa3);
        EXPECT_EQ(read(0x50), 11);
        write(0x4e, 0x8f); // low three bits pick the bank
        EXPECT_EQ(read(0x50), 17);
        // 0x8f & 0x07 = 7 picks the bank, yet 0x4e reads back all the bits written, and its bit 7
        // brings 0x5c back to 0x4f.
        EXPECT_EQ(read(0x4e), 0x8f);
        write(0x4f, 0x00); // the vendor ID does not take writes
        EXPECT_EQ(read(0x4f), 0x5c);
        write(0x50, 42); // a banked write lands in the selected bank only
        EXPECT_EQ(read(0x50), 42);
        write(0x4e, 0x80);
        EXPECT_EQ(read(0x50), 10);
    });
}

TEST(SimChip, SequencesRepeatTheirLastValueUntilWritten)
{
    load_sim_state("0x30 = 1 2 3\n");
    run_on_sim([] {
        OUTP(0x295, 0x30);
        EXPECT_EQ(INP(0x296), 1);
        EXPECT_EQ(INP(0x296), 2);
        EXPECT_EQ(INP(0x296), 3);
        EXPECT_EQ(INP(0x296), 3);
        OUTP(0x296, 9);
        EXPECT_EQ(INP(0x296), 9);
        EXPECT_EQ(INP(0x296), 9);
    });
}

// A write ends a sequence that has not run out yet; each bank's register
// keeps its own sequence.
TEST(SimChip, WriteEndsASequenceAndBanksKeepTheirOwn)
{
    load_sim_state("0x30 = 1 2 3\nbank1 0x50 = 11 12\nbank2 0x50 = 21 22\n");
    run_on_sim([] {
        OUTP(0x295, 0x30);
        EXPECT_EQ(INP(0x296), 1);
        OUTP(0x296, 9);
        EXPECT_EQ(INP(0x296), 9);
        EXPECT_EQ(INP(0x296), 9);
        auto select_bank = [](int bank) {
            OUTP(0x295, 0x4e);
            OUTP(0x296, static_cast<std::uint16_t>(bank));
            OUTP(0x295, 0x50);
        };
        select_bank(1);
        EXPECT_EQ(INP(0x296), 11);
        select_bank(2);
        EXPECT_EQ(INP(0x296), 21);
        // Bank 1 gave 11 before, so it goes on with 12: selecting a bank neither rewinds a
        // sequence nor moves one on.
        select_bank(1);
        EXPECT_EQ(INP(0x296), 12);
        EXPECT_EQ(INP(0x296), 12);
        select_bank(2);
        EXPECT_EQ(INP(0x296), 22);
    });
}

TEST(SimChip, AbsentChipIsAnEmptyBus)
{
    // The register is set on purpose: with the chip absent, its 5 must not show through at the
    // data port.
    load_sim_state("absent\n0x20 = 5\n");
    const SimRun run = run_on_sim([] {
        OUTP(0x295, 0x20);
        EXPECT_EQ(INP(0x296), 0xff);
        EXPECT_EQ(INP(0x295), 0xff);
        EXPECT_EQ(INPW(0x295), 0xffff);
    });
    EXPECT_EQ(run.trace, "out 0x295 0x20\nin 0x296 0xff\nin 0x295 0xff\ninw 0x295 0xffff\n");
}

TEST(SimChip, FixedReadbackOnlyChangesTheAddressPort)
{
    load_sim_state("address-readback = 0xa0\n0x20 = 5\n");
    run_on_sim([] {
        OUTP(0x295, 0x20);
        EXPECT_EQ(INP(0x296), 5);
        EXPECT_EQ(INP(0x295), 0xa0);
    });
}

TEST(SimChip, OtherPortsReadAsEmptyBus)
{
    load_sim_state("");
    const SimRun run = run_on_sim([] {
        EXPECT_EQ(INP(0x80), 0xff);
        OUTP(0x1234, 0x56);
    });
    // Port numbers are padded to three hex digits, so 0x80 becomes 0x080, and a longer one such as
    // 0x1234 is written in full.
    EXPECT_EQ(run.trace, "in 0x080 0xff\nout 0x1234 0x56\n");
}

// The Super-I/O configuration ports and the monitor's window, driven
// straight on a chip: each step writes a port or reads one and expects.
namespace {
struct Access {
    char op; // 'o' writes value, 'i' expects value
    std::uint16_t port;
    std::uint8_t value;
};

// The name becomes part of the test's name, so it must be unique here and keep to letters, digits
// and underscores.
struct SioCase {
    const char *name;
    std::vector<Access> accesses;
};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// SioCase.
void PrintTo(const SioCase &c, std::ostream *os) { *os << c.name; }

// Replays the steps on one chip, so each meets the state left by those before it. A wrong value is
// reported and the replay goes on. Whatever op is not 'o' counts as a read.
void run_accesses(SimChip &chip, const std::vector<Access> &accesses)
{
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const Access &a = accesses[i];
        if (a.op == 'o')
            sim_write_port(chip, a.port, a.value);
        else
            EXPECT_EQ(sim_read_port(chip, a.port), a.value)
                << "access " << i << ", in 0x" << std::hex << a.port;
    }
}

// Enter, select logical device 0x0b.
const std::vector<Access> ENTER_MONITOR = {
    {'o', 0x2e, 0x87}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0x07}, {'o', 0x2f, 0x0b}};

// The left list is taken by value and extended, so a chain of + leaves shared lists such as
// ENTER_MONITOR as they are.
std::vector<Access> operator+(std::vector<Access> a, const std::vector<Access> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the kernel's 8250_fintek probe does with one key at every boot.
std::vector<Access> fintek_key(std::uint8_t key, std::uint8_t reg23)
{
    // The leading 0xaa makes the sequence start outside the mode, and the last one leaves it again
    // if the key opened it. The key 0x87 does, so index 0x23 then reads 0x00; with 0x77, 0xa0 or
    // 0x67 the data port stays at 0xff.
    return {{'o', 0x2e, 0xaa}, {'o', 0x2e, key}, {'o', 0x2e, key},
            {'o', 0x2e, 0x23}, {'i', 0x2f, reg23}, {'o', 0x2e, 0xaa}};
}

// Every register of the selected logical device, 0x30-0xff, written; but
// 0xaa, which as an index leaves the configuration mode.
std::vector<Access> writes_to_every_register(std::uint8_t value)
{
    std::vector<Access> out;
    for (int reg = 0x30; reg <= 0xff; ++reg) {
        // Selecting this number would leave the mode halfway, and the writes from 0xab on would be
        // lost for the wrong reason.
        if (reg == SIM_SIO_EXIT_KEY)
            continue;
        out.push_back({'o', 0x2e, static_cast<std::uint8_t>(reg)});
        out.push_back({'o', 0x2f, value});
    }
    return out;
}

// The monitor's register 0x20 through the ports at base + 5 / base + 6.
std::vector<Access> monitor_reads(std::uint16_t base, std::uint8_t expect)
{
    // An expect of 0xff stands for no chip at this base, so the address port must read 0xff too
    // instead of giving back 0x20. Base 0x290 uses ports 0x295 and 0x296, base 0x310 uses 0x315
    // and 0x316.
    return {{'o', static_cast<std::uint16_t>(base + 5), 0x20},
            {'i', static_cast<std::uint16_t>(base + 6), expect},
            {'i', static_cast<std::uint16_t>(base + 5), static_cast<std::uint8_t>(expect == 0xff ? 0xff : 0x20)}};
}
} // namespace

class SuperIo : public ::testing::TestWithParam<SioCase> {};

TEST_P(SuperIo, Answers)
{
    // Every case gets its own sample board, whose monitor answers at 0x290 with 92 in register
    // 0x20, so a case that moves or stops the monitor cannot spoil the next.
    SimChip chip;
    sim_load_sample_board(chip);
    run_accesses(chip, GetParam().accesses);
}

// The base is the word from 0x60 and 0x61 without its low three bits: 0x02 and 0x97 decode as
// 0x290, while 0x02 and 0x98 give 0x298 and so ports 0x29d and 0x29e. The configuration index
// outlives accesses to the monitor's ports, so a case can write 0x2f again after monitor_reads
// without selecting 0x30 anew. In the deactivated case the final 92 shows that the 0x00 sent to
// 0x296 meanwhile was lost.
INSTANTIATE_TEST_SUITE_P(
    Configuration, SuperIo,
    ::testing::Values(
        SioCase{"outside_the_mode_an_empty_bus",
                {{'i', 0x2e, 0xff}, {'o', 0x2e, 0x20}, {'i', 0x2f, 0xff}, {'o', 0x2f, 0x00}, {'i', 0x2f, 0xff}}},
        SioCase{"key_and_exit",
                {{'o', 0x2e, 0x87}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0x20}, {'i', 0x2e, 0x20}, {'i', 0x2f, 0x52},
                 {'o', 0x2e, 0x21}, {'i', 0x2f, 0x41}, {'o', 0x2e, 0x22}, {'i', 0x2f, 0xff},
                 {'o', 0x2e, 0x24}, {'i', 0x2f, 0x00}, {'o', 0x2e, 0xaa}, {'o', 0x2e, 0x20}, {'i', 0x2f, 0xff}}},
        SioCase{"one_key_is_not_enough",
                {{'o', 0x2e, 0x87}, {'o', 0x2e, 0x20}, {'i', 0x2f, 0xff}}},
        SioCase{"the_two_keys_in_a_row",
                {{'o', 0x2e, 0x87}, {'o', 0x2e, 0x55}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0x20}, {'i', 0x2f, 0xff},
                 {'o', 0x2e, 0x87}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0x20}, {'i', 0x2f, 0x52}}},
        SioCase{"after_the_exit_one_key_is_not_enough",
                {{'o', 0x2e, 0x87}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0xaa}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0x20},
                 {'i', 0x2f, 0xff}}},
        SioCase{"a_third_key_is_an_index",
                {{'o', 0x2e, 0x87}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0x87}, {'i', 0x2e, 0x87}, {'o', 0x2e, 0x20},
                 {'i', 0x2f, 0x52}}},
        SioCase{"ids_are_read_only",
                {{'o', 0x2e, 0x87}, {'o', 0x2e, 0x87}, {'o', 0x2e, 0x20}, {'o', 0x2f, 0x00}, {'i', 0x2f, 0x52}}},
        SioCase{"the_monitor_device",
                ENTER_MONITOR + std::vector<Access>{{'i', 0x2f, 0x0b}, {'o', 0x2e, 0x60}, {'i', 0x2f, 0x02},
                                                    {'o', 0x2e, 0x61}, {'i', 0x2f, 0x90}, {'o', 0x2e, 0x30},
                                                    {'i', 0x2f, 0x01}, {'o', 0x2e, 0x07}, {'o', 0x2f, 0x02},
                                                    {'o', 0x2e, 0x60}, {'i', 0x2f, 0x00}, {'o', 0x2f, 0x03},
                                                    {'i', 0x2f, 0x03}, {'o', 0x2e, 0x07}, {'o', 0x2f, 0x0c},
                                                    {'o', 0x2e, 0x60}, {'i', 0x2f, 0xff}}},
        // Nothing of the chip stands behind a device it lacks: writes there
        // are lost, and its own devices keep what they held.
        SioCase{"a_device_above_0x0b_takes_no_write",
                ENTER_MONITOR + std::vector<Access>{{'o', 0x2f, 0x0c}} + writes_to_every_register(0x5a) +
                    std::vector<Access>{{'o', 0x2e, 0x30}, {'i', 0x2f, 0xff}, {'o', 0x2e, 0xff}, {'i', 0x2f, 0xff},
                                        {'o', 0x2e, 0x07}, {'o', 0x2f, 0x0b}, {'o', 0x2e, 0x60}, {'i', 0x2f, 0x02},
                                        {'o', 0x2e, 0x61}, {'i', 0x2f, 0x90}, {'o', 0x2e, 0x30}, {'i', 0x2f, 0x01},
                                        {'o', 0x2e, 0xaa}} +
                    monitor_reads(0x290, 92)},
        SioCase{"the_fintek_probe_answered_and_left",
                fintek_key(0x77, 0xff) + fintek_key(0xa0, 0xff) + fintek_key(0x87, 0x00) +
                    fintek_key(0x67, 0xff) + std::vector<Access>{{'o', 0x2e, 0x20}, {'i', 0x2f, 0xff}} +
                    monitor_reads(0x290, 92)},
        SioCase{"the_monitor_moves_with_its_base",
                ENTER_MONITOR + std::vector<Access>{{'o', 0x2e, 0x60}, {'o', 0x2f, 0x03}, {'o', 0x2e, 0x61},
                                                    {'o', 0x2f, 0x10}, {'o', 0x2e, 0xaa}} +
                    monitor_reads(0x290, 0xff) + monitor_reads(0x310, 92)},
        // 8 ports on an 8-aligned base, not 16: 0x298 is a base of its own
        SioCase{"the_monitor_at_an_eight_aligned_base",
                ENTER_MONITOR + std::vector<Access>{{'o', 0x2e, 0x61}, {'o', 0x2f, 0x98}, {'o', 0x2e, 0xaa}} +
                    monitor_reads(0x290, 0xff) + monitor_reads(0x298, 92)},
        SioCase{"the_low_three_base_bits_are_not_decoded",
                ENTER_MONITOR + std::vector<Access>{{'o', 0x2e, 0x61}, {'o', 0x2f, 0x97}, {'o', 0x2e, 0xaa}} +
                    monitor_reads(0x290, 92)},
        // The data port takes writes in the mode alone, and no other port
        // stands in for it there.
        SioCase{"only_0x2f_in_the_mode_writes_a_register",
                ENTER_MONITOR + std::vector<Access>{{'o', 0x2e, 0x30}, {'o', 0x80, 0x00}, {'i', 0x2f, 0x01},
                                                    {'o', 0x2e, 0xaa}, {'o', 0x2f, 0x00}} +
                    monitor_reads(0x290, 92)},
        // bit 0 of 0x30 alone: every other bit set is still inactive
        SioCase{"only_bit_0_of_0x30_activates",
                ENTER_MONITOR + std::vector<Access>{{'o', 0x2e, 0x30}, {'o', 0x2f, 0xfe}} + monitor_reads(0x290, 0xff) +
                    std::vector<Access>{{'o', 0x2f, 0x01}} + monitor_reads(0x290, 92)},
        SioCase{"deactivated_the_monitor_is_gone_and_keeps_its_registers",
                ENTER_MONITOR + std::vector<Access>{{'o', 0x2e, 0x30}, {'o', 0x2f, 0x00}} +
                    monitor_reads(0x290, 0xff) + std::vector<Access>{{'o', 0x296, 0x00}, {'o', 0x2f, 0x01}} +
                    monitor_reads(0x290, 92)}),
    [](const ::testing::TestParamInfo<SioCase> &param_info) { return std::string(param_info.param.name); });

// While monitoring runs (0x40 bit 0) the next conversion overwrites a
// write to a measured register; other registers, and every register with
// monitoring stopped, keep what was written.
TEST(SimChip, ConversionsOverwriteMeasuredRegisters)
{
    // Rows sit on both sides of the measured ranges' edges: 0x1f and 0x20, 0x2a and 0x2b, and 0x51
    // and 0x52 in banks 1, 2 and 5. 0x50 comes up in banks 0, 3 and 4 too, where the same number
    // is an ordinary register.
    const struct {
        int reg;
        int bank;
        bool measured;
    } cases[] = {
        {0x1f, 0, false}, {0x20, 0, true}, {0x26, 0, true}, {0x27, 0, true}, {0x28, 0, true},
        {0x2a, 0, true},  {0x2b, 0, false}, {0x47, 0, false}, {0x50, 0, false}, {0x50, 1, true},
        {0x51, 1, true},  {0x52, 1, false}, {0x50, 2, true}, {0x51, 2, true}, {0x52, 2, false},
        {0x50, 3, false}, {0x50, 4, false}, {0x50, 5, true}, {0x51, 5, true}, {0x52, 5, false},
    };
    // 0x01 and 0x03 run, 0x00 and 0x02 do not: the pairs differ in bit 1 to show that it has no
    // say.
    for (const int config : {0x01, 0x03, 0x00, 0x02}) {
        const bool running = config & 0x01;
        for (const auto &c : cases) {
            SimChip chip;
            chip.common[0x40].set(static_cast<std::uint8_t>(config));
            // The bank must be in place before reg() is asked, since that gets just the number and
            // needs bank_select to tell one 0x50 from another.
            chip.bank_select = static_cast<std::uint8_t>(0x80 | c.bank);
            chip.reg(c.reg).set(7);
            sim_write_port(chip, 0x295, static_cast<std::uint8_t>(c.reg));
            sim_write_port(chip, 0x296, 0x33);
            // The 7 set beforehand plays the measured reading. Register 0x20 gives it back with
            // 0x40 = 0x03, but keeps the written 0x33 with 0x40 = 0x02.
            EXPECT_EQ(sim_read_port(chip, 0x296), running && c.measured ? 7 : 0x33)
                << "register 0x" << std::hex << c.reg << " of bank " << c.bank << ", 0x40 = 0x"
                << config;
        }
    }
}

// A lost write leaves a sequence running as the readings would.
TEST(SimChip, ALostWriteLeavesTheSequence)
{
    load_sim_state("0x40 = 0x01\n0x20 = 1 2 3\n");
    run_on_sim([] {
        OUTP(0x295, 0x20);
        EXPECT_EQ(INP(0x296), 1);
        // This 9 must neither end the sequence, which would make the next read 9, nor use up a
        // value, which would make it 3.
        OUTP(0x296, 9);
        EXPECT_EQ(INP(0x296), 2);
        EXPECT_EQ(INP(0x296), 3);
    });
}
