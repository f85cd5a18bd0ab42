// SPDX-License-Identifier: GPL-2.0-or-later
// The shipped w83627hf-monitor beside firmware that reads the chip itself:
// under the port harness, shown ACPI tables compiled from
// tests/fixtures/acpi (--acpi-tables) and a kernel command line
// (--cmdline), it leaves the chip alone, with not one port access, where a
// SystemIO region covers 0x295-0x296 and the kernel's default holds; it
// warns and reads under acpi_enforce_resources=lax or =no; and a table it
// cannot read stops it as surely as a region.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/traced_programs.h"
#include "tests/support/user_switch.h"

namespace {
const std::string REAL = REAL_PROGRAM;
const std::string ACPI = std::string(TESTS_DIR) + "/fixtures/acpi/";
const std::string EXPECTED = std::string(TESTS_DIR) + "/expected/";
constexpr uid_t USER = 1000;
const char TABLES[] = "/sys/firmware/acpi/tables";
// The only range listed over the ports is a plain pnp one. NeighboursOnly expects a full report
// beside this same listing, so a refusal in these tests comes from the tables and not from a
// driver's claim.
const char QUIET_IOPORTS[] = "0000-0cf7 : PCI Bus 0000:00\n  0290-0297 : pnp 00:08\n";
// Carries no acpi_enforce_resources setting, so the kernel's default holds.
const char BOOTED_PLAIN[] = "BOOT_IMAGE=/boot/vmlinuz root=/dev/sda1 ro quiet\n";

std::string left_alone(const std::string &path, const std::string &range)
{
    // Compared with the whole of stderr, so a change to the program's wording, its spacing or the
    // final newline has to be made here as well.
    return "w83627hf-monitor: ports 0x295-0x296 are read by the firmware (ACPI region " + path + " at " + range +
           "); the chip is left alone: read the firmware's values with 'sensors' or in /sys/class/thermal, or boot "
           "with acpi_enforce_resources=lax to read it at your own risk\n";
}

std::string read_beside(const std::string &path, const std::string &range, const std::string &setting)
{
    // The setting is quoted back as the command line gave it, "lax" or "no"; the report follows on
    // stdout.
    return "w83627hf-monitor: warning: ports 0x295-0x296 are also read by the firmware (ACPI region " + path +
           " at " + range + "); reading them as acpi_enforce_resources=" + setting + " allows, at your own risk\n";
}

std::string unreadable(const std::string &name, const std::string &reason)
{
    // The reason is the strerror text or the program's own words. The advice about root and setcap
    // is fixed here, which is why the case with too many Names, whose message ends without it,
    // spells out its own text.
    return "w83627hf-monitor: cannot read the firmware's table /sys/firmware/acpi/tables/" + name + " (" + reason +
           "), so a firmware region over the ports cannot be seen; no readings taken: run it as root, or install "
           "it with 'setcap cap_sys_rawio,cap_dac_read_search+ep'\n";
}

// A table of the directory shown: NAME (DSDT, SSDT2, dynamic/SSDT3) and the
// fixture it holds, or its bytes; neither makes it a directory, which
// opens and cannot be read (EISDIR), for any user.
struct Table {
    // The bytes default to empty so that most cases can give just a name and a fixture.
    Table(std::string n, std::string f, std::string b = "")
        : name(std::move(n)), fixture(std::move(f)), bytes(std::move(b))
    {
    }
    std::string name;
    std::string fixture;
    std::string bytes;
};

// A DSDT of `names` integer Names (N000, N001...) and then
// OperationRegion (HWRE, SystemIO, BASE, 2) with Name (BASE, 0x0295).
std::string many_names(unsigned names)
{
    // Each Name takes six bytes: 0x08 (NameOp), four characters of name, and 0x01 (the constant
    // One). The mask keeps the number to three hex digits, so names stay four characters long and
    // differ from each other up to 4096 of them.
    std::string aml;
    char name[16];
    for (unsigned i = 0; i < names; ++i) {
        std::snprintf(name, sizeof name, "N%03X", i & 0xfff);
        aml += std::string("\x08") + name + "\x01";
    }
    // In AML, 0x0b introduces a little-endian word (0x95 0x02 is 0x0295), 0x5b 0x80 is
    // OperationRegion, the 0x01 after HWRE is SystemIO, and 0x0a introduces a byte. The literal is
    // split because a hex escape takes in every hex digit that follows: "\x08BASE" in one piece
    // would read the B and A as part of the number. BASE comes after all the filler Names, so it
    // is the one left without room when they fill the program's store.
    static const char REGION[] = "\x08"
                                 "BASE\x0b\x95\x02"
                                 "\x5b\x80"
                                 "HWRE\x01"
                                 "BASE\x0a\x02";
    // The size less one leaves out the literal's closing NUL, which would otherwise become a byte
    // of AML.
    aml.append(REGION, sizeof REGION - 1);
    // An ACPI table header is 36 bytes: the signature at 0, the length at 4, the revision at 8.
    // The other fields, the checksum among them, stay zero.
    std::string table(36, '\0');
    table.replace(0, 4, "DSDT");
    const std::size_t length = table.size() + aml.size();
    // The length counts the header too and is stored low byte first. With 2048 names it is 36 +
    // 2048 * 6 + 21 = 12345, or 0x3039, stored as 39 30 00 00.
    for (int i = 0; i < 4; ++i)
        table[4 + static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
    table[8] = 2;
    return table + aml;
}

// One machine as the program sees it and what it must do there. A non-empty refusal decides that
// the chip is to be left alone, and the warning is then not looked at; with both empty, the report
// must come with nothing on stderr.
struct FirmwareCase {
    const char *name;
    std::vector<Table> tables;
    std::string cmdline;
    std::string refusal; // the whole stderr when the chip is left alone; empty: the report
    std::string warning; // stderr ahead of the report
};
PRINT_CASE_BY_NAME(FirmwareCase)

class Firmware : public TempDirTest {
protected:
    struct Traced {
        ProgramRun run;
        std::string trace, log;
    };

    // The real program under the harness, shown `tables` (or no
    // directory at all: "none") and `cmdline`.
    Traced traced(const std::string &program, const std::string &tables, const std::string &cmdline,
                  const std::vector<std::string> &options = {})
    {
        // Everything the run reads or writes lies in the test's own directory; a second call in
        // the same test writes the same paths again.
        const std::string trace = dir + "/trace", log = dir + "/log";
        write_file(dir + "/ioports", QUIET_IOPORTS);
        write_file(dir + "/cmdline", cmdline);
        std::vector<std::string> argv = {"--log",     log,    "--ioports",    dir + "/ioports",
                                         "--cmdline", dir + "/cmdline", "--acpi-tables", tables};
        // Extra options go in ahead of the program's path, which ends the harness's command line.
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(program);
        RunOptions run{argv, {"W83627HF_SIM_TRACE=" + trace, UNDER_PTRACE_ASAN_OPTIONS}};
        run.own_network = true;
        // The trace and the log are read only once run_program has returned with the exit status,
        // so both belong to a finished run.
        Traced t{run_program(HARNESS_PATH, run), "", ""};
        t.trace = read_file(trace);
        t.log = read_file(log);
        return t;
    }

    std::string table_dir(const std::vector<Table> &tables)
    {
        // The name is fixed and mkdir fails on a directory that exists, so a test can call this
        // once; a test with several runs shares the one result.
        std::string at = dir + "/tables";
        EXPECT_EQ(mkdir(at.c_str(), 0755), 0);
        // Made for every case, so that a name such as "dynamic/SSDT12" has a parent to be written
        // into.
        EXPECT_EQ(mkdir((at + "/dynamic").c_str(), 0755), 0);
        // Bytes win over a fixture. An entry with neither becomes a directory, since taking away
        // read permission would not stop root, who runs these tests.
        for (const Table &t : tables) {
            const std::string path = at + "/" + t.name;
            if (!t.bytes.empty())
                write_file(path, t.bytes);
            else if (t.fixture.empty())
                EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
            else
                write_file(path, read_file(ACPI + t.fixture));
        }
        return at;
    }

    // Why this run cannot show the program tables of its own, or "".
    static std::string cannot_show_tables()
    {
        if (geteuid() != 0)
            return "needs root: the tables and /proc/cmdline are bound over in a private mount namespace";
        // A bind mount needs an existing target, so a machine without this directory cannot be
        // shown another in its place.
        if (access(TABLES, F_OK) != 0)
            return std::string("no ") + TABLES + " to bind the tables over here";
        return "";
    }

    void expect_left_alone(const Traced &t, const std::string &err)
    {
        EXPECT_EQ(t.run.err, err);
        EXPECT_EQ(t.run.out, "");
        EXPECT_EQ(t.run.status, 1) << t.log;
        EXPECT_EQ(t.trace, "") << "a port was touched";
        // The log backs up the empty trace from both sides: it has no first port access, yet it
        // does have a first write, which shows that the harness was following the program when it
        // printed its refusal.
        EXPECT_EQ(t.log.find("privileges at first port access"), std::string::npos) << t.log;
        EXPECT_NE(t.log.find("privileges at first write"), std::string::npos) << t.log;
    }

    void expect_report(const Traced &t, const std::string &err)
    {
        EXPECT_EQ(t.run.err, err);
        EXPECT_EQ(t.run.out, read_file(EXPECTED + "sample-report.txt"));
        EXPECT_EQ(t.run.status, 0) << t.log;
        // The same expected files serve the simulated program's sample board test, so the real
        // program under the harness must make the same accesses in the same order and print the
        // same report.
        EXPECT_EQ(t.trace, read_file(EXPECTED + "sample-trace.txt"));
    }
};

class FirmwareTables : public Firmware, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareTables, AsTheKernelWouldForItsDriver)
{
    if (const std::string why = cannot_show_tables(); !why.empty())
        GTEST_SKIP() << why;
    // The tables are laid out before the run, and the case's refusal picks which of the two full
    // checks applies.
    const FirmwareCase &c = GetParam();
    const Traced t = traced(REAL, table_dir(c.tables), c.cmdline);
    if (c.refusal.empty())
        expect_report(t, c.warning);
    else
        expect_left_alone(t, c.refusal);
}

const std::string HWRE = "\\_SB.PCI0.S08.HWRE";

// The cases vary where the region is (DSDT, SSDT, dynamic SSDT, inside a method), how its base is
// given, and how far it reaches: 0x290-0x295 touches just the address port and 0x296-0x296 just
// the data port, and either is enough to refuse. Tables under other names hold a covering region
// and must be ignored. The last acpi_enforce_resources wins, and lax does not excuse an unreadable
// table. With BASE counted, many_names(2047) makes 2048 Names, which fit, and many_names(2048)
// makes one too many.
INSTANTIATE_TEST_SUITE_P(
    Tables, FirmwareTables,
    ::testing::Values(
        FirmwareCase{"RegionInTheDsdt", {{"DSDT", "award-dsdt.aml"}}, BOOTED_PLAIN, left_alone(HWRE, "0x295-0x296"), ""},
        FirmwareCase{"RegionInAnSsdtMethod",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"SSDT1", "sen1-ssdt.aml"}},
                     BOOTED_PLAIN,
                     left_alone("\\_SB.LPCB.RTMP.SEN1", "0x295-0x296"),
                     ""},
        FirmwareCase{"RegionInADynamicSsdt",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"dynamic/SSDT12", "sen1-ssdt.aml"}},
                     BOOTED_PLAIN,
                     left_alone("\\_SB.LPCB.RTMP.SEN1", "0x295-0x296"),
                     ""},
        FirmwareCase{"AsusBaseInAName", {{"DSDT", "asus-dsdt.aml"}}, "", left_alone("\\_SB.PCI0.SBRG.SIOR.HWRE",
                                                                                    "0x290-0x299"), ""},
        FirmwareCase{"BaseInTheDsdtsName",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"SSDT1", "asus-dsdt.aml"}, {"SSDT2", "iohw-ssdt.aml"}},
                     "",
                     left_alone("\\_SB.PCI0.SBRG.SIOR.HWRE", "0x290-0x299"),
                     ""},
        FirmwareCase{"NeighboursOnly", {{"DSDT", "neighbours-dsdt.aml"}}, BOOTED_PLAIN, "", ""},
        FirmwareCase{"EndsOnTheAddressPort",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"SSDT1", "address-port-ssdt.aml"}},
                     BOOTED_PLAIN,
                     left_alone("\\_SB.HBAS", "0x290-0x295"),
                     ""},
        FirmwareCase{"OnTheDataPortAlone",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"SSDT1", "data-port-ssdt.aml"}},
                     BOOTED_PLAIN,
                     left_alone("\\_SB.HDAT", "0x296-0x296"),
                     ""},
        FirmwareCase{"TablesNamedOtherwiseLeftOut",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"SSDT", "award-dsdt.aml"}, {"SSDTX", "award-dsdt.aml"},
                      {"dynamic/DSDT", "award-dsdt.aml"}, {"FACP", "award-dsdt.aml"}},
                     "",
                     "",
                     ""},
        FirmwareCase{"Lax", {{"DSDT", "award-dsdt.aml"}}, "ro acpi_enforce_resources=lax quiet\n", "",
                     read_beside(HWRE, "0x295-0x296", "lax")},
        FirmwareCase{"No", {{"DSDT", "award-dsdt.aml"}}, "acpi_enforce_resources=no\n", "",
                     read_beside(HWRE, "0x295-0x296", "no")},
        FirmwareCase{"StrictAfterLax", {{"DSDT", "award-dsdt.aml"}},
                     "acpi_enforce_resources=lax acpi_enforce_resources=strict\n", left_alone(HWRE, "0x295-0x296"),
                     ""},
        FirmwareCase{"TableThatCannotBeRead",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"SSDT2", ""}},
                     "acpi_enforce_resources=lax\n",
                     unreadable("SSDT2", "Is a directory"),
                     ""},
        FirmwareCase{"DynamicTableThatCannotBeRead",
                     {{"DSDT", "neighbours-dsdt.aml"}, {"dynamic/SSDT3", ""}},
                     "",
                     unreadable("dynamic/SSDT3", "Is a directory"),
                     ""},
        // the Name a region is at among more than there is room for
        FirmwareCase{"RegionAtANameBeyondTheRoom", {{"DSDT", "", many_names(2048)}}, "",
                     "w83627hf-monitor: cannot read the firmware's table /sys/firmware/acpi/tables/DSDT (more integer "
                     "Names than this program can keep), so a firmware region over the ports cannot be seen; no "
                     "readings taken\n",
                     ""},
        FirmwareCase{"RegionAtANameWithinTheRoom", {{"DSDT", "", many_names(2047)}}, "",
                     left_alone("\\HWRE", "0x295-0x296"), ""},
        // a script's bytes: its header's length is far past its end
        FirmwareCase{"DamagedTable", {{"DSDT", "regenerate"}}, "", unreadable("DSDT", "shorter than its header says"),
                     ""}),
    [](const auto &p) { return std::string(p.param.name); });

// A machine without ACPI: no tables directory at all, nothing to check.
TEST_F(Firmware, NoTablesDirectory)
{
    // Only root is asked for, not cannot_show_tables(), because this test needs no tables
    // directory on the machine.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: /proc/cmdline is bound over in a private mount namespace";
    // Even strict enforcement must give the plain report here, as there is no region to enforce.
    expect_report(traced(REAL, "none", "acpi_enforce_resources=strict\n"), "");
}

// setcap cap_sys_rawio+ep, and the package's with cap_dac_read_search.
bool set_capabilities(const std::string &path, bool tables)
{
    vfs_cap_data caps{};
    caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    // Both capabilities are numbered below 32 and so fit the first word: 1 << 17 is 0x20000, and
    // with 1 << 2 added 0x20004. The effective flag above is the "e" of "+ep": it makes the
    // permitted set effective as soon as the program starts.
    caps.data[0].permitted = 1U << CAP_SYS_RAWIO | (tables ? 1U << CAP_DAC_READ_SEARCH : 0U);
    // On failure errno is left for the caller, which puts it in its skip message.
    return setxattr(path.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0) == 0;
}

// The tables as the kernel keeps them (0400, root's), and an installed
// copy started by a user: CAP_SYS_RAWIO alone cannot see them, and the
// package's CAP_DAC_READ_SEARCH can, before it is given up with the rest.
TEST_F(Firmware, InstalledCopyNeedsToReadTheTables)
{
    if (const std::string why = cannot_show_tables(); !why.empty())
        GTEST_SKIP() << why;
    if (const std::string why = cannot_become(USER); !why.empty())
        GTEST_SKIP() << "needs root that can become uid " << USER << ": " << why;
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's runtime takes no settings in a setcap start, and its leak checker cannot run "
                    "under ptrace";
#endif
    const std::string tables = table_dir({{"DSDT", "award-dsdt.aml"}});
    ASSERT_EQ(chmod((tables + "/DSDT").c_str(), 0400), 0);
    // The user has to pass through this directory to start the copy.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string copy = dir + "/w83627hf-monitor";
    for (const bool package : {false, true}) {
        // The copy is written again in each round and its capabilities set last, because Linux
        // drops a file's capabilities when its contents are written.
        write_file(copy, read_file(REAL));
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
        if (!set_capabilities(copy, package))
            GTEST_SKIP() << "this file system takes no file capabilities: " << std::strerror(errno);
        const Traced t = traced(copy, tables, BOOTED_PLAIN, {"--user", std::to_string(USER)});
        // Both rounds end in a refusal, but for different reasons: without CAP_DAC_READ_SEARCH the
        // 0400 table itself cannot be opened, and with it the region inside is found.
        expect_left_alone(t, package ? left_alone(HWRE, "0x295-0x296") : unreadable("DSDT", "Permission denied"));
        for (const char *when : {"privileges at first write: ", "privileges at exit: "}) {
            const std::size_t at = t.log.find(when);
            ASSERT_NE(at, std::string::npos) << when << t.log;
            // Cuts out the one log line, from the marker to its newline, so that the sets checked
            // below belong to this moment and not to a later one.
            const std::string state = t.log.substr(at, t.log.find('\n', at) - at);
            for (const char *set : {"capinh", "capprm", "capeff", "capamb"})
                EXPECT_NE(state.find(std::string(set) + " 0000000000000000"), std::string::npos) << state;
        }
    }
}
} // namespace
