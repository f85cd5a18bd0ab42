// SPDX-License-Identifier: GPL-2.0-or-later
// The chip access layer, access by access, against recording ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_port.h"
#include "hw/lm78.h"

namespace {
using Log = std::vector<PortAccess>;

// The fake ports are one object shared by the whole test program, so SetUp empties its log and
// scripts; otherwise accesses or unread values from an earlier test would leak into this one's
// comparison.
class Lm78 : public ::testing::Test {
protected:
    void SetUp() override { fake_ports().reset(); }
    FakePorts &ports = fake_ports();
};

// Used only as failure text; numbers come out in decimal, so port 0x295 reads as 661.
std::string describe(const Log &log)
{
    std::string s;
    for (const PortAccess &a : log)
        s += a.op + " " + std::to_string(a.port) + " " + std::to_string(a.value) + "\n";
    return s;
}
} // namespace

namespace {
struct ExistCase {
    std::uint16_t readback;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExistCase.
void PrintTo(const ExistCase &c, std::ostream *os) { *os << "readback " << c.readback; }
} // namespace

class Lm78Exist : public Lm78, public ::testing::WithParamInterface<ExistCase> {};

TEST_P(Lm78Exist, OneWriteThenDataThenAddressReadBack)
{
    // The data byte is the same in every case, so only the address read-back decides the result.
    ports.reads[0x296] = {0x5c};
    ports.reads[0x295] = {GetParam().readback};
    EXPECT_EQ(LM78_EXIST(), GetParam().expected);
    const Log expected = {{"out", 0x295, 0x20}, {"in", 0x296, 0x5c}, {"in", 0x295, GetParam().readback}};
    EXPECT_EQ(ports.log, expected) << describe(ports.log);
}

// Only an exact 0x20 counts: the busy flag, an empty bus and a floating
// zero all mean no chip.
INSTANTIATE_TEST_SUITE_P(Readbacks, Lm78Exist,
                         ::testing::Values(ExistCase{0x20, 1}, ExistCase{0xa0, 0}, ExistCase{0x00, 0},
                                           ExistCase{0xff, 0}, ExistCase{0x21, 0}));

TEST_F(Lm78, ReadSelectsThenReadsData)
{
    ports.reads[0x296] = {0xff};
    EXPECT_EQ(LM78_READ(0x28), 255); // never -1
    const Log expected = {{"out", 0x295, 0x28}, {"in", 0x296, 0xff}};
    EXPECT_EQ(ports.log, expected) << describe(ports.log);
}

TEST_F(Lm78, WriteSelectsThenWritesData)
{
    LM78_WRITE(0x4E, 0x80);
    // The fake logs all 16 bits of a written value, so a stray upper byte would fail here.
    const Log expected = {{"out", 0x295, 0x4e}, {"out", 0x296, 0x80}};
    EXPECT_EQ(ports.log, expected) << describe(ports.log);
}

TEST_F(Lm78, InitTouchesNoPort)
{
    EXPECT_EQ(LM78_INIT(), 0);
    EXPECT_TRUE(ports.log.empty());
}

TEST_F(Lm78, BusyIsBitSevenOfTheAddressPort)
{
    // Each call takes one value: 0xa0 and 0x80 have bit 7 set and give 1, while 0x7f gives 0
    // despite its seven lower bits.
    ports.reads[0x295] = {0xa0, 0x20, 0x80, 0x7f};
    EXPECT_EQ(LM78_BUSY(), 1);
    EXPECT_EQ(LM78_BUSY(), 0);
    EXPECT_EQ(LM78_BUSY(), 1);
    EXPECT_EQ(LM78_BUSY(), 0);
    // Four calls must make exactly four accesses; the loop alone would pass on an empty log.
    ASSERT_EQ(ports.log.size(), 4u);
    for (const PortAccess &a : ports.log)
        EXPECT_EQ(a.op + std::to_string(a.port), "in" + std::to_string(0x295));
}
