// SPDX-License-Identifier: GPL-2.0-or-later
// The reader of the firmware's tables: the SystemIO regions it finds and
// the ports it gives them, on tables compiled by iasl
// (tests/fixtures/acpi) and on hand-made ones, damaged on purpose.
#include <gtest/gtest.h>

#include "tests/support/case_printer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "linux_x86/acpi_regions.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

const std::string ACPI = std::string(TESTS_DIR) + "/fixtures/acpi/";

// A file that cannot be opened gives no bytes rather than an error, so a missing fixture shows up
// as missing regions in the case that uses it.
Bytes fixture(const std::string &name)
{
    std::ifstream in(ACPI + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A table of `aml`, its header's length `length` (0: the true one).
Bytes table(const Bytes &aml, std::uint8_t revision = 2, std::uint32_t length = 0)
{
    // Sized once, then filled: GCC 12's -O3 misreads a growing insert's
    // copy as one past the header.
    Bytes t(36 + aml.size(), 0);
    // Signature, length and revision are the only header fields filled in. The others, the
    // checksum at byte 9 among them, stay zero, so these tables suit only a reader that does not
    // insist on them.
    t[0] = 'S', t[1] = 'S', t[2] = 'D', t[3] = 'T';
    std::copy(aml.begin(), aml.end(), t.begin() + 36);
    if (!length)
        length = static_cast<std::uint32_t>(t.size());
    // Little-endian in bytes 4 to 7, whatever the host's order: 4096 becomes 00 10 00 00.
    for (int i = 0; i < 4; ++i)
        t[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    // Revision 1 makes the table's integers 32 bits wide, 2 makes them 64; the
    // RevisionOneIntegersAre32Bits case rests on this byte.
    t[8] = revision;
    return t;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Copies up to the NUL and leaves it out, since a name in AML has no terminator. Four-letter names
// must come already padded with underscores.
Bytes text(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// A package: its one-byte (or, past 63, two-byte) PkgLength and `body`.
Bytes package(std::uint8_t op, const Bytes &body)
{
    Bytes p{op};
    // PkgLength counts its own bytes and the body, but not the opcode in front; hence the 1 for
    // the one-byte form.
    const std::size_t n = body.size() + 1;
    if (n <= 0x3f)
        p.push_back(static_cast<std::uint8_t>(n));
    else {
        // The longer form counts its second byte as well. The first byte holds 0x40 (one byte
        // follows) and the low four bits, the second the next eight. A body of 100 bytes gives
        // 102, or 0x66, written 46 06. Bodies over 4093 bytes do not fit and would lose their high
        // bits.
        const std::size_t two = n + 1;
        p.push_back(static_cast<std::uint8_t>(0x40 | (two & 0x0f)));
        p.push_back(static_cast<std::uint8_t>(two >> 4));
    }
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// The name belongs to the package's body, so PkgLength covers it too.
Bytes scope(const char *name, const Bytes &body) { return package(0x10, cat({text(name), body})); }

// OperationRegion (NAME, SystemIO, BYTE, BYTE)
Bytes io_region(const char *name, std::uint8_t address, std::uint8_t length, std::uint8_t space = 0x01)
{
    // 0x0a introduces a one-byte integer, so address and length end at 0xff here; cases that need
    // 0x295 or wider values spell out their operands.
    return cat({{0x5b, 0x80}, text(name), {space, 0x0a, address, 0x0a, length}});
}

// Each region "PATH FIRST+COUNT", or "PATH ?" where the tables do not say.
std::string regions_of(const std::vector<Bytes> &tables, std::vector<AcpiTableStatus> *status = nullptr)
{
    // One namespace takes all the tables in turn, and ranges are asked for only after the last one
    // is scanned. A region may therefore use a name that another table declares, as iohw-ssdt's
    // does with asus-dsdt's.
    const auto ns = std::make_unique<AcpiNamespace>();
    for (const Bytes &t : tables) {
        const AcpiTableStatus s = acpi_scan_table(t.data(), t.size(), ns.get());
        if (status)
            status->push_back(s);
    }
    std::string out;
    for (std::size_t i = 0; i < ns->region_count; ++i) {
        char path[ACPI_PATH_TEXT_SIZE];
        acpi_path_text(ns->regions[i].path, path, sizeof path);
        std::uint64_t address = 0, length = 0;
        char range[64] = " ?";
        // Without a known range the " ?" set above stays, so a region that was found but not
        // resolved still differs from one that was never found.
        if (acpi_region_range(*ns, ns->regions[i], &address, &length))
            std::snprintf(range, sizeof range, " %#" PRIx64 "+%#" PRIx64, address, length);
        out += std::string(path) + range + "\n";
    }
    return out;
}

struct RegionCase {
    const char *name;
    std::vector<Bytes> tables;
    // Null for large-dsdt alone: the test then builds the expected lines itself.
    const char *regions;
};
PRINT_CASE_BY_NAME(RegionCase)

class Regions : public ::testing::TestWithParam<RegionCase> {};

TEST_P(Regions, AsTheTablesDeclareThem)
{
    const std::string found = regions_of(GetParam().tables);
    if (GetParam().regions) {
        EXPECT_EQ(found, GetParam().regions);
        return;
    }
    // large-dsdt: every fourth of its 279 devices has an I/O region, at
    // 0x1000 + 16 a device.
    std::string expected;
    char line[64];
    for (unsigned i = 0; i < 279; i += 4) {
        // The region's name has room for two hex digits, so the number wraps while the device's
        // does not: device 256 gives "\_SB.PCI0.D100.IO00 0x2000+0x10".
        std::snprintf(line, sizeof line, "\\_SB.PCI0.D%03X.IO%02X %#x+0x10\n", i, i % 256, 0x1000 + 16 * i);
        expected += line;
    }
    EXPECT_EQ(found, expected);
}

// Wraps from the inside out, each level adding one segment to the path; the region inside needs
// one more, so ACPI_MAX_DEPTH levels are one too many. Around an 11-byte region each level adds 6
// bytes, until the ninth needs the two-byte PkgLength.
Bytes nested_scopes(std::size_t levels, const Bytes &inside)
{
    Bytes body = inside;
    for (std::size_t i = 0; i < levels; ++i)
        body = scope("LVL_", body);
    return body;
}

// operators-ssdt's: a region after each of its 57 expressions and statements, then PORT.
std::string operator_regions()
{
    std::string out;
    char line[64];
    for (unsigned i = 0; i < 57; ++i) {
        // Name and address both carry the index, the last being R038 at 0x1038. An operator whose
        // operands are misread therefore shows up at the region right after it.
        std::snprintf(line, sizeof line, "\\_SB.EXPR.R%03X %#x+0x1\n", i, 0x1000 + i);
        out += line;
    }
    return out + "\\_SB.EXPR.PORT 0x295+0x2\n";
}
// RegionCase keeps only a pointer to the expected text, so this string has to live as long as the
// tests do.
const std::string OPERATOR_REGIONS = operator_regions();

INSTANTIATE_TEST_SUITE_P(
    Compiled, Regions,
    ::testing::Values(
        RegionCase{"AwardBridgeAndMethodArgument",
                   {fixture("award-dsdt.aml")},
                   "\\_SB.PCI0.PMIO 0x4000+0x80\n\\_SB.PCI0.S08.HWRE 0x295+0x2\n\\_SB.PCI0.S08.ARGR.ANYP ?\n"},
        RegionCase{"AsusNameOneScopeUpLengthAtTheRoot",
                   {fixture("asus-dsdt.aml")},
                   "\\_SB.PCI0.SBRG.SIOR.HWRE 0x290+0xa\n"},
        RegionCase{"NeighboursUnderIfElseAndProcessor",
                   {fixture("neighbours-dsdt.aml")},
                   "\\_PR.CPU0.PBLK 0x4010+0x6\n\\_SB.LPCB.BELO 0x290+0x5\n\\_SB.LPCB.ABOV 0x297+0x9\n"
                   "\\_SB.LPCB.FARA 0x800+0x10\n"},
        RegionCase{"InsideAnSsdtMethod", {fixture("sen1-ssdt.aml")}, "\\_SB.LPCB.RTMP.SEN1 0x295+0x2\n"},
        RegionCase{"NameOfAnotherTable",
                   {fixture("asus-dsdt.aml"), fixture("iohw-ssdt.aml")},
                   "\\_SB.PCI0.SBRG.SIOR.HWRE 0x290+0xa\n\\_SB.HWR2 0x290+0x8\n"},
        RegionCase{"NameNoTableHolds", {fixture("iohw-ssdt.aml")}, "\\_SB.HWR2 ?\n"},
        RegionCase{"AfterEachOperator", {fixture("operators-ssdt.aml")}, OPERATOR_REGIONS.c_str()},
        RegionCase{"ChipsetOfRealSize", {fixture("large-dsdt.aml")}, nullptr}));

// Paths resolve against the enclosing scope: "^REG1" inside \_SB.DEV0 is \_SB.REG1, while at the
// root it has no parent and the region is dropped. Names used as operands are searched for upwards
// only, so BASE inside \_SB is not seen from the root. In the integer cases 0xff is Ones, all bits
// set; at revision 1 it shrinks to 0xffffffff, and the address 0x100000001 to 1.
INSTANTIATE_TEST_SUITE_P(
    HandMade, Regions,
    ::testing::Values(
        RegionCase{"RootPrefix", {table(scope("_SB_", io_region("\\ABCD", 0x10, 2)))}, "\\ABCD 0x10+0x2\n"},
        RegionCase{"ParentPrefix",
                   {table(scope("\\_SB_", scope("DEV0", io_region("^REG1", 0x10, 2))))},
                   "\\_SB.REG1 0x10+0x2\n"},
        RegionCase{"ParentAboveTheRoot", {table(io_region("^REG1", 0x10, 2))}, ""},
        RegionCase{"DualAndMultiNames",
                   {table(cat({io_region("\x2e"
                                         "_SB_PCI0",
                                         1, 1),
                               io_region("\\\x2f\x03_SB_PCI0ISA_", 2, 1)}))},
                   "\\_SB.PCI0 0x1+0x1\n\\_SB.PCI0.ISA 0x2+0x1\n"},
        RegionCase{"OtherSpacesLeftOut", {table(io_region("MEM0", 0x10, 2, 0x00))}, ""},
        RegionCase{"WordDwordQwordOnes",
                   {table(cat({{0x5b, 0x80}, text("R1__"), {0x01, 0x0b, 0x95, 0x02, 0x0c, 2, 0, 0, 0},
                               {0x5b, 0x80}, text("R2__"), {0x01, 0x0e, 1, 0, 0, 0, 1, 0, 0, 0, 0xff}}))},
                   "\\R1 0x295+0x2\n\\R2 0x100000001+0xffffffffffffffff\n"},
        RegionCase{"RevisionOneIntegersAre32Bits",
                   {table(cat({{0x5b, 0x80}, text("R2__"), {0x01, 0x0e, 1, 0, 0, 0, 1, 0, 0, 0, 0xff}}), 1)},
                   "\\R2 0x1+0xffffffff\n"},
        RegionCase{"ArgumentAndLocalNotJudged",
                   {table(cat({{0x5b, 0x80}, text("R1__"), {0x01, 0x68, 0x0a, 2}, {0x5b, 0x80}, text("R2__"),
                               {0x01, 0x0a, 0x95, 0x60}}))},
                   "\\R1 ?\n\\R2 ?\n"},
        RegionCase{"ComputedAddressNotJudged",
                   // OperationRegion (R1, SystemIO, Add (0x290, 5), 2)
                   {table(cat({{0x5b, 0x80}, text("R1__"), {0x01, 0x72, 0x0b, 0x90, 0x02, 0x0a, 5, 0x00, 0x0a, 2}}))},
                   "\\R1 ?\n"},
        RegionCase{"NameSearchStopsAtTheRoot",
                   {table(cat({scope("\\_SB_", cat({{0x08}, text("BASE"), {0x0b, 0x90, 0x02}})),
                               {0x5b, 0x80}, text("R1__"), {0x01}, text("BASE"), {0x0a, 2}}))},
                   "\\R1 ?\n"},
        RegionCase{"FirstOfTwoNamesWins",
                   {table(cat({{0x08}, text("BASE"), {0x0b, 0x95, 0x02}, {0x08}, text("BASE"), {0x0a, 0x10},
                               {0x5b, 0x80}, text("R1__"), {0x01}, text("BASE"), {0x0a, 2}}))},
                   "\\R1 0x295+0x2\n"},
        RegionCase{"FieldsAndBuffersPassedOver",
                   // A field list and a buffer whose bytes spell a region.
                   {table(cat({package(0x11, cat({{0x0a, 9}, io_region("FAKE", 0x95, 2)})),
                               {0x5b}, package(0x81, cat({text("FAKE"), {0x01}, io_region("FAK2", 0x95, 2)})),
                               io_region("REAL", 0x10, 1)}))},
                   "\\REAL 0x10+0x1\n"},
        RegionCase{"DeeperThanThePathBound",
                   {table(nested_scopes(ACPI_MAX_DEPTH, io_region("DEEP", 0x95, 2)))},
                   ""},
        RegionCase{"AtThePathBound",
                   {table(nested_scopes(ACPI_MAX_DEPTH - 1, io_region("DEEP", 0x95, 2)))},
                   "\\LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.LVL.DEEP 0x95+0x2\n"}));

// Damaged tables: the walk ends, reads nothing outside the table, and keeps
// what it found before the damage.
struct DamageCase {
    const char *name;
    Bytes table;
    // Tells how the buffer's size compares with the header and its length field, not whether the
    // AML is sound: broken packages in a table of the right size still give READ.
    AcpiTableStatus status;
    const char *regions;
};
PRINT_CASE_BY_NAME(DamageCase)

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, WalkEndsWithWhatItFound)
{
    // The table alone in a buffer of its own size: a read past it is
    // AddressSanitizer's to see.
    std::vector<AcpiTableStatus> status;
    EXPECT_EQ(regions_of({GetParam().table}, &status), GetParam().regions);
    // Fatal, because the next line indexes the vector.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], GetParam().status);
}

// The header keeps the length it had, so a cut table claims more than it holds and is expected as
// TRUNCATED.
Bytes cut(Bytes b, std::size_t size)
{
    b.resize(size);
    return b;
}

// Opens n packages that never close: each claims the whole table.
Bytes unclosed_scopes(std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) {
        // The top two bits of the first 0xff announce three more length bytes. At 9 bytes a scope,
        // 5000 of them make 45000 bytes nested far past the path bound, which the walk must
        // survive without a stack that grows with the table.
        const Bytes open = {0x10, 0xff, 0xff, 0xff, 0xff}; // PkgLength of 256 MiB
        b.insert(b.end(), open.begin(), open.end());
        const Bytes name = text("LVL_");
        b.insert(b.end(), name.begin(), name.end());
    }
    return b;
}

// Each Add takes the next byte as its first operand, so n bytes nest n deep and no operand ever
// arrives. With its scope's name, 4000 of them still fit the two-byte PkgLength.
Bytes deep_expression(std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(0x72); // Add (Add (Add (...
    return b;
}

// Undamaged, 64 bytes: header 36, region 11, scope 17. Cutting 3 bytes off the end leaves SEN1 its
// name and space but no address value, so it is listed with "?"; cutting at 40 stops after "HW",
// and nothing is listed.
const Bytes REGION_THEN_SCOPE = table(cat({io_region("HWRE", 0x95, 2), scope("_SB_", io_region("SEN1", 0x95, 2))}));

// A region counts once its name and space have been read, even when its operands are missing.
// Among the lengths that lie, 0xc0 promises three more bytes where one is left, and the name count
// 0xff promises 255 segments where one is there.
INSTANTIATE_TEST_SUITE_P(
    Tables, Damaged,
    ::testing::Values(
        DamageCase{"ShorterThanTheHeader", Bytes(35, 0), AcpiTableStatus::NOT_A_TABLE, ""},
        DamageCase{"HeaderLengthBelowTheHeader", table({}, 2, 35), AcpiTableStatus::NOT_A_TABLE, ""},
        DamageCase{"HeaderClaimsMore", table(io_region("HWRE", 0x95, 2), 2, 4096), AcpiTableStatus::TRUNCATED,
                   "\\HWRE 0x95+0x2\n"},
        DamageCase{"CutInsideTheScope", cut(REGION_THEN_SCOPE, REGION_THEN_SCOPE.size() - 3),
                   AcpiTableStatus::TRUNCATED, "\\HWRE 0x95+0x2\n\\_SB.SEN1 ?\n"},
        DamageCase{"CutInsideAName", cut(REGION_THEN_SCOPE, 36 + 4), AcpiTableStatus::TRUNCATED, ""},
        DamageCase{"PackagePastTheEnd",
                   table(cat({{0x10, 0xff, 0xff, 0xff, 0xff}, text("_SB_"), io_region("HWRE", 0x95, 2)})),
                   AcpiTableStatus::READ, "\\_SB.HWRE 0x95+0x2\n"},
        DamageCase{"PackageLengthCutShort", table({0x10, 0xc0, 0x01}), AcpiTableStatus::READ, ""},
        DamageCase{"ThousandsOfUnclosedScopes", table(unclosed_scopes(5000)), AcpiTableStatus::READ, ""},
        // Its operands swallow what follows, as far as its package goes.
        DamageCase{"ExpressionNestedDeeply",
                   table(cat({scope("_SB_", deep_expression(4000)), io_region("HWRE", 0x95, 2)})),
                   AcpiTableStatus::READ, "\\HWRE 0x95+0x2\n"},
        DamageCase{"MultiNameCountPastTheEnd", table({0x5b, 0x80, 0x2f, 0xff, 'A', 'B', 'C', 'D'}),
                   AcpiTableStatus::READ, ""},
        DamageCase{"StringWithoutItsEnd", table({0x08, 'S', 'T', 'R', '_', 0x0d, 'a', 'b'}), AcpiTableStatus::READ,
                   ""},
        DamageCase{"RegionWithoutOperands", table({0x5b, 0x80, 'H', 'W', 'R', 'E', 0x01}), AcpiTableStatus::READ,
                   "\\HWRE ?\n"},
        DamageCase{"LoneExtendedPrefix", table({0x5b}), AcpiTableStatus::READ, ""}));

TEST(RegionCapacity, RegionsPastItAreNoted)
{
    Bytes aml;
    // The <= makes one region more than fits. All bear the same name, so the full count below also
    // shows that regions of equal path are not merged.
    for (std::size_t i = 0; i <= ACPI_MAX_REGIONS; ++i) {
        const Bytes r = io_region("HWRE", 0x10, 1);
        aml.insert(aml.end(), r.begin(), r.end());
    }
    const Bytes t = table(aml);
    const auto ns = std::make_unique<AcpiNamespace>();
    acpi_scan_table(t.data(), t.size(), ns.get());
    EXPECT_EQ(ns->region_count, ACPI_MAX_REGIONS);
    // The flag is how a caller can tell a full list from one that lost regions.
    EXPECT_TRUE(ns->regions_overflowed);
}

TEST(PathText, AsTheKernelPrintsIt)
{
    AcpiPath p;
    char out[ACPI_PATH_TEXT_SIZE];
    acpi_path_text(p, out, sizeof out);
    // A path as first constructed is the root, printed as a lone backslash.
    EXPECT_STREQ(out, "\\");
    p.depth = 3;
    // Segments are four bytes without a terminator. Trailing underscores are dropped in print, but
    // the first character always stays: "S08_" gives "S08" and "____" gives "_".
    std::memcpy(p.segment[0], "_SB_", 4);
    std::memcpy(p.segment[1], "S08_", 4);
    std::memcpy(p.segment[2], "____", 4);
    acpi_path_text(p, out, sizeof out);
    EXPECT_STREQ(out, "\\_SB.S08._");
    // Room for five characters and the NUL: the text is cut there, even right after a dot, and
    // still terminated.
    char small[6];
    acpi_path_text(p, small, sizeof small);
    EXPECT_STREQ(small, "\\_SB.");
}
} // namespace
