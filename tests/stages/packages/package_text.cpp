// SPDX-License-Identifier: GPL-2.0-or-later
#include "package_text.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"

namespace {

// Reads facts out of Debian packaging text and judges them: each public function takes a whole
// text as a string and returns what it found in it. changes_files stands on control_field, whose
// value it splits again into lines and words, while the other readers go through their text on
// their own. depends_problem and contents_problem describe what is wrong, so an empty string from
// them means that all is well. Nothing is carried from one call to the next, so they can be called
// in any order.
bool same_name(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The early return matters: substr would throw if it were given npos as its start.
std::string trimmed(const std::string &s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<std::string> control_field(const std::string &text, const std::string &name) {
  std::optional<std::string> value;
  bool in_field = false, in_paragraph = false;
  for (const std::string &line : lines_of(text)) {
    if (trimmed(line).empty()) {
      if (in_paragraph) break;  // the end of the first paragraph
      continue;
    }
    in_paragraph = true;
    if (line[0] == ' ' || line[0] == '\t') {
      // in_field is true only once value is set, so there is a string to append to.
      if (in_field) *value += "\n" + trimmed(line);
      continue;
    }
    // The first match wins: later unindented lines are not looked at, and clearing in_field keeps
    // their continuation lines out of the value.
    if (value) {
      in_field = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    // The whole text before the first colon must match, so "Formats: x" is not "Format", and a
    // value may hold colons itself.
    in_field = colon != std::string::npos && same_name(line.substr(0, colon), name);
    if (in_field) value = trimmed(line.substr(colon + 1));
  }
  return value;
}

std::vector<std::string> changes_files(const std::string &changes) {
  std::vector<std::string> names;
  const std::optional<std::string> files = control_field(changes, "Files");
  if (!files) return names;
  // Lines "MD5 SIZE SECTION PRIORITY NAME" after an empty first line.
  for (const std::string &line : lines_of(*files)) {
    const std::vector<std::string> words = words_of(line);
    // The count of five picks the file lines: the empty first line has no words and is dropped.
    if (words.size() == 5) names.push_back(words[4]);
  }
  return names;
}

std::vector<std::string> build_outputs(const std::string &listing) {
  static const char *const kOutputs[] = {"build/", "debian/w83627hf-monitor/", "debian/tmp/", "debian/.debhelper/"};
  static const char *const kPrefixes[] = {"build-", "obj-"};  // a directory whose name starts so
  std::vector<std::string> found;
  for (const std::string &path : lines_of(listing)) {
    // Below the tarball's one top directory.
    const std::size_t top = path.find('/');
    // Paths must start with the top directory itself: "./pkg/build/" would leave "pkg/build/",
    // which matches nothing below.
    if (top == std::string::npos || top == 0) continue;
    const std::string rest = path.substr(top + 1);
    bool output = false;
    for (const char *dir : kOutputs) output = output || rest.compare(0, std::string(dir).size(), dir) == 0;
    // The slash tells a directory from a file: "build-i686/CMakeCache.txt" counts, a plain file
    // "build-notes" does not.
    const std::size_t slash = rest.find('/');
    for (const char *prefix : kPrefixes)
      output = output || (slash != std::string::npos && rest.compare(0, std::string(prefix).size(), prefix) == 0);
    if (output) found.push_back(path);
  }
  return found;
}

std::string depends_problem(const std::string &depends) {
  bool libc6 = false, libcap2_bin = false;
  std::istringstream in(depends);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trimmed(item);
    // The seven characters take in " (", so neither a bare "libc6" nor "libc6-i386 (>= 2.34)"
    // counts.
    libc6 = libc6 || item.compare(0, 7, "libc6 (") == 0;
    libcap2_bin = libcap2_bin || item == "libcap2-bin";
  }
  std::string problem;
  const auto add = [&](const char *what) { problem += problem.empty() ? what : std::string("; ") + what; };
  if (!libc6) add("no libc6 (>= ...)");
  if (!libcap2_bin) add("no libcap2-bin");
  if (depends.find("libc6-i386") != std::string::npos) add("libc6-i386");
  if (depends.find("lib32") != std::string::npos) add("lib32*");
  return problem;
}

std::string contents_problem(const std::string &listing) {
  static const std::vector<std::string> kExpected = {
      "-rwxr-xr-x root/root ./usr/bin/w83627hf-monitor",
      "-rw-r--r-- root/root ./usr/share/doc/w83627hf-monitor/changelog.gz",
      "-rw-r--r-- root/root ./usr/share/doc/w83627hf-monitor/copyright",
      "-rw-r--r-- root/root ./usr/share/man/man1/w83627hf-monitor.1.gz",
  };
  // dpkg-deb -c: MODE OWNER SIZE DATE TIME PATH (and "-> TARGET" for a link).
  std::vector<std::string> got;
  for (const std::string &line : lines_of(listing)) {
    const std::vector<std::string> words = words_of(line);
    if (words.empty() || words[0][0] == 'd') continue;
    // Size, date and time are left out of the comparison. A line with too few words gets empty
    // fields, and so turns up as unexpected.
    std::string entry = words[0] + " " + (words.size() > 1 ? words[1] : "") + " " + (words.size() > 5 ? words[5] : "");
    for (std::size_t i = 6; i < words.size(); ++i) entry += " " + words[i];
    got.push_back(entry);
  }
  std::string problem;
  // A file with a changed mode or owner is reported twice, once as missing and once as unexpected.
  for (const std::string &want : kExpected)
    if (std::find(got.begin(), got.end(), want) == got.end()) problem += "missing: " + want + "\n";
  for (const std::string &entry : got)
    if (std::find(kExpected.begin(), kExpected.end(), entry) == kExpected.end())
      problem += "unexpected: " + entry + "\n";
  return problem;
}

bool machine_readable_copyright(const std::string &text) {
  const std::string first = text.substr(0, text.find('\n'));
  return first == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/";
}
