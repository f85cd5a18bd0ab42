// SPDX-License-Identifier: GPL-2.0-or-later
// What the packages and Debian 13 stages read out of the tools' logs:
// ctest's closing line, autopkgtest's summary and piuparts' log; and
// what counts as a pass in each.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CtestSummary {
  std::string line;      // "100% tests passed, 0 tests failed out of 120"
  bool all_passed;       // 100% and 0 failed
  unsigned skipped;      // tests ctest marked ***Skipped
};

// ctest's last closing line in a log; nothing when ctest never got there.
std::optional<CtestSummary> ctest_summary(const std::string &log);

struct AutopkgtestResult {
  std::string test, result;  // "installed", "PASS" (or FAIL, SKIP, FLAKY, ...)
};

// The lines of autopkgtest's summary file, one a test.
std::vector<AutopkgtestResult> autopkgtest_results(const std::string &summary);

// What piuparts found left after the purge, one path each, sorted.
std::vector<std::string> piuparts_left(const std::string &log);

enum class PiupartsVerdict : unsigned char {
  kPassed,     // status 0 and "PASS: All tests."
  kLikeHello,  // failed only for files left that Debian's own hello leaves too
  kFailed,
};

// piuparts' verdict on our package from its log and status; HELLO_LOG,
// piuparts' log of Debian's hello in the same release, or empty.
PiupartsVerdict piuparts_verdict(const std::string &log, int status, const std::string &hello_log);

// The package's install on a /usr/bin that takes no file capabilities:
// the line of its log that says it fell back to setuid root, and whether
// that line gives setcap's reason (Operation not supported).
struct SetuidFallback {
  std::string line;  // empty: no fallback said
  bool with_reason = false;
};
SetuidFallback setuid_fallback(const std::string &install_log);

// The port grants a program asked for, from the port harness's log: its
// "ioperm ..." and "iopl ..." lines, in order.
std::vector<std::string> harness_grants(const std::string &log);

// The i386 build where no i386 program can start: the probe's line
// ("probe: ..."), empty when there is none, and whether debian/rules said
// that the suite is built but not run.
struct CrossBuild {
  std::string probe;
  bool suite_not_run = false;
};
CrossBuild cross_build(const std::string &log);
