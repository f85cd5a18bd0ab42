// SPDX-License-Identifier: GPL-2.0-or-later
#include "port_trace.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "stage_test_files.h"

namespace {

const std::string probe = "out 0x295 0x20; in 0x296 0xff; in 0x295 0xff";

std::string line(const char *op, const char *addr, const char *value, int size,
                 const char *name = "'io'") {
  return std::string("memory_region_ops_") + op + " cpu 0 mr 0x5618 addr " + addr + " value " + value +
         " size " + std::to_string(size) + " name " + name + "\n";
}

// An excerpt of the 686 guest's trace: the boot's probes of empty ports
// before the first mark, and runs 1-4 (root, user, setuid, sim) with the
// device accesses between them.
TEST(PortTrace, CapturedRunsAreThePresenceTestOfTheRootAndSetuidRuns) {
  const PortTrace trace = parse_port_trace(kernel_fixture("686.trace"));
  EXPECT_TRUE(trace.has_marks);
  const std::map<int, std::string> want = {{1, probe}, {3, probe}};
  EXPECT_EQ(trace.runs, want);
}

TEST(PortTrace, OnlyTheEmptyPortsBetweenAMarkAndTheEndMark) {
  const std::string text = line("read", "0x279", "0xff", 1) +     // the boot, before any run
                     line("write", "0xe9", "0x2", 1) +      // run 2
                     line("write", "0x295", "0x20", 1) +
                     line("read", "0x3f8", "0x60", 1, "'serial'") +  // a device's port
                     line("write", "0x295", "0x20", 1, "'io'x") +     // not quite 'io'
                     line("write", "0xe9", "0xff", 1) +     // after the last run
                     line("read", "0x296", "0xff", 1);
  const PortTrace trace = parse_port_trace(text);
  EXPECT_TRUE(trace.has_marks);
  const std::map<int, std::string> want = {{2, "out 0x295 0x20"}};
  EXPECT_EQ(trace.runs, want);
}

TEST(PortTrace, ValuesAreCutToTheAccessSize) {
  struct Case {
    const char *op, *value;
    int size;
    const char *shown;
  };
  const Case cases[] = {
      {"read", "0xff", 1, "in 0x295 0xff"},
      {"read", "0xffffffff", 1, "in 0x295 0xff"},  // QEMU's unassigned read of a byte
      {"write", "0x0", 1, "out 0x295 0x00"},
      {"read", "0xffff", 2, "inw 0x295 0xffff"},
      {"write", "0x1", 2, "outw 0x295 0x0001"},
      {"read", "0xffffffff", 4, "inl 0x295 0xffffffff"},
      {"write", "0x12345", 4, "outl 0x295 0x00012345"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    PortTrace trace = parse_port_trace(line("write", "0xe9", "0x1", 1) + line(c.op, "0x295", c.value, c.size));
    EXPECT_EQ(trace.runs[1], c.shown);
  }
}

TEST(PortTrace, NoMarksMeansNothingToCheck) {
  const PortTrace trace = parse_port_trace(line("write", "0x295", "0x20", 1) +
                                     line("write", "0xe9", "0x1", 1, "'debugcon'"));
  EXPECT_FALSE(trace.has_marks);
  EXPECT_TRUE(trace.runs.empty());
  EXPECT_FALSE(parse_port_trace("").has_marks);
}

}  // namespace
