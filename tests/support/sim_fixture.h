// SPDX-License-Identifier: GPL-2.0-or-later
// Runs code against the simulated chip and collects what it printed and
// the port accesses it made.
#pragma once

#include <functional>
#include <string>

#include "sim/sim_chip.h"

struct SimRun {
    std::string out;     // stdout, byte for byte
    std::string trace;   // one line per port primitive call
    std::string accesses; // the trace as register accesses: "R28=87 W4e=80 ..."
};

// Loads chip state text (the state-file format) into the simulated chip;
// fails the test on a parse error.
void load_sim_state(const std::string &state);

// Runs body on the chip as loaded, capturing stdout and the port trace.
SimRun run_on_sim(const std::function<void()> &body);

// The trace folded into register accesses: a select on 0x295 followed by a
// data read becomes "R<reg>=<value>", by a data write "W<reg>=<value>";
// anything else is kept as "<op>:<port>=<value>".
std::string register_accesses(const std::string &trace);
