// SPDX-License-Identifier: GPL-2.0-or-later
#include "stage_logs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/stages/kernel/stage_test_files.h"

namespace {

// Checks the log readers in two ways: on captured logs of ctest and piuparts, and on short logs
// written in place for the cases those do not show. The tables give each case a reason, which is
// traced so that a failure names it. Much of the weight is on what must not match: marks in the
// wrong place, a pass line with a failing status, or a complaint that goes beyond the one hello
// gives as well.
std::string fixture(const std::string &name) { return whole_file(std::string(TESTS_DIR) + "/fixtures/packages/" + name); }

TEST(CtestSummary, TheClosingLineAndTheSkippedTests) {
  const std::string log = fixture("ctest-build.log");
  ASSERT_FALSE(log.empty());
  const std::optional<CtestSummary> summary = ctest_summary(log);
  // Stops the test when no closing line was found, before the fields are looked at.
  ASSERT_TRUE(summary.has_value());
  const CtestSummary got = summary.value_or(CtestSummary{});
  EXPECT_EQ(got.line, "100% tests passed, 0 tests failed out of 483");
  EXPECT_TRUE(got.all_passed);
  // The two ***Skipped lines; the "[  SKIPPED ]" and "(Skipped)" ones are
  // the same tests told again.
  EXPECT_EQ(got.skipped, 2u);

  // found and all_passed are separate, since a run with failures still has a closing line.
  struct Case {
    std::string log;
    bool found, all_passed;
    const char *why;
  };
  // The two runs in the last case show that the later line replaces the earlier: 100% comes first,
  // yet all_passed is false.
  const Case cases[] = {
      {"97% tests passed, 14 tests failed out of 483\n", true, false, "failures"},
      {"100% tests passed, 0 tests failed out of 0\n", true, true, "no tests at all still ran"},
      {"Errors while running CTest\n", false, false, "ctest never got to its end"},
      {"  100% tests passed, 0 tests failed out of 3\n", false, false, "not at the start of its line"},
      {"100% tests passed, 0 tests failed out of 3\n50% tests passed, 1 tests failed out of 2\n", true, false,
       "the last run counts"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<CtestSummary> s = ctest_summary(c.log);
    EXPECT_EQ(s.has_value(), c.found);
    // has_value() is asked first, so a log without a closing line counts as not passed and s is
    // not dereferenced.
    EXPECT_EQ(s.has_value() && s->all_passed, c.all_passed);
  }
}

TEST(AutopkgtestResults, OneATest) {
  // The second line has words after its result, which must not end up in it, and the empty line at
  // the end must not make a third result.
  const std::vector<AutopkgtestResult> got =
      autopkgtest_results("installed            PASS\nuser-run             FAIL non-zero exit status 1\n\n");
  // Stops on a wrong count, as the lines below index both results.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].test, "installed");
  EXPECT_EQ(got[0].result, "PASS");
  EXPECT_EQ(got[1].test, "user-run");
  EXPECT_EQ(got[1].result, "FAIL");
  EXPECT_TRUE(autopkgtest_results("").empty());
}

TEST(Piuparts, WhatIsLeftAndItsVerdict) {
  const std::string ours = fixture("piuparts-trixie.log");
  const std::string hello = fixture("piuparts-trixie-hello.log");
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(hello.empty());
  // One path is expected, however often the log repeats it.
  EXPECT_EQ(piuparts_left(ours), (std::vector<std::string>{"/var/cache/debconf/tmp.ci/"}));
  EXPECT_EQ(piuparts_verdict("0m1.0s INFO: PASS: All tests.\n", 0, ""), PiupartsVerdict::kPassed);
  // The same complaint as for Debian's own hello: piuparts', not ours.
  EXPECT_EQ(piuparts_verdict(ours, 1, hello), PiupartsVerdict::kLikeHello);

  // Has the two failure lines that a like-hello verdict allows, so only the extra path can turn it
  // down. The list ends at the empty line.
  const std::string more =
      "0m39.0s ERROR: FAIL: Package purging left files on system:\n"
      "  /var/cache/debconf/tmp.ci/\t not owned\n"
      "  /etc/w83627hf-monitor.conf\t owned by: w83627hf-monitor\n\n"
      "0m39.0s ERROR: FAIL: Installation and purging test.\n";
  // Sorted: /etc comes first here although the log names it second.
  EXPECT_EQ(piuparts_left(more), (std::vector<std::string>{"/etc/w83627hf-monitor.conf", "/var/cache/debconf/tmp.ci/"}));
  struct Case {
    std::string log;
    int status;
    std::string hello;
    const char *why;
  };
  // Each case breaks one condition of a pass or of the likeness to hello. The debsums line, for
  // one, leaves the paths equal but adds one more failure line to the captured log.
  const Case cases[] = {
      {more, 1, hello, "a file of ours left beside hello's"},
      {ours, 1, "", "no hello to compare with"},
      {ours + "0m40.0s ERROR: FAIL: debsums\n", 1, hello, "another failure besides"},
      {"0m1.0s INFO: PASS: All tests.\n", 1, "", "the summary line, but a failing status"},
      {"", 0, "", "status 0 without the summary line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(piuparts_verdict(c.log, c.status, c.hello), PiupartsVerdict::kFailed);
  }
}

}  // namespace

namespace {

TEST(SetuidFallback, TheInstallsLineAndSetcapsReason) {
  const std::string line =
      "w83627hf-monitor: file capabilities cannot be set on /usr/bin/w83627hf-monitor here; it is setuid root "
      "instead (it gives up every privilege at once); setcap said: Failed to set capabilities on file "
      "'/usr/bin/w83627hf-monitor': Operation not supported";
  // Lines of other packages stand around the fallback's, to show that only its own line is
  // returned.
  const std::string log = "Setting up man-db (2.11.2-2) ...\n" + line + "\nProcessing triggers for man-db\n";
  SetuidFallback got = setuid_fallback(log);
  EXPECT_EQ(got.line, line);
  EXPECT_TRUE(got.with_reason);
  // Without setcap's reason, or with another one.
  got = setuid_fallback(line.substr(0, line.find("; setcap said:")) + "\n");
  EXPECT_FALSE(got.line.empty());
  EXPECT_FALSE(got.with_reason);
  // Here setcap's words are present, but they end in another error.
  got = setuid_fallback(line.substr(0, line.find("Operation")) + "Invalid argument\n");
  EXPECT_FALSE(got.with_reason);
  // "Operation not supported" before the fallback is not its reason.
  EXPECT_FALSE(setuid_fallback("Operation not supported; " + line.substr(0, line.find("; setcap said:")) +
                               "; setcap said: (nothing)\n")
                   .with_reason);
  // An ordinary install leaves the line empty, which is how a caller tells that there was no
  // fallback.
  EXPECT_TRUE(setuid_fallback("Setting up w83627hf-monitor (0.06) ...\n").line.empty());
}

TEST(HarnessGrants, TheIopermAndIoplLinesOfItsLog) {
  // The out line on the same port is an access, not a grant, and is left out.
  EXPECT_EQ(harness_grants("exec ./w83627hf-monitor\nioperm 0x295 2 1\nout 0x295 0x4f\nexit 0\n"),
            (std::vector<std::string>{"ioperm 0x295 2 1"}));
  // Both kinds stay in the order of the log and are not grouped by name.
  EXPECT_EQ(harness_grants("ioperm 0x295 2 1\niopl 3\nioperm 0x80 1 1\n"),
            (std::vector<std::string>{"ioperm 0x295 2 1", "iopl 3", "ioperm 0x80 1 1"}));
  // An indented line and a longer word that starts alike are both refused.
  EXPECT_TRUE(harness_grants("  ioperm 0x295 2 1\nioperms\n").empty());
}

TEST(CrossBuild, TheProbeAndTheSuiteNotRun) {
  // The second probe line is there to be ignored, and the text in brackets shows that
  // debian/rules' line is matched by its start only.
  const CrossBuild got = cross_build(
      "probe: an i386 program cannot start here (status 126)\n"
      "dh_auto_test\n"
      "debian/rules: the suite is built but not run: this machine cannot run i386 programs (exec format error)\n"
      "probe: a second one\n");
  // The "probe: " mark itself is not part of the result.
  EXPECT_EQ(got.probe, "an i386 program cannot start here (status 126)");
  EXPECT_TRUE(got.suite_not_run);
  // The probe's text does not decide suite_not_run; only debian/rules' own line does.
  const CrossBuild ran = cross_build("probe: an i386 program still runs here\n100% tests passed\n");
  EXPECT_EQ(ran.probe, "an i386 program still runs here");
  EXPECT_FALSE(ran.suite_not_run);
  EXPECT_TRUE(cross_build("").probe.empty());
}

}  // namespace
