// SPDX-License-Identifier: GPL-2.0-or-later
#include "installed_root.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"

namespace {

// Judges captured command output: each check takes the text a tool printed and compares it with
// what the kind of installation calls for. Text is cut into lines and words, and matched by exact
// words, by fixed prefixes or, for capabilities, by parsing into a set of flags per name. Nothing
// here runs a command or keeps state, so the checks can be called in any order.
bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Lines with something on them.
std::vector<std::string> nonblank_lines(const std::string &text) {
  std::vector<std::string> lines;
  for (const std::string &line : lines_of(text))
    if (!words_of(line).empty()) lines.push_back(line);
  return lines;
}

// A capability text as cap_to_text writes it, clauses "NAMES OP FLAGS
// [OP FLAGS...]" (NAMES "all" or a comma list, OP = + -): each name's
// flags out of e, i, p. Nothing when it does not parse.
std::optional<std::map<std::string, std::set<char>>> capability_sets(const std::vector<std::string> &clauses) {
  // Shared by all clauses, so a later one changes what an earlier one set: "cap_sys_rawio=ep"
  // followed by "cap_sys_rawio-e" leaves just p.
  std::map<std::string, std::set<char>> sets;
  for (const std::string &clause : clauses) {
    const std::size_t op = clause.find_first_of("=+-");
    // A clause needs at least one character of names before its first operator, so "=ep" alone
    // does not parse.
    if (op == 0 || op == std::string::npos) return std::nullopt;
    std::vector<std::string> names;
    std::istringstream list(clause.substr(0, op));
    std::string name;
    while (std::getline(list, name, ','))
      if (!name.empty()) names.push_back(name);
    char how = 0;
    std::set<char> flags;
    // Carries out one operator with the flags gathered since it was read: "=" replaces a name's
    // set, "+" adds to it and "-" takes away.
    auto apply = [&]() {
      for (const std::string &n : names) {
        std::set<char> &set = sets[n];
        if (how == '=') set = flags;
        for (const char f : flags) {
          if (how == '+') set.insert(f);
          if (how == '-') set.erase(f);
        }
      }
    };
    for (std::size_t at = op; at < clause.size(); ++at) {
      const char c = clause[at];
      if (c == '=' || c == '+' || c == '-') {
        // A new operator means the one before has all its flags. At the first operator there is
        // none to carry out yet.
        if (how != 0) apply();
        how = c;
        flags.clear();
      } else if (c == 'e' || c == 'i' || c == 'p') {
        flags.insert(c);
      } else {
        return std::nullopt;
      }
    }
    // The last operator has no other after it to set it off, so it is applied here.
    apply();
  }
  // Names left without flags are dropped, so that a capability given and then taken away compares
  // equal to one never mentioned.
  for (auto it = sets.begin(); it != sets.end();) it = it->second.empty() ? sets.erase(it) : std::next(it);
  return sets;
}

}  // namespace

std::optional<InstallKind> install_kind(const std::string &name) {
  if (name == "plain") return InstallKind::kPlain;
  if (name == "nocaps") return InstallKind::kNoCaps;
  if (name == "statoverride") return InstallKind::kStatOverride;
  return std::nullopt;
}

std::string expected_mode(InstallKind kind) {
  switch (kind) {
    case InstallKind::kPlain:
      return "755 root root";
    case InstallKind::kNoCaps:
      return "4755 root root";  // the setuid fallback
    case InstallKind::kStatOverride:
      return "750 root staff";  // the administrator's, left alone
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

// An exact match, newline included: extra output or an error message from stat fails it.
bool mode_as_expected(const std::string &stat_output, InstallKind kind) {
  return stat_output == expected_mode(kind) + "\n";
}

std::string expected_caps(const std::string &program, InstallKind kind) {
  return kind == InstallKind::kPlain ? program + " cap_dac_read_search,cap_sys_rawio=ep" : "";
}

bool caps_as_expected(const std::string &getcap_output, const std::string &program, InstallKind kind) {
  const std::vector<std::string> lines = nonblank_lines(getcap_output);
  // The other kinds must show no capabilities, so one line of any content, even an error message,
  // fails.
  if (kind != InstallKind::kPlain) return lines.empty();
  if (lines.size() != 1) return false;
  std::vector<std::string> words = words_of(lines[0]);
  if (words.size() < 2 || words[0] != program) return false;
  words.erase(words.begin());
  // The older form sets the "=" apart as a word of its own. If nothing follows it, the parsed map
  // is empty and the comparison below fails.
  if (words[0] == "=") words.erase(words.begin());  // libcap before 2.41
  const auto sets = capability_sets(words);
  // Comparing whole maps ignores the order of the names but refuses a missing or additional
  // capability, or an additional flag such as i.
  return sets && *sets == std::map<std::string, std::set<char>>{{"cap_dac_read_search", {'e', 'p'}},
                                                                 {"cap_sys_rawio", {'e', 'p'}}};
}

// The prefix is 34 characters long and ends before the quoted file name, so both quoting styles
// match; the reason is looked for after it.
bool setcap_refused(const std::string &setcap_output) {
  // "Failed to set capabilities on file 'F': Operation not supported", or
  // in older setcap "... `F' (Operation not supported)".
  for (const std::string &line : lines_of(setcap_output))
    if (line.compare(0, 34, "Failed to set capabilities on file") == 0 &&
        line.find("Operation not supported", 34) != std::string::npos)
      return true;
  return false;
}

// Needs the exact name, the arrow and an absolute path, so "libc.so.6 => not found" gives nothing.
std::string ldd_libc(const std::string &ldd_output) {
  for (const std::string &line : lines_of(ldd_output)) {
    const std::vector<std::string> words = words_of(line);
    if (words.size() >= 3 && words[0] == "libc.so.6" && words[1] == "=>" && words[2][0] == '/') return words[2];
  }
  return "";
}

// Every owner line must name libc6:i386. No owner at all is a failure too, since it proves
// nothing.
bool i386_libc(const std::string &dpkg_s, const std::string &libc6_i386) {
  const std::vector<std::string> owners = nonblank_lines(dpkg_s);
  if (owners.empty()) return false;
  for (const std::string &line : owners)
    if (line.compare(0, 12, "libc6:i386: ") != 0) return false;
  for (const std::string &line : lines_of(libc6_i386))
    if (line.find("install ok installed") != std::string::npos) return false;
  return true;
}

bool purged(const std::string &status_after) {
  for (const std::string &line : nonblank_lines(status_after)) {
    // The prefix, 35 characters, stops at "match" so that what follows, the package name included,
    // does not matter.
    if (line.compare(0, 35, "dpkg-query: no packages found match") == 0) continue;
    // "WANT ERROR STATE": only not-installed is gone.
    const std::vector<std::string> words = words_of(line);
    // The third word decides: "deinstall ok config-files" means that configuration is still there,
    // so the purge was not complete.
    if (words.size() != 3 || words[2] != "not-installed") return false;
  }
  return true;
}

// Both ends must be on the same line; a FAIL line with the same ending does not count.
bool installed_with_caps(const std::string &installed_stdout) {
  for (const std::string &line : lines_of(installed_stdout))
    if (line.compare(0, 5, "PASS ") == 0 && ends_with(line, " with exactly CAP_SYS_RAWIO and CAP_DAC_READ_SEARCH")) return true;
  return false;
}

// Drops only a line that equals the warning in full, so a tag or note that quotes it is kept.
std::vector<std::string> lintian_said(const std::string &log) {
  std::vector<std::string> said;
  for (const std::string &line : lines_of(log))
    if (line != "running with root privileges is not recommended!") said.push_back(line);
  return said;
}
