// SPDX-License-Identifier: GPL-2.0-or-later
#include "package_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/stages/kernel/stage_test_files.h"

namespace {

// Checks the package text readers against captured files from the fixtures directory and against
// short texts written in place. The captured files show that real tool output is understood; the
// short ones each bend one detail, so that a failure points at one rule. Expected values are whole
// strings or lists, which pins the wording of the problems and the order of the results too.
std::string fixture(const std::string &name) { return whole_file(std::string(TESTS_DIR) + "/fixtures/packages/" + name); }

TEST(ControlField, FieldsOfACapturedDscAndChanges) {
  const std::string dsc = fixture("source.dsc");
  // Stops here on an empty fixture, as every expectation on its fields below depends on its text.
  ASSERT_FALSE(dsc.empty());
  EXPECT_EQ(control_field(dsc, "Format"), "3.0 (native)");
  EXPECT_EQ(control_field(dsc, "format"), "3.0 (native)");  // names without case
  // A field that is not there must give nothing at all, which differs from a field with an empty
  // value.
  EXPECT_EQ(control_field(dsc, "Vcs-Git"), std::nullopt);
  // A field whose value only starts a name is not that field.
  EXPECT_EQ(control_field("Formats: x\n", "Format"), std::nullopt);
  // The first paragraph only, and continuation lines kept.
  EXPECT_EQ(control_field("A: 1\n more\n\tand\nB: 2\n\nC: 3\n", "A"), "1\nmore\nand");
  // C does exist, but past the blank line that ends the first paragraph.
  EXPECT_EQ(control_field("A: 1\n\nC: 3\n", "C"), std::nullopt);

  // The names are expected in the order in which the Files field lists them.
  EXPECT_EQ(changes_files(fixture("amd64.changes")),
            (std::vector<std::string>{"w83627hf-monitor_0.06.dsc", "w83627hf-monitor_0.06.tar.xz",
                                      "w83627hf-monitor-dbgsym_0.06_amd64.deb",
                                      "w83627hf-monitor_0.06_amd64.buildinfo", "w83627hf-monitor_0.06_amd64.deb"}));
  // Checksums-Sha256's lines have three words: they are not the Files.
  EXPECT_TRUE(changes_files("Checksums-Sha256:\n abc 1 a.dsc\n").empty());
}

TEST(BuildOutputs, ThePresetsBuildsAndDpkgBuildpackagesOwn) {
  // The entries up to debian/rules are near misses: build.md and build-notes are files, and
  // tests/build/ is not directly below the top directory. The six after them are the outputs.
  const std::string listing =
      "w83627hf-monitor/\n"
      "w83627hf-monitor/build.md\n"
      "w83627hf-monitor/build-notes\n"
      "w83627hf-monitor/tests/build/\n"
      "w83627hf-monitor/debian/rules\n"
      "w83627hf-monitor/build/\n"
      "w83627hf-monitor/build-i686/CMakeCache.txt\n"
      "w83627hf-monitor/obj-x86_64-linux-gnu/\n"
      "w83627hf-monitor/debian/tmp/usr/\n"
      "w83627hf-monitor/debian/.debhelper/\n"
      "w83627hf-monitor/debian/w83627hf-monitor/DEBIAN/\n";
  // Paths come back whole, top directory included, and in the listing's order.
  EXPECT_EQ(build_outputs(listing),
            (std::vector<std::string>{"w83627hf-monitor/build/", "w83627hf-monitor/build-i686/CMakeCache.txt",
                                      "w83627hf-monitor/obj-x86_64-linux-gnu/", "w83627hf-monitor/debian/tmp/usr/",
                                      "w83627hf-monitor/debian/.debhelper/",
                                      "w83627hf-monitor/debian/w83627hf-monitor/DEBIAN/"}));
}

TEST(Depends, LibcOfTheBoardAndLibcap2Bin) {
  EXPECT_EQ(depends_problem("libc6 (>= 2.34), libcap2-bin"), "");
  // The order of the items and the version asked for make no difference.
  EXPECT_EQ(depends_problem("libcap2-bin, libc6 (>= 2.36)"), "");
  struct Case {
    const char *depends, *problem;
  };
  // Each case has one flaw, except the empty field, which shows two problems joined by "; ". A
  // version on libcap2-bin counts as a flaw, since that item is compared whole.
  const Case cases[] = {
      {"libcap2-bin", "no libc6 (>= ...)"},
      {"libc6, libcap2-bin", "no libc6 (>= ...)"},  // unversioned
      {"libc6 (>= 2.34)", "no libcap2-bin"},
      {"libc6 (>= 2.34), libcap2-bin (>= 1:2.66)", "no libcap2-bin"},
      {"libc6 (>= 2.34), libcap2-bin, libc6-i386 (>= 2.34)", "libc6-i386"},
      {"lib32gcc-s1, libc6 (>= 2.34), libcap2-bin", "lib32*"},
      {"", "no libc6 (>= ...); no libcap2-bin"},
  };
  for (const Case &c : cases) {
    // Names the Depends text in a failure, as all cases share one expectation.
    SCOPED_TRACE(c.depends);
    EXPECT_EQ(depends_problem(c.depends), c.problem);
  }
}

TEST(Contents, TheCapturedPackageAndWhatWouldBeWrong) {
  const std::string listing = fixture("amd64.contents");
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(contents_problem(listing), "");
  const std::string program = "-rwxr-xr-x root/root     18592 2026-12-22 18:00 ./usr/bin/w83627hf-monitor\n";
  std::string setuid = listing;
  // The line must stand in the fixture exactly as written above, size and time included: find
  // would otherwise give npos, and replace would throw.
  setuid.replace(setuid.find(program), program.size(),
                 "-rwsr-xr-x root/root     18592 2026-12-22 18:00 ./usr/bin/w83627hf-monitor\n");
  // Only the mode differs, x against s, yet the entry is compared as one string, so both sides of
  // the difference are reported.
  EXPECT_EQ(contents_problem(setuid), "missing: -rwxr-xr-x root/root ./usr/bin/w83627hf-monitor\n"
                                      "unexpected: -rwsr-xr-x root/root ./usr/bin/w83627hf-monitor\n");
  // The link's arrow and target are words after the path, and they stay in the reported entry.
  EXPECT_EQ(contents_problem(listing + "lrwxrwxrwx root/root 0 2026-12-22 18:00 ./usr/bin/w -> w83627hf-monitor\n"),
            "unexpected: lrwxrwxrwx root/root ./usr/bin/w -> w83627hf-monitor\n");
  // An empty listing is not taken for a good one: each expected file is missing, in the order of
  // the expected list.
  EXPECT_EQ(contents_problem(""), "missing: -rwxr-xr-x root/root ./usr/bin/w83627hf-monitor\n"
                                  "missing: -rw-r--r-- root/root ./usr/share/doc/w83627hf-monitor/changelog.gz\n"
                                  "missing: -rw-r--r-- root/root ./usr/share/doc/w83627hf-monitor/copyright\n"
                                  "missing: -rw-r--r-- root/root ./usr/share/man/man1/w83627hf-monitor.1.gz\n");
}

TEST(Copyright, MachineReadableOnItsFirstLine) {
  const std::string format = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/";
  EXPECT_TRUE(machine_readable_copyright(format + "\nUpstream-Name: w83627hf-monitor\n"));
  // The right line in second place does not count.
  EXPECT_FALSE(machine_readable_copyright("Upstream-Name: w83627hf-monitor\n" + format + "\n"));
  // The comparison is exact, so http in place of https is refused.
  EXPECT_FALSE(machine_readable_copyright("Format: http://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_FALSE(machine_readable_copyright(""));
}

}  // namespace
