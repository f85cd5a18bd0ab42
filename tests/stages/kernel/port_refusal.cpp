// SPDX-License-Identifier: GPL-2.0-or-later
#include "port_refusal.h"

#include <string>

// Checks the shape of the line first, since back() needs text that is not empty, then the prefix
// and the two phrases.
bool is_port_refusal(const std::string &err) {
  static const std::string program = "w83627hf-monitor: ";
  // The first newline must also be the last character: "a\nb\n" fails, as 1 is not 3.
  if (err.empty() || err.back() != '\n' || err.find('\n') != err.size() - 1) return false;
  return err.compare(0, program.size(), program) == 0 && err.find("0x295") != std::string::npos &&
         err.find("Operation not permitted") != std::string::npos;
}
