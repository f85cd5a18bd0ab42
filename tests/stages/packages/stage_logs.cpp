// SPDX-License-Identifier: GPL-2.0-or-later
#include "stage_logs.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"

namespace {

// Reduces the logs of ctest, autopkgtest, piuparts, a package install, the port harness and a
// cross build to small results that a stage can judge. Each reader walks its log line by line and
// matches fixed phrases, so a tool that changes its wording makes the reader find nothing.
// piuparts_verdict is the one that combines steps: it runs piuparts_left on two logs and compares
// the lists.
bool starts_with(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Digits at AT, then TEXT: where they end, or npos.
std::size_t number_then(const std::string &s, std::size_t at, const std::string &text) {
  // Kept so that a place without digits is refused. AT may equal the size of the string, where
  // compare still works, but must not be npos.
  const std::size_t digits = at;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) != 0) ++at;
  if (at == digits || s.compare(at, text.size(), text) != 0) return std::string::npos;
  return at + text.size();
}

}  // namespace

std::optional<CtestSummary> ctest_summary(const std::string &log) {
  std::optional<CtestSummary> summary;
  unsigned skipped = 0;
  for (const std::string &line : lines_of(log)) {
    if (line.find("***Skipped") != std::string::npos) ++skipped;
    // "N% tests passed, N tests failed out of N", at the start of its line.
    std::size_t at = number_then(line, 0, "% tests passed, ");
    // Each call starts where the last one ended: in "97% tests passed, 14 tests failed out of 483"
    // the first returns 18, where "14" begins.
    if (at != std::string::npos) at = number_then(line, at, " tests failed out of ");
    if (at != std::string::npos) at = number_then(line, at, "");
    if (at == std::string::npos) continue;
    // A later closing line replaces an earlier one, and whatever follows the last number is cut
    // off.
    summary = CtestSummary{line.substr(0, at), starts_with(line, "100% tests passed, 0 tests failed "), 0};
  }
  // Set after the loop, as the count covers the skipped marks of the whole log, not just those of
  // the last run.
  if (summary) summary->skipped = skipped;
  return summary;
}

std::vector<AutopkgtestResult> autopkgtest_results(const std::string &summary) {
  std::vector<AutopkgtestResult> results;
  for (const std::string &line : lines_of(summary)) {
    std::istringstream in(line);
    AutopkgtestResult r;
    // Words after the second are ignored, and a line with fewer than two gives no result.
    if (in >> r.test >> r.result) results.push_back(r);
  }
  return results;
}

std::vector<std::string> piuparts_left(const std::string &log) {
  std::vector<std::string> left;
  bool listing = false;
  for (const std::string &line : lines_of(log)) {
    if (line.find("Package purging left files on system:") != std::string::npos) {
      listing = true;
      continue;
    }
    // The paths follow, two blanks in, each with its owner after it.
    if (listing && starts_with(line, "  /")) {
      // Without a blank after the path, the length is huge and substr stops at the line's end.
      left.push_back(line.substr(2, line.find_first_of(" \t", 2) - 2));
      continue;
    }
    listing = false;
  }
  std::sort(left.begin(), left.end());
  // unique drops only equal neighbours, hence the sort first; it also lets two logs be compared
  // whatever their order.
  left.erase(std::unique(left.begin(), left.end()), left.end());
  return left;
}

PiupartsVerdict piuparts_verdict(const std::string &log, int status, const std::string &hello_log) {
  if (status == 0 && log.find("PASS: All tests.") != std::string::npos) return PiupartsVerdict::kPassed;
  // Its only complaint, twice (the purge and the end), is what it finds
  // left after Debian's own hello as well.
  std::size_t fails = 0;
  for (const std::string &line : lines_of(log)) fails += line.find("ERROR: FAIL") != std::string::npos ? 1 : 0;
  const std::vector<std::string> left = piuparts_left(log);
  // Exactly two failure lines are allowed, so a third one of any kind makes the verdict kFailed
  // even when the left files match.
  if (!left.empty() && !hello_log.empty() && left == piuparts_left(hello_log) && fails == 2)
    return PiupartsVerdict::kLikeHello;
  return PiupartsVerdict::kFailed;
}

SetuidFallback setuid_fallback(const std::string &install_log) {
  static const std::string said =
      "file capabilities cannot be set on /usr/bin/w83627hf-monitor here; it is setuid root instead";
  SetuidFallback fallback;
  for (const std::string &line : lines_of(install_log)) {
    const std::size_t at = line.find(said);
    if (at == std::string::npos) continue;
    fallback.line = line;
    // The search starts after the fallback's own words, so a reason given earlier in the line is
    // not taken for setcap's.
    const std::size_t reason = line.find("; setcap said: ", at + said.size());
    fallback.with_reason =
        reason != std::string::npos && line.find("Operation not supported", reason) != std::string::npos;
    break;
  }
  return fallback;
}

std::vector<std::string> harness_grants(const std::string &log) {
  std::vector<std::string> grants;
  // The blank after each name keeps out lines such as "ioperms".
  for (const std::string &line : lines_of(log))
    if (starts_with(line, "ioperm ") || starts_with(line, "iopl ")) grants.push_back(line);
  return grants;
}

CrossBuild cross_build(const std::string &log) {
  CrossBuild build;
  for (const std::string &line : lines_of(log)) {
    // The first probe line with text after its seven-character mark wins.
    if (build.probe.empty() && starts_with(line, "probe: ")) build.probe = line.substr(7);
    build.suite_not_run = build.suite_not_run ||
                          starts_with(line, "debian/rules: the suite is built but not run: this machine cannot run i386 programs");
  }
  return build;
}
