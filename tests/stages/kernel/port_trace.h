// SPDX-License-Identifier: GPL-2.0-or-later
// QEMU's trace of the guest's device accesses (-trace memory_region_ops_*),
// cut down to what the kernel stage checks: the accesses to ports that no
// QEMU device has (its region 'io', where the chip would be), run by run.
// The guest writes run N's number to port 0xe9 before the run, 255 after
// the last.
#pragma once

#include <map>
#include <string>

struct PortTrace {
  bool has_marks = false;  // any write to 0xe9 at all
  // Run number -> its accesses, "out 0x295 0x20; in 0x296 0xff; ...",
  // each value cut to the access size (inw/outw, inl/outl for 2 and 4).
  std::map<int, std::string> runs;
};

PortTrace parse_port_trace(const std::string &text);
