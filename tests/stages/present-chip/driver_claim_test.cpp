// SPDX-License-Identifier: GPL-2.0-or-later
#include "driver_claim.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "judges.h"

namespace {

const std::string FIXTURES = std::string(TESTS_DIR) + "/fixtures/present-chip/";

// The guest's "dmesg | grep w83627hf" after insmod, and the lines of other
// chips or addresses that must not pass for it.
TEST(DriverClaim, TheDriverFoundTheChipAt0x290)
{
    const std::string dmesg = read_file(FIXTURES + "insmod.dmesg");
    ASSERT_FALSE(dmesg.empty());
    EXPECT_TRUE(driver_found(dmesg));
    const struct {
        const char *text;
        bool found;
        const char *why;
    } cases[] = {
        {"w83627hf: Found W83627HF chip at 0x290\r\n", true, "off the serial console, no timestamp"},
        {"[    2.9] w83627hf: Found W83627HF chip at 0x2900\n", false, "another address"},
        {"[    2.9] w83627hf: Found W83627HF chip at 0x280\n", false, "another address"},
        {"[    2.9] w83627hf: Found W83627THF chip at 0x290\n", false, "another chip"},
        {"[    2.9] w83627hf: Enabling temp3, readings might not make sense\n", false, "not the found line"},
        {"", false, "the driver said nothing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(driver_found(c.text), c.found);
    }
}

TEST(DriverClaim, IoportsHoldTheDriversRegion)
{
    const std::string ioports = read_file(FIXTURES + "driver.ioports");
    ASSERT_FALSE(ioports.empty());
    EXPECT_TRUE(driver_claim(ioports));
    const struct {
        const char *text;
        bool claimed;
        const char *why;
    } cases[] = {
        {"0295-0296 : w83627hf\n", true, "at the top"},
        {"0000-0cf7 : PCI Bus 0000:00\n  0290-0297 : pnp 00:08\n", false, "only the board's resource"},
        {"  0290-0297 : w83627hf\n", false, "a wider region"},
        {"  0295-0296 : w83627hf-monitor\n", false, "another owner"},
        {"  0295-0296 : w83627hf (busy)\n", false, "more after the name"},
        {"", false, "nothing read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(driver_claim(c.text), c.claimed);
    }
}

// The board's reservation of the monitor's window, as 6.1 (a PNP device)
// and 7.3 (the ACPI core, the driver's claim nested in it) show it; other
// ranges and owners are none.
TEST(DriverClaim, TheBoardsReservation)
{
    EXPECT_EQ(board_reservation(read_file(FIXTURES + "board-6.1.ioports")), "pnp 00:05");
    const std::string with_driver = read_file(FIXTURES + "board-7.3.ioports");
    EXPECT_EQ(board_reservation(with_driver), "PNP0C02:00");
    EXPECT_TRUE(driver_claim(with_driver)); // nested two deep
    const struct {
        const char *text;
        const char *owner;
        const char *why;
    } cases[] = {
        {"0290-029f : PNP0C02:1a\n", "PNP0C02:1a", "at the top, two hex digits"},
        {"  0290-0297 : pnp 00:05\n", "", "another range"},
        {"  0290-029f : PNP0C01:00\n", "", "another device"},
        {"  0290-029f : w83627hf\n", "", "a driver's name"},
        {"  0290-029f : PNP0C02:00 (busy)\n", "", "more after the name"},
        {"  0000-0000 : PNP0C02:00\n", "", "an ordinary user's zeroed addresses"},
        {"", "", "nothing read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(board_reservation(c.text), c.owner);
    }
}

// The kernel's refusal of the driver for the firmware's region (7.3's
// lines, twice from busybox's insmod), told from lax's loading, which logs
// the same conflict and loads all the same.
TEST(DriverClaim, TheKernelRefusedTheDriverForTheFirmware)
{
    EXPECT_TRUE(driver_refused(read_file(FIXTURES + "refused.dmesg")));
    const std::string lax = read_file(FIXTURES + "lax.dmesg");
    EXPECT_FALSE(driver_refused(lax));
    EXPECT_TRUE(driver_found(lax));
    EXPECT_FALSE(driver_refused(read_file(FIXTURES + "insmod.dmesg")));
    EXPECT_FALSE(driver_refused("ACPI Warning: SystemIO range 0x0000000000000295-0x0000000000000296 conflicts with "
                                "OpRegion 0x0000000000000290-0x0000000000000299 (\\_SB.PCI0.S08.HWRE)\n"));
    EXPECT_FALSE(driver_refused("ACPI Warning: SystemIO range 0x0000000000000295-0x0000000000000296 conflicts with "
                                "OpRegion 0x0000000000000295-0x0000000000000296 (\\_SB.PCI0.SBRG.HWRE)\n"));
}

// A step's accesses beside the driver: the Super-I/O ports do not count,
// the monitor's do, and a line that is no access is bad input.
TEST(DriverClaim, AccessesToTheMonitorsPorts)
{
    std::string step, error;
    ASSERT_TRUE(trace_step(read_file(FIXTURES + "steps.trace"), 1, step));
    unsigned count = 99;
    EXPECT_TRUE(monitor_accesses(step, count, error));
    EXPECT_EQ(count, 5u); // the program's and the kernel's alike
    EXPECT_TRUE(monitor_accesses("", count, error));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(monitor_accesses("out 0x02e 0x87\nout 0x02e 0x87\nin 0x02f 0x52\nout 0x297 0x00\n", count, error));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(monitor_accesses("in 0x296 0x5c\n", count, error));
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(monitor_accesses("in 0x296 0x5c cpl3\nout 0x295 0x27 cpl0\n", count, error));
    EXPECT_EQ(count, 2u);
    for (const char *bad : {"read 0x295 0x20\n", "in 0x295\n", "in 0x2950 0x20\n", "in 0x295 0x20 0x21\n",
                            "in 0x295 0x20 cpl4\n", "in 0x295 0x20 cpl3 x\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(monitor_accesses(bad, count, error));
        EXPECT_NE(error.find(": not an access line"), std::string::npos);
    }
}

} // namespace
