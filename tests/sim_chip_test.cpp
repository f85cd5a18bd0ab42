// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated chip answers the two-port protocol as the real one does.
#include <gtest/gtest.h>

#include <cstdint>

#include "hw/PORTIO.h"
#include "sim_fixture.h"

// Port 0x295 holds a register number and port 0x296 reads or writes the register it names. Only
// the low seven bits of the number are kept, so 0xa0 becomes 0x20. Reading data leaves the number
// alone, which is why a second read of 0x296 gives the same register again.
TEST(SimChip, AddressPortKeepsSevenBitsAndDataDoesNotAdvance)
{
    // 0x21 gets a different value so that an address that moved on after a read would show up as 8
    // in place of the second 7.
    load_sim_state("0x20 = 7\n0x21 = 8\n");
    const SimRun run = run_on_sim([] {
        OUTP(0x295, 0xa0); // bit 7 is not part of the number
        EXPECT_EQ(INP(0x295), 0x20);
        EXPECT_EQ(INP(0x296), 7);
        EXPECT_EQ(INP(0x296), 7);
        EXPECT_EQ(INP(0x295), 0x20);
    });
    // The trace keeps the byte as it was written, 0xa0, while the readback shows the masked 0x20.
    // The whole string is compared, so an extra, missing or reordered access fails too.
    EXPECT_EQ(run.trace, "out 0x295 0xa0\nin 0x295 0x20\nin 0x296 0x07\nin 0x296 0x07\nin 0x295 0x20\n");
}

// Two cuts happen in turn: 0x0180 loses its high byte and becomes 0x80, then the address port
// drops bit 7 and selects register 0x00. The trace shows 0x80, the value between the two.
TEST(SimChip, ByteOutputTakesTheLowByteOnly)
{
    load_sim_state("0x00 = 1\n");
    const SimRun run = run_on_sim([] {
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
        // The low byte comes from 0x295 and the high byte from 0x296: 0x2b is the selected
        // register and 0x12 its new content, giving 0x122b.
        EXPECT_EQ(INPW(0x295), 0x122b);
        OUTPW(0x295, 0x0005); // traced with all four digits
        EXPECT_EQ(INPW(0x295), 0x0005);
    });
    EXPECT_EQ(run.trace,
              "outw 0x295 0x122b\nin 0x296 0x12\ninw 0x295 0x122b\noutw 0x295 0x0005\ninw 0x295 0x0005\n");
}

// Register 0x4e selects the bank with its low three bits, and its bit 7 decides which vendor byte
// 0x4f returns: 0x5c with 0x80 or 0x8f, 0xa3 with 0x01.
TEST(SimChip, BankSelectAndVendorBytes)
{
    load_sim_state("bank0 0x50 = 10\nbank1 0x50 = 11\nbank7 0x50 = 17\n");
    run_on_sim([] {
        // Both helpers set the address before touching data, because each earlier call has left
        // another register selected.
        auto read = [](int reg) {
            OUTP(0x295, static_cast<std::uint16_t>(reg));
            return INP(0x296);
        };
        auto write = [](int reg, int v) {
            OUTP(0x295, static_cast<std::uint16_t>(reg));
            OUTP(0x296, static_cast<std::uint16_t>(v));
        };
        EXPECT_EQ(read(0x4e), 0x80);
        EXPECT_EQ(read(0x4f), 0x5c);
        EXPECT_EQ(read(0x50), 10);
        write(0x4e, 0x01);
        EXPECT_EQ(read(0x4f), 0xa3);
        EXPECT_EQ(read(0x50), 11);
        write(0x4e, 0x8f); // low three bits pick the bank
        EXPECT_EQ(read(0x50), 17);
        EXPECT_EQ(read(0x4e), 0x8f);
        write(0x4f, 0x00); // the vendor ID does not take writes
        EXPECT_EQ(read(0x4f), 0x5c);
        write(0x50, 42); // a banked write lands in the selected bank only
        EXPECT_EQ(read(0x50), 42);
        write(0x4e, 0x80);
        // Bank 0 still holds 10, so the 42 written at the same number in bank 7 did not reach it.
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
        // No new address is needed: 0x30 stays selected through the data reads. By now the
        // sequence is down to its last value, and the write replaces that as well.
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
        // The address is left on 0x50, so the caller can read 0x296 directly. Selecting a bank
        // must not consume a step of that register's sequence.
        auto select_bank = [](int bank) {
            OUTP(0x295, 0x4e);
            OUTP(0x296, static_cast<std::uint16_t>(bank));
            OUTP(0x295, 0x50);
        };
        select_bank(1);
        EXPECT_EQ(INP(0x296), 11);
        select_bank(2);
        EXPECT_EQ(INP(0x296), 21);
        select_bank(1);
        // Bank 1 resumes at 12 after 11 was read before the switch; the read in bank 2 did not
        // advance it or start it over.
        EXPECT_EQ(INP(0x296), 12);
        EXPECT_EQ(INP(0x296), 12);
        select_bank(2);
        EXPECT_EQ(INP(0x296), 22);
    });
}

TEST(SimChip, AbsentChipIsAnEmptyBus)
{
    // The register is given a value on purpose: an absent chip must hide it and read as all ones,
    // 0xff for a byte and 0xffff for a word.
    load_sim_state("absent\n0x20 = 5\n");
    const SimRun run = run_on_sim([] {
        OUTP(0x295, 0x20);
        EXPECT_EQ(INP(0x296), 0xff);
        EXPECT_EQ(INP(0x295), 0xff);
        EXPECT_EQ(INPW(0x295), 0xffff);
    });
    EXPECT_EQ(run.trace, "out 0x295 0x20\nin 0x296 0xff\nin 0x295 0xff\ninw 0x295 0xffff\n");
}

// The address port returns the fixed 0xa0, yet the write to it still selects 0x20, as the 5 from
// the data port shows.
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
    // Accesses to other ports are traced as well. Port numbers are padded to three hex digits, so
    // 0x80 appears as 0x080, while 0x1234 keeps its four.
    EXPECT_EQ(run.trace, "in 0x080 0xff\nout 0x1234 0x56\n");
}
