// SPDX-License-Identifier: GPL-2.0-or-later
#include "port_refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives is_port_refusal messages it must accept and near misses it must reject. The full refusal
// line here is also cut, doubled and put after an empty line to break the one-line rule; the other
// cases change the program name, the port or the reason.
const std::string refused =
    "w83627hf-monitor: cannot access I/O ports 0x295-0x296: Operation not permitted; run it as root, "
    "or install it with 'setcap cap_sys_rawio,cap_dac_read_search+ep'\n";

TEST(PortRefusal, OneLineNamingTheProgramThePortAndTheKernelsRefusal) {
  EXPECT_TRUE(is_port_refusal(refused));
  // The text between the required parts is free, so this short form passes too.
  EXPECT_TRUE(is_port_refusal("w83627hf-monitor: 0x295: Operation not permitted\n"));
  struct Case {
    std::string err;
    const char *why;
  };
  // The port is matched as text, not as a range: 0x290-0x297 spans 0x295 but does not spell it.
  const Case cases[] = {
      {"", "nothing"},
      {refused.substr(0, refused.size() - 1), "no newline at its end"},
      {refused + refused, "two lines"},
      {"\n" + refused, "an empty line first"},
      {"monitor: cannot access I/O ports 0x295-0x296: Operation not permitted\n", "another name"},
      {"w83627hf-monitor: cannot access I/O ports 0x290-0x297: Operation not permitted\n", "another port"},
      {"w83627hf-monitor: cannot access I/O ports 0x295-0x296: Function not implemented\n",
       "another reason"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(is_port_refusal(c.err));
  }
}

}  // namespace
