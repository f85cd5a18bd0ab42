// SPDX-License-Identifier: GPL-2.0-or-later
// The kernel stage's guest speaks over its serial console in marker lines
// "@@KT ID FIELD DATA"; these read them back.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The marker lines of a console, each the text after its last "@@KT ":
// the serial line's carriage returns and whatever the kernel printed in
// front of a marker are dropped.
std::string console_markers(const std::string &console);

// The bytes a run sent as base64 in the lines "ID FIELD CHUNK" of the
// markers, in order; empty when there are none, nothing when the chunks
// do not decode (a garbled console).
std::optional<std::string> marker_output(const std::string &markers, const std::string &id,
                                         const std::string &field);

// The exit status a run's line "ID status N" gives; nothing when the run
// did not finish.
std::optional<int> marker_status(const std::string &markers, const std::string &id);

struct GuestRun {
  bool booted = false;  // the first "boot MACHINE RELEASE"
  std::string machine, release;
  bool done = false;    // "done": every program ran
  bool sse = false;     // the "cpu" line's flags hold sse or sse2
};

// The programs the guest could not give cap_dac_read_search,cap_sys_rawio+ep, from its lines
// "setcap-failed PATH", in order: their borrow checks would be of a copy
// without the capability.
std::vector<std::string> setcap_failed(const std::string &markers);

// What the markers say of the guest as a whole.
GuestRun guest_run(const std::string &markers);

// Standard base64 with padding, as busybox's base64 writes it.
std::optional<std::string> base64_decode(const std::string &text);
