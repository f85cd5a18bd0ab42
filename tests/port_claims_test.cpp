// SPDX-License-Identifier: GPL-2.0-or-later
// Spotting a kernel driver on the monitor's ports in /proc/ioports.
#include <gtest/gtest.h>

#include "case_printer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "linux_x86/port_claims.h"

namespace {
// Feeds literal port listings to find_port_claim, asking for ports 0x295 to 0x296 each time, and
// claimant strings to plausible_module_name. A listing row goes through one parameterised test,
// which checks the returned flag and, where a claimant is expected, the name written to the
// caller's buffer. Two separate tests cover what the table cannot: a buffer too small for the name
// and a length shorter than the text. The module name rows then judge strings of the kind the
// search yields. No state is shared between cases.
struct ClaimCase {
    const char *name;
    const char *ioports;
    const char *claimant; // null: no claim
};
PRINT_CASE_BY_NAME(ClaimCase)

const char QEMU_GUEST[] = "0000-0cf7 : PCI Bus 0000:00\n"
                          "  0000-001f : dma1\n"
                          "  0020-0021 : pic1\n"
                          "  0070-0077 : rtc0\n"
                          "  0278-027a : parport0\n"
                          "  02f8-02ff : serial\n"
                          "  03f8-03ff : serial\n"
                          "0cf8-0cff : PCI conf1\n"
                          "0d00-ffff : PCI Bus 0000:00\n";

// Three nested entries cover 0x295 here: the bus, the pnp reservation and the driver. The
// innermost is the expected claimant, so the two around it must be passed over.
const char BOARD_WITH_DRIVER[] = "0000-0cf7 : PCI Bus 0000:00\n"
                                 "  0060-0060 : keyboard\n"
                                 "  0290-0297 : pnp 00:08\n"
                                 "    0295-0296 : w83627hf\n"
                                 "  0378-037a : parport0\n";

// The bus and the pnp range still cover both ports, yet no claim is expected. Overlap alone is
// therefore not enough; the kind of entry counts too.
const char BOARD_WITHOUT_DRIVER[] = "0000-0cf7 : PCI Bus 0000:00\n"
                                    "  0290-0297 : pnp 00:08\n"
                                    "  0378-037a : parport0\n";

// With addresses visible, a driver of another name counts as well, and its range may be wider than
// the two ports asked for.
const char OTHER_DRIVER_OVERLAPPING[] = "0000-0cf7 : PCI Bus 0000:00\n"
                                        "  0290-0297 : it87\n";

// Range ends are inclusive: 0x294 stops one short of 0x295, and 0x297 starts one past 0x296. An
// off-by-one in either comparison would report "below" or "above".
const char EDGES_ONLY[] = "0000-0cf7 : PCI Bus 0000:00\n"
                          "  0290-0294 : below\n"
                          "  0297-029f : above\n";

// Shares only port 0x296 with the request. The line is indented but has no parent before it, and
// must still be read as an entry.
const char TOUCHES_LAST_PORT[] = "  0296-029f : mydrv\n";

// As an ordinary user sees it: the kernel hides every address.
const char HIDDEN_WITH_DRIVER[] = "0000-0000 : PCI Bus 0000:00\n"
                                  "  0000-0000 : pnp 00:08\n"
                                  "    0000-0000 : w83627hf\n";

// With every address zero, only the name can decide. One name here has the wanted one as a prefix
// and the other differs in its last letter, so a prefix or loose match would fail this case.
const char HIDDEN_OTHERS[] = "0000-0000 : PCI Bus 0000:00\n"
                             "  0000-0000 : pnp 00:08\n"
                             "    0000-0000 : w83627hf-extra\n"
                             "    0000-0000 : w83627hg\n";

// Control bytes, a start without an end, an end that is not hex, a lone dash and blank lines: each
// must be skipped without a claim, even where the driver's name follows.
const char GARBAGE[] = "\x01\x02 nonsense\n0295 : w83627hf\n0295-zz : x\n-\n\n   \n";

// Addresses as wide as a larger port space pads them.
const char WIDE_ADDRESSES[] = "00000000-0000ffff : PCI Bus 0000:00\n  00000295-00000296 : w83627hf\n";

// Lines that are no entry at all, one short of a claim each.
const char ALMOST_ENTRIES[] = "  -0296 : w83627hf\n"
                              "  0295-0296 :w83627hf\n"
                              "  0295-0296 :xw83627hf\n"
                              "  00000000000000295-00000000000000296 : w83627hf\n";

// Lines that are no entry end nothing: the driver above them is still a leaf.
const char NO_ENTRY_BELOW_CLAIM[] = "  0290-0297 : mydrv\n"
                                    "    0295-0296 :x\n"
                                    "    0295-\n"
                                    "    0295\n";

// Only "pnp " and what follows is the firmware's reservation.
const char PNP_PREFIXED_DRIVER[] = "  0295-0296 : pnpdrv\n";

// An end address read from its first digit on.
const char WIDE_RANGE_CLAIM[] = "  0100-1000 : wide\n";

// The widest address read: sixteen digits.
const char SIXTEEN_DIGITS[] = "  0000000000000295-0000000000000296 : w83627hf\n";

// A claim at the top, with more entries after it.
const char TOP_LEVEL_CLAIM[] = "0295-0296 : w83627hf\n0300-0310 : other\n";

// A name the driver never gives, but one all the same.
const char NAMELESS_CLAIM[] = "0000-0cf7 : PCI Bus 0000:00\n  0295-0296 : \n";

// A machine with a second root bus: a top-level entry past the first line
// whose address does not start with 0.
const char SECOND_ROOT_BUS[] = "0000-0cf7 : PCI Bus 0000:00\n"
                               "  0070-0077 : rtc0\n"
                               "0cf8-0cff : PCI conf1\n"
                               "0d00-0fff : PCI Bus 0000:00\n"
                               "1000-1fff : PCI Bus 0000:40\n";

// The name has to end where the text does, since no newline closes it.
const char NO_NEWLINE_AT_END[] = "0000-0cf7 : PCI Bus 0000:00\n  0295-0296 : w83627hf";
} // namespace

class PortClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(PortClaims, FindsTheClaimant)
{
    const ClaimCase c = GetParam();
    const std::string text = c.ioports;
    // The filler shows whether the buffer was written: NamelessClaim expects an empty string,
    // which a call that left the buffer alone would not give.
    char claimant[64] = "untouched";
    const bool found = find_port_claim(text.data(), text.size(), 0x295, 0x296, claimant, sizeof claimant);
    EXPECT_EQ(found, c.claimant != nullptr);
    // Without a claim the buffer is not compared, so these cases set no rule for its content then.
    if (c.claimant) {
        EXPECT_STREQ(claimant, c.claimant);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ioports, PortClaims,
    ::testing::Values(ClaimCase{"QemuGuest", QEMU_GUEST, nullptr},
                      ClaimCase{"BoardWithDriver", BOARD_WITH_DRIVER, "w83627hf"},
                      ClaimCase{"FirmwareReservationIsNoDriver", BOARD_WITHOUT_DRIVER, nullptr},
                      ClaimCase{"AnyDriverCounts", OTHER_DRIVER_OVERLAPPING, "it87"},
                      ClaimCase{"NeighboursDoNotCount", EDGES_ONLY, nullptr},
                      ClaimCase{"OnePortIsEnough", TOUCHES_LAST_PORT, "mydrv"},
                      ClaimCase{"HiddenAddressesByName", HIDDEN_WITH_DRIVER, "w83627hf"},
                      ClaimCase{"HiddenAddressesOtherNames", HIDDEN_OTHERS, nullptr},
                      ClaimCase{"Garbage", GARBAGE, nullptr}, ClaimCase{"Empty", "", nullptr},
                      ClaimCase{"LastLineUnterminated", NO_NEWLINE_AT_END, "w83627hf"},
                      ClaimCase{"WideAddresses", WIDE_ADDRESSES, "w83627hf"},
                      ClaimCase{"AlmostEntries", ALMOST_ENTRIES, nullptr},
                      ClaimCase{"NoEntryBelowAClaim", NO_ENTRY_BELOW_CLAIM, "mydrv"},
                      ClaimCase{"PnpPrefixedDriver", PNP_PREFIXED_DRIVER, "pnpdrv"},
                      ClaimCase{"SixteenDigits", SIXTEEN_DIGITS, "w83627hf"},
                      ClaimCase{"WideRangeClaim", WIDE_RANGE_CLAIM, "wide"},
                      ClaimCase{"TopLevelClaim", TOP_LEVEL_CLAIM, "w83627hf"},
                      ClaimCase{"NamelessClaim", NAMELESS_CLAIM, ""},
                      ClaimCase{"SecondRootBus", SECOND_ROOT_BUS, nullptr}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(PortClaimsName, UnprintableAndLongNamesAreTamed)
{
    const std::string text = "0295-0296 : ~ b\x1f\x1b[2J\x7f" "name-" + std::string(100, 'x') + "\n";
    char claimant[16];
    ASSERT_TRUE(find_port_claim(text.data(), text.size(), 0x295, 0x296, claimant, sizeof claimant));
    EXPECT_STREQ(claimant, "~ b??[2J?name-x");
}

// The text ends at the length given, whatever follows it in memory.
TEST(PortClaimsName, NothingPastTheLength)
{
    const std::string text = "0295-0296 : w83627hf\n";
    char claimant[16];
    // The cuts fall after "0295", after "0295-0296" and after the colon. The whole text is a valid
    // claim, so reading beyond the cut would return true.
    for (const std::size_t cut : {std::size_t{4}, std::size_t{9}, std::size_t{11}})
        EXPECT_FALSE(find_port_claim(text.data(), cut, 0x295, 0x296, claimant, sizeof claimant)) << cut;
}

// The same, with the text's last byte the last readable one: a read past
// the length faults.
TEST(PortClaimsName, NothingPastAnUnreadablePage)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char *guard = static_cast<char *>(map) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    const std::pair<std::string, const char *> texts[] = {
        {"0070-0077 : rtc0\n  ", nullptr}, {"  0295", nullptr}, {"  0295-0296", nullptr},
        {"  0295-0296 :", nullptr}, {"  0295-0296 : w83627hf", "w83627hf"}};
    for (const auto &[text, claimant] : texts) {
        // no NUL on purpose: the text ends where the readable memory does
        std::memcpy(guard - text.size(), text.data(), text.size()); // NOLINT(bugprone-not-null-terminated-result)
        char found[16] = "";
        EXPECT_EQ(find_port_claim(guard - text.size(), text.size(), 0x295, 0x296, found, sizeof found),
                  claimant != nullptr)
            << text;
        if (claimant) {
            EXPECT_STREQ(found, claimant);
        }
    }
    munmap(map, 2 * page);
}

// The claimant is a std::string because the length cases build theirs at run time.
struct ModuleNameCase {
    const char *name;
    std::string claimant;
    bool module; // may be given to modprobe -r as it is
};
PRINT_CASE_BY_NAME(ModuleNameCase)

class ClaimantAsModule : public ::testing::TestWithParam<ModuleNameCase> {};

TEST_P(ClaimantAsModule, OnlyAPlausibleModuleName)
{
    EXPECT_EQ(plausible_module_name(GetParam().claimant.c_str()), GetParam().module);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ClaimantAsModule,
    ::testing::Values(ModuleNameCase{"KernelDriver", "w83627hf", true}, ModuleNameCase{"Digits", "it87", true},
                      ModuleNameCase{"UnderscoreAndDash", "nct6775_platform-x", true},
                      ModuleNameCase{"Blanks", "Super I/O HWM", false},
                      ModuleNameCase{"UpperCase", "W83627HF", false}, ModuleNameCase{"Empty", "", false},
                      ModuleNameCase{"OneCharacter", "a", true},
                      // each end of the letters and digits
                      ModuleNameCase{"EndsOfTheRanges", "az09", true},
                      // what a tamed name shows for a control character
                      ModuleNameCase{"Tamed", "w83627hf?[2J", false},
                      ModuleNameCase{"Quote", "x'y", false}, ModuleNameCase{"Slash", "../w83627hf", false},
                      // the kernel's module names have at most 55 characters
                      ModuleNameCase{"Longest", std::string(55, 'a'), true},
                      ModuleNameCase{"OneTooLong", std::string(56, 'a'), false}),
    [](const auto &p) { return std::string(p.param.name); });
