// SPDX-License-Identifier: GPL-2.0-or-later
#include "installed_root.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/stages/kernel/stage_test_files.h"

namespace {

// Feeds the output checks with captured fixtures and hand-written variants, and compares each
// verdict with the one expected. The fixtures show what the real tools print; the variants cover
// older output forms, wrong results and error messages. Tests that use a fixture first assert that
// it is not empty, because a file that cannot be read comes back as an empty string. The tests
// share just this program path and the fixture reader, so their order does not matter.
const std::string kProgram = "/usr/bin/w83627hf-monitor";

// The directory comes from the TESTS_DIR macro, which the build must define as a string.
std::string fixture(const std::string &name) {
  return whole_file(std::string(TESTS_DIR) + "/fixtures/packages/installed-root/" + name);
}

// One captured mode is judged under all three kinds, since the same "755 root root" is right for a
// plain install and wrong for the other two.
TEST(InstalledRoot, ModeForEachKind) {
  const std::string plain = fixture("plain.mode");  // stat -c '%a %U %G' of a 0755 file
  ASSERT_FALSE(plain.empty());
  struct Case {
    std::string stat;
    InstallKind kind;
    bool ok;
    const char *why;
  };
  // The hand-written modes end in a newline as stat's output does; without it the exact comparison
  // would refuse the good ones as well.
  const Case cases[] = {
      {plain, InstallKind::kPlain, true, "the plain install"},
      {plain, InstallKind::kNoCaps, false, "no setuid fallback where it was needed"},
      {"4755 root root\n", InstallKind::kNoCaps, true, "the setuid fallback"},
      {"4755 root root\n", InstallKind::kPlain, false, "setuid although setcap works"},
      {"750 root staff\n", InstallKind::kStatOverride, true, "the administrator's override kept"},
      {plain, InstallKind::kStatOverride, false, "the override undone by the package"},
      {"755 root staff\n", InstallKind::kPlain, false, "the wrong group"},
      {"stat: cannot statx '/usr/bin/w83627hf-monitor': No such file or directory\n", InstallKind::kPlain, false,
       "no program"},
      {"", InstallKind::kPlain, false, "nothing read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(mode_as_expected(c.stat, c.kind), c.ok);
  }
  EXPECT_EQ(expected_mode(InstallKind::kNoCaps), "4755 root root");
  EXPECT_EQ(install_kind("statoverride"), std::optional<InstallKind>(InstallKind::kStatOverride));
  // Kind names are case-sensitive, and an unknown one gives no value rather than a default.
  EXPECT_FALSE(install_kind("Plain").has_value());
}

// Covers both forms of getcap's output, then departs from the right answer by one thing at a time:
// a capability, a flag, the file or the kind of install.
TEST(InstalledRoot, FileCapabilities) {
  const std::string plain = fixture("plain.caps");  // getcap after setcap cap_dac_read_search,cap_sys_rawio+ep
  ASSERT_FALSE(plain.empty());
  struct Case {
    std::string getcap;
    InstallKind kind;
    bool ok;
    const char *why;
  };
  // Where several clauses follow each other they are applied in order: "=ep" and then
  // "cap_sys_rawio-e" leaves that name with p alone, which is not the expected pair. A flag letter
  // outside e, i and p, as in "=xp", stops the parse altogether.
  const Case cases[] = {
      {plain, InstallKind::kPlain, true, "getcap as libcap 2.66 prints it"},
      {kProgram + " = cap_dac_read_search,cap_sys_rawio+ep\n", InstallKind::kPlain, true, "the older form"},
      {kProgram + " cap_sys_rawio,cap_dac_read_search=ep\n", InstallKind::kPlain, true, "the other order"},
      {kProgram + " cap_sys_rawio=ep\n", InstallKind::kPlain, false, "no CAP_DAC_READ_SEARCH: the tables unread"},
      {kProgram + " cap_dac_read_search,cap_sys_rawio=eip\n", InstallKind::kPlain, false, "inheritable too"},
      {kProgram + " cap_dac_read_search,cap_sys_rawio=p\n", InstallKind::kPlain, false,
       "not effective: the program would need to raise them"},
      {kProgram + " cap_dac_read_search,cap_sys_rawio,cap_net_raw=ep\n", InstallKind::kPlain, false,
       "a capability more"},
      {kProgram + " cap_dac_read_search,cap_sys_rawio=ep cap_sys_rawio-e\n", InstallKind::kPlain, false,
       "effective taken away again"},
      {kProgram + " cap_sys_admin=ep\n", InstallKind::kPlain, false, "another capability"},
      {"/usr/bin/other cap_sys_rawio=ep\n", InstallKind::kPlain, false, "another file"},
      {kProgram + " cap_sys_rawio=xp\n", InstallKind::kPlain, false, "garbled"},
      {"", InstallKind::kPlain, false, "none set"},
      {"", InstallKind::kNoCaps, true, "none on the ramfs"},
      {plain, InstallKind::kNoCaps, false, "capabilities beside the setuid bit"},
      {"\n", InstallKind::kStatOverride, true, "none under the override"},
      {plain, InstallKind::kStatOverride, false, "set in spite of the override"},
  };
  // The trace carries the reason text, so a failure names its case and the remaining ones still
  // run.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(caps_as_expected(c.getcap, kProgram, c.kind), c.ok);
  }
  // Ties the text the stage expects to what getcap really printed, byte for byte, where the check
  // above would also accept another order of names.
  EXPECT_EQ(expected_caps(kProgram, InstallKind::kPlain) + "\n", plain);
  EXPECT_EQ(expected_caps(kProgram, InstallKind::kNoCaps), "");
}

TEST(InstalledRoot, SetcapOnAFileSystemWithoutAttributes) {
  const std::string ramfs = fixture("nocaps.caps-probe.log");  // setcap on a ramfs file
  ASSERT_FALSE(ramfs.empty());
  EXPECT_TRUE(setcap_refused(ramfs));
  // The older wording, with a backquote and the reason in parentheses.
  EXPECT_TRUE(setcap_refused("Failed to set capabilities on file `/usr/bin/.probe' (Operation not supported)\n"));
  EXPECT_FALSE(setcap_refused(""));  // setcap worked: the fallback is not tested
  // The right prefix with another reason: a lack of permission says nothing about what the file
  // system supports.
  EXPECT_FALSE(setcap_refused("Failed to set capabilities on file '/usr/bin/.probe': Operation not permitted\n"));
  EXPECT_FALSE(setcap_refused("setcap: not found\n"));
}

// Two steps, as the functions are meant to be used: find the library's path in ldd's output, then
// judge which package owns it.
TEST(InstalledRoot, TheI386CLibrary) {
  const std::string ldd = fixture("i386.ldd");  // ldd of a small i386 program
  ASSERT_FALSE(ldd.empty());
  EXPECT_EQ(ldd_libc(ldd), "/lib/i386-linux-gnu/libc.so.6");
  EXPECT_EQ(ldd_libc("\tnot a dynamic executable\n"), "");
  // The name and the arrow are there, but the third word is "not", which does not start with a
  // slash.
  EXPECT_EQ(ldd_libc("\tlibc.so.6 => not found\n"), "");
  // A longer library name must not pass for libc.so.6, although it starts the same.
  EXPECT_EQ(ldd_libc("\tlibc.so.6.1 => /lib/libc.so.6.1 (0x1000)\n"), "");

  const std::string owner = fixture("i386.libc-package");  // dpkg -S of that library
  const std::string with32 = fixture("host.libc6-i386");   // this machine has libc6-i386
  ASSERT_FALSE(owner.empty());
  ASSERT_FALSE(with32.empty());
  const std::string none = "dpkg-query: no packages found matching libc6-i386\n";
  EXPECT_TRUE(i386_libc(owner, none));
  // The owner is right here, so the installed compatibility package alone turns the answer.
  EXPECT_FALSE(i386_libc(owner, with32));
  EXPECT_FALSE(i386_libc("libc6-i386: /lib32/libc.so.6\n", none));
  // The right package for the wrong architecture: the prefix takes in ":i386:", so the name libc6
  // is not enough.
  EXPECT_FALSE(i386_libc("libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6\n", none));
  EXPECT_FALSE(i386_libc("dpkg-query: no path found matching pattern /lib/libc.so.6\n", none));
  // With no owner named there is nothing to confirm the library, so the answer is no.
  EXPECT_FALSE(i386_libc("", none));
}

TEST(InstalledRoot, WhatDpkgKnowsAfterThePurge) {
  const std::string gone = fixture("purged.status-after");  // dpkg-query of an unknown package
  ASSERT_FALSE(gone.empty());
  EXPECT_TRUE(purged(gone));
  // Dpkg may still know the name after a purge; the state word "not-installed" counts as gone as
  // well.
  EXPECT_TRUE(purged("unknown ok not-installed\n"));
  EXPECT_FALSE(purged("install ok installed\n"));
  // This is the state after a removal that keeps the configuration files, which a purge must not
  // leave behind.
  EXPECT_FALSE(purged("deinstall ok config-files\n"));
  EXPECT_FALSE(purged("purge ok half-installed\n"));
}

// The accepted output has two PASS lines and only the second carries the capability text, so the
// check must look past the first.
TEST(InstalledRoot, AutopkgtestSawTheFileCapability) {
  EXPECT_TRUE(installed_with_caps("PASS dpkg: install ok installed (amd64)\n"
                                  "PASS /usr/bin/w83627hf-monitor is mode 755 root:root with exactly CAP_SYS_RAWIO and "
                                  "CAP_DAC_READ_SEARCH\n"));
  EXPECT_FALSE(installed_with_caps("PASS /usr/bin/w83627hf-monitor is setuid root, without file capabilities (the fallback)\n"));
  // The same sentence as the accepted one but for the first word, so the ending alone is not
  // enough.
  EXPECT_FALSE(installed_with_caps("FAIL /usr/bin/w83627hf-monitor is mode 755 root:root with exactly CAP_SYS_RAWIO and "
                                   "CAP_DAC_READ_SEARCH\n"));
  EXPECT_FALSE(installed_with_caps("PASS /usr/bin/w83627hf-monitor is mode 755 root:root with exactly CAP_SYS_RAWIO\n"));
  // Differs from the accepted ending in the second capability's name only.
  EXPECT_FALSE(installed_with_caps("PASS ... with exactly CAP_SYS_RAWIO and CAP_SYS_ADMIN\n"));
  EXPECT_FALSE(installed_with_caps(""));
}

// The warning goes and the tag line stays unchanged, prefix and all.
TEST(InstalledRoot, LintianLessItsRootWarning) {
  EXPECT_EQ(lintian_said("running with root privileges is not recommended!\n"
                         "I: w83627hf-monitor: hardening-no-fortify-functions [usr/bin/w83627hf-monitor]\n"),
            std::vector<std::string>{"I: w83627hf-monitor: hardening-no-fortify-functions [usr/bin/w83627hf-monitor]"});
  EXPECT_TRUE(lintian_said("running with root privileges is not recommended!\n").empty());
  // A line that merely contains the warning is kept, because the whole line has to match.
  EXPECT_EQ(lintian_said("N: running with root privileges is not recommended!\n").size(), 1u);
}

}  // namespace
