// SPDX-License-Identifier: GPL-2.0-or-later
// Spotting a kernel driver on the monitor's ports in /proc/ioports: on the
// listings of Linux 6.1 and 7.3 as root and an ordinary user see them
// (tests/fixtures/ioports: a board's firmware reservation over 0x290-0x29f,
// with and without w83627hf loaded), judged by a made-up set of drivers.
#include <gtest/gtest.h>

#include "tests/support/case_printer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "linux_x86/port_claims.h"
#include "tests/support/run_program.h"

namespace {
const std::string FIXTURES = std::string(TESTS_DIR) + "/fixtures/ioports/";

// The drivers a kernel has, as a test gives them: a set of names.
class FakeDrivers {
public:
    FakeDrivers(std::initializer_list<const char *> names) : names_(names.begin(), names.end()) {}
    KernelDrivers judge() const
    {
        return {[](const char *name, const void *self) {
                    return static_cast<const FakeDrivers *>(self)->names_.count(name) != 0;
                },
                this};
    }

private:
    std::set<std::string> names_;
};

// Those of a board with the monitor's driver loaded, and some other
// machine's drivers besides; none of the firmware's or the buses' names.
const FakeDrivers FAKE = {"w83627hf", "it87", "mydrv", "wide", "pnpdrv", "serial", "keyboard", "rtc0"};
const KernelDrivers DRIVERS = FAKE.judge();

struct ClaimCase {
    const char *name;
    std::string ioports;
    const char *claimant; // null: no claim
};
PRINT_CASE_BY_NAME(ClaimCase)

std::string fixture(const char *name) { return read_file(FIXTURES + name); }

const char QEMU_GUEST[] = "0000-0cf7 : PCI Bus 0000:00\n"
                          "  0000-001f : dma1\n"
                          "  0020-0021 : pic1\n"
                          "  0070-0077 : rtc0\n"
                          "  0278-027a : parport0\n"
                          "  02f8-02ff : serial\n"
                          "  03f8-03ff : serial\n"
                          "0cf8-0cff : PCI conf1\n"
                          "0d00-ffff : PCI Bus 0000:00\n";

// A driver straight on the ports, nested in nothing.
const char DRIVER_NOT_NESTED[] = "0000-0cf7 : PCI Bus 0000:00\n"
                                 "  0060-0060 : keyboard\n"
                                 "  0295-0296 : w83627hf\n"
                                 "  0378-037a : parport0\n";

// A driver's region with another of its own nested inside: no leaf, a claim.
const char DRIVER_WITH_A_CHILD[] = "  0290-0297 : it87\n"
                                   "    0290-0291 : it87 bank\n";

// A driver that is no driver of this kernel's, and the ACPI core's names.
const char UNKNOWN_NAMES[] = "0000-0cf7 : PCI Bus 0000:00\n"
                             "  0290-029f : PNP0C02:02\n"
                             "    0295-0296 : ACPI HWM\n"
                             "      0295-0296 : nosuchdriver\n";

const char NEIGHBOURS_ONLY[] = "0000-0cf7 : PCI Bus 0000:00\n"
                               "  0290-0294 : it87\n"
                               "  0297-0297 : mydrv\n";

const char TOUCHES_LAST_PORT[] = "  0296-029f : mydrv\n";
const char TOUCHES_FIRST_PORT[] = "  0280-0295 : mydrv\n";

// Names that must never reach a path, each a driver by the fake set's
// lights if cut or joined: "w83627hf" behind a slash or dots, or after a
// control character, and one past the longest name looked at.
const std::string UNFIT_NAMES = "  0295-0296 : ../w83627hf\n"
                                "  0295-0296 : w83627hf/..\n"
                                "  0295-0296 : .\n"
                                "  0295-0296 : ..\n"
                                "  0295-0296 : \x1b[2Jw83627hf\n"
                                "  0295-0296 : " + std::string(64, 'w') + "\n"
                                "  0295-0296 : \n";

// As an ordinary user sees it: the kernel hides every address.
const char HIDDEN_OTHERS[] = "0000-0000 : PCI Bus 0000:00\n"
                             "  0000-0000 : pnp 00:08\n"
                             "    0000-0000 : w83627hf-extra\n"
                             "    0000-0000 : w83627hg\n";

// Addresses shown: the name alone is no claim.
const char W83627HF_ELSEWHERE[] = "0000-0cf7 : PCI Bus 0000:00\n"
                                  "  0a10-0a11 : w83627hf\n";

const char GARBAGE[] = "\x01\x02 nonsense\n0295 : w83627hf\n0295-zz : x\n-\n\n   \n";

// Addresses as wide as a larger port space pads them.
const char WIDE_ADDRESSES[] = "00000000-0000ffff : PCI Bus 0000:00\n  00000295-00000296 : w83627hf\n";

// Lines that are no entry at all, one short of a claim each.
const char ALMOST_ENTRIES[] = "  -0296 : w83627hf\n"
                              "  0295-0296 :w83627hf\n"
                              "  0295-0296 :xw83627hf\n"
                              "  00000000000000295-00000000000000296 : w83627hf\n";

// An end address read from its first digit on.
const char WIDE_RANGE_CLAIM[] = "  0100-1000 : wide\n";

// The widest address read: sixteen digits.
const char SIXTEEN_DIGITS[] = "  0000000000000295-0000000000000296 : w83627hf\n";

// A range whose end comes before its start is no range.
const char BACKWARDS[] = "  0296-0295 : w83627hf\n";

// The first driver of two on the ports is the one named.
const char TWO_DRIVERS[] = "  0290-029f : PNP0C02:00\n    0295-0296 : it87\n    0295-0296 : w83627hf\n";

const char NO_NEWLINE_AT_END[] = "0000-0cf7 : PCI Bus 0000:00\n  0295-0296 : w83627hf";
} // namespace

class PortClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(PortClaims, FindsTheClaimant)
{
    const ClaimCase c = GetParam();
    ASSERT_NE(c.ioports.compare(0, 9, "<missing "), 0) << c.ioports;
    char claimant[64] = "untouched";
    const bool found = find_port_claim(c.ioports.data(), c.ioports.size(), 0x295, 0x296, DRIVERS, claimant,
                                       sizeof claimant);
    EXPECT_EQ(found, c.claimant != nullptr);
    if (c.claimant) {
        EXPECT_STREQ(claimant, c.claimant);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ioports, PortClaims,
    ::testing::Values(
        // Linux 6.1's and 7.3's own listings, root's and a user's
        ClaimCase{"Linux61Reserved", fixture("linux-6.1.reserved"), nullptr},
        ClaimCase{"Linux61Driver", fixture("linux-6.1.driver"), "w83627hf"},
        ClaimCase{"Linux61HiddenDriver", fixture("linux-6.1.hidden-driver"), "w83627hf"},
        ClaimCase{"Linux73Reserved", fixture("linux-7.3.reserved"), nullptr},
        ClaimCase{"Linux73Driver", fixture("linux-7.3.driver"), "w83627hf"},
        ClaimCase{"Linux73HiddenDriver", fixture("linux-7.3.hidden-driver"), "w83627hf"},
        ClaimCase{"Linux73HiddenReserved", fixture("linux-7.3.hidden-reserved"), nullptr},
        ClaimCase{"QemuGuest", QEMU_GUEST, nullptr},
        ClaimCase{"DriverNotNested", DRIVER_NOT_NESTED, "w83627hf"},
        ClaimCase{"DriverWithAChild", DRIVER_WITH_A_CHILD, "it87"},
        ClaimCase{"NoDriverOfThisKernel", UNKNOWN_NAMES, nullptr},
        ClaimCase{"NeighboursOnly", NEIGHBOURS_ONLY, nullptr},
        ClaimCase{"OnePortIsEnoughLast", TOUCHES_LAST_PORT, "mydrv"},
        ClaimCase{"OnePortIsEnoughFirst", TOUCHES_FIRST_PORT, "mydrv"},
        ClaimCase{"NamesUnfitForAPath", UNFIT_NAMES, nullptr},
        ClaimCase{"HiddenAddressesOtherNames", HIDDEN_OTHERS, nullptr},
        ClaimCase{"NameAloneWithAddressesShown", W83627HF_ELSEWHERE, nullptr},
        ClaimCase{"Garbage", GARBAGE, nullptr}, ClaimCase{"Empty", "", nullptr},
        ClaimCase{"LastLineUnterminated", NO_NEWLINE_AT_END, "w83627hf"},
        ClaimCase{"WideAddresses", WIDE_ADDRESSES, "w83627hf"},
        ClaimCase{"AlmostEntries", ALMOST_ENTRIES, nullptr},
        ClaimCase{"SixteenDigits", SIXTEEN_DIGITS, "w83627hf"},
        ClaimCase{"WideRangeClaim", WIDE_RANGE_CLAIM, "wide"},
        ClaimCase{"Backwards", BACKWARDS, nullptr},
        ClaimCase{"FirstOfTwoDrivers", TWO_DRIVERS, "it87"}),
    [](const auto &p) { return std::string(p.param.name); });

// The judgement is the kernel's drivers', never a list of names: the same
// reservation is a claim on a kernel with a driver of its name, and a
// driver's name is none on a kernel without that driver.
TEST(PortClaimsJudge, OnlyTheKernelsDriversCount)
{
    const std::string text = fixture("linux-7.3.reserved");
    char claimant[64] = "";
    const FakeDrivers reservation_a_driver = {"PNP0C02:00"};
    EXPECT_TRUE(find_port_claim(text.data(), text.size(), 0x295, 0x296, reservation_a_driver.judge(), claimant,
                                sizeof claimant));
    EXPECT_STREQ(claimant, "PNP0C02:00");
    const std::string loaded = fixture("linux-7.3.driver");
    const FakeDrivers none = {};
    EXPECT_FALSE(
        find_port_claim(loaded.data(), loaded.size(), 0x295, 0x296, none.judge(), claimant, sizeof claimant));
}

// Names that the judge is asked about are fit for a path, whatever the
// listing holds, and over the ports.
TEST(PortClaimsJudge, AskedOnlyOfNamesFitForAPath)
{
    static std::vector<std::string> asked; // what a judge with no captures can reach
    asked.clear();
    const KernelDrivers judge = {[](const char *name, const void *) {
                                     asked.emplace_back(name);
                                     return false;
                                 },
                                 nullptr};
    const std::string text = UNFIT_NAMES + "  0295-0296 : it87\n  0100-0110 : elsewhere\n";
    char claimant[64] = "";
    EXPECT_FALSE(find_port_claim(text.data(), text.size(), 0x295, 0x296, judge, claimant, sizeof claimant));
    EXPECT_EQ(asked, std::vector<std::string>{"it87"});
}

struct FitCase {
    const char *name;
    std::string text;
    bool fit;
};
PRINT_CASE_BY_NAME(FitCase)

class FitForAPath : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitForAPath, Judged) { EXPECT_EQ(fit_for_a_path(GetParam().text.c_str()), GetParam().fit); }

INSTANTIATE_TEST_SUITE_P(
    Names, FitForAPath,
    ::testing::Values(FitCase{"Driver", "w83627hf", true}, FitCase{"Reservation", "PNP0C02:02", true},
                      FitCase{"WithBlanks", "PCI Bus 0000:00", true}, FitCase{"Empty", "", false},
                      FitCase{"Dot", ".", false}, FitCase{"DotDot", "..", false},
                      FitCase{"DotsInside", "a..b", true}, FitCase{"Slash", "a/b", false},
                      FitCase{"Escape", "a\x1b", false}, FitCase{"Delete", "a\x7f", false},
                      FitCase{"HighByte", "a\xe9", false},
                      FitCase{"Longest", std::string(LONGEST_HOLDER_NAME, 'a'), true},
                      FitCase{"OneTooLong", std::string(LONGEST_HOLDER_NAME + 1, 'a'), false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(PortClaimsName, CutToTheBuffer)
{
    const std::string text = "0295-0296 : it87\n";
    char claimant[4];
    ASSERT_TRUE(find_port_claim(text.data(), text.size(), 0x295, 0x296, DRIVERS, claimant, sizeof claimant));
    EXPECT_STREQ(claimant, "it8");
}

TEST(PortClaimsHidden, EveryAddressZero)
{
    for (const char *name : {"linux-6.1.hidden-driver", "linux-7.3.hidden-reserved"}) {
        const std::string text = fixture(name);
        EXPECT_TRUE(addresses_hidden(text.data(), text.size())) << name;
    }
    const std::string shown = fixture("linux-7.3.reserved");
    EXPECT_FALSE(addresses_hidden(shown.data(), shown.size()));
    // one address shown is enough, even a start alone
    const std::string one = "0000-0000 : PCI Bus 0000:00\n  0070-0000 : rtc0\n";
    EXPECT_FALSE(addresses_hidden(one.data(), one.size()));
}

// The text ends at the length given, whatever follows it in memory.
TEST(PortClaimsName, NothingPastTheLength)
{
    const std::string text = "0295-0296 : w83627hf\n";
    char claimant[16];
    for (const std::size_t cut : {std::size_t{4}, std::size_t{9}, std::size_t{11}})
        EXPECT_FALSE(find_port_claim(text.data(), cut, 0x295, 0x296, DRIVERS, claimant, sizeof claimant)) << cut;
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
        EXPECT_EQ(find_port_claim(guard - text.size(), text.size(), 0x295, 0x296, DRIVERS, found, sizeof found),
                  claimant != nullptr)
            << text;
        if (claimant) {
            EXPECT_STREQ(found, claimant);
        }
        static_cast<void>(addresses_hidden(guard - text.size(), text.size())); // reads no further either
    }
    munmap(map, 2 * page);
}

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
