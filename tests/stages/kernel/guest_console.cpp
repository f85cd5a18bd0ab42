// SPDX-License-Identifier: GPL-2.0-or-later
#include "guest_console.h"

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_lines.h"

namespace {

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> split_words(const std::string &line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string console_markers(const std::string &console) {
  static const std::string mark = "@@KT ";
  std::string markers;
  for (const std::string &line : split_lines(console)) {
    std::string plain;
    for (const char c : line)
      if (c != '\r') plain += c;
    const std::size_t at = plain.rfind(mark);
    if (at == std::string::npos) continue;
    markers += plain.substr(at + mark.size());
    markers += '\n';
  }
  return markers;
}

std::optional<std::string> base64_decode(const std::string &text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    unsigned group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int v = 0;
      if (c == '=' && last && j >= 2) {
        ++pad;
      } else {
        // Nothing but padding may follow padding.
        if (pad > 0) return std::nullopt;
        v = base64_value(c);
        if (v < 0) return std::nullopt;
      }
      group = group << 6 | static_cast<unsigned>(v);
    }
    bytes += static_cast<char>(group >> 16 & 0xff);
    if (pad < 2) bytes += static_cast<char>(group >> 8 & 0xff);
    if (pad < 1) bytes += static_cast<char>(group & 0xff);
  }
  return bytes;
}

std::optional<std::string> marker_output(const std::string &markers, const std::string &id,
                                         const std::string &field) {
  std::string chunks;
  for (const std::string &line : split_lines(markers)) {
    std::vector<std::string> words = split_words(line);
    if (words.size() < 3 || words[0] != id || words[1] != field) continue;
    chunks += words[2];
  }
  return base64_decode(chunks);
}

namespace {

}  // namespace

std::optional<int> marker_status(const std::string &markers, const std::string &id) {
  std::istringstream in(markers);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = words_of(line);
    if (w.size() != 3 || w[0] != id || w[1] != "status") continue;
    if (w[2].empty() || w[2].size() > 3 || w[2].find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoi(w[2]);
  }
  return std::nullopt;
}

std::vector<std::string> setcap_failed(const std::string &markers) {
  std::vector<std::string> paths;
  std::istringstream in(markers);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = words_of(line);
    // A line without its path still says that setcap failed.
    if (!w.empty() && w[0] == "setcap-failed") paths.push_back(w.size() > 1 ? w[1] : "(no path)");
  }
  return paths;
}

GuestRun guest_run(const std::string &markers) {
  GuestRun run;
  bool cpu_seen = false;
  std::istringstream in(markers);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) continue;
    if (w[0] == "boot" && !run.booted && w.size() >= 2) {
      run.booted = true;
      run.machine = w[1];
      for (std::size_t i = 2; i < w.size(); ++i) run.release += (i > 2 ? " " : "") + w[i];
    } else if (w[0] == "cpu" && !cpu_seen) {
      cpu_seen = true;
      for (std::size_t i = 1; i < w.size(); ++i) run.sse = run.sse || w[i] == "sse" || w[i] == "sse2";
    } else if (line == "done") {
      run.done = true;
    }
  }
  return run;
}
