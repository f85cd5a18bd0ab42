// SPDX-License-Identifier: GPL-2.0-or-later
#include "port_trace.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Turns trace text into one string of port accesses for each run number. parse_port_trace takes a
// line at a time: words_of splits it at spaces, ends_with picks out the read and write events, and
// sized_hex fits the value to the access width. A line for port 0xe9 sets the current run, and
// later accesses are added to it until the next such line, so the order of the lines matters.
std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "0x1f", cut or padded to SIZE bytes: "0x001f" for 2; empty when not hex.
std::string sized_hex(const std::string &value, int size) {
  if (value.size() < 3 || value.compare(0, 2, "0x") != 0) return "";
  std::string digits = value.substr(2);
  for (const char c : digits)
    if (std::string("0123456789abcdef").find(c) == std::string::npos) return "";
  const std::size_t want = 2 * static_cast<std::size_t>(size);
  while (digits.size() < want) digits = "0" + digits;
  // The low-order digits are kept: "0xffffffff" at size 1 becomes "0xff".
  return "0x" + digits.substr(digits.size() - want);
}

}  // namespace

PortTrace parse_port_trace(const std::string &text) {
  PortTrace trace;
  int run = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> w = words_of(text.substr(start, end - start));
    // When the last line has no newline, end is text.size(), so start passes it and the loop
    // stops.
    start = end + 1;
    if (w.size() < 2 || w.back() != "'io'") continue;
    const bool write = ends_with(w[0], "memory_region_ops_write");
    if (!write && !ends_with(w[0], "memory_region_ops_read")) continue;
    std::string addr, value, size_text;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
      if (w[i] == "addr") addr = w[i + 1];
      if (w[i] == "value") value = w[i + 1];
      if (w[i] == "size") size_text = w[i + 1];
    }
    const int size = size_text == "1" ? 1 : size_text == "2" ? 2 : size_text == "4" ? 4 : 0;
    const std::string hex = sized_hex(value, size);
    // Size 0 needs its own test, because sized_hex then returns "0x" for a valid value, which is
    // not empty.
    if (addr.empty() || size == 0 || hex.empty()) continue;
    if (addr == "0xe9") {
      trace.has_marks = true;
      run = std::stoi(hex, nullptr, 16);
      // Run 0 means outside any run, as before the first mark, and accesses are dropped while it
      // holds.
      if (run == 255) run = 0;
      continue;
    }
    if (run == 0) continue;
    std::string op = write ? "out" : "in";
    if (size == 2) op += "w";
    if (size == 4) op += "l";
    // The map entry appears with the first access, so a run that made none is absent from runs.
    std::string &accesses = trace.runs[run];
    if (!accesses.empty()) accesses += "; ";
    accesses += op + " " + addr + " " + hex;
  }
  return trace;
}
