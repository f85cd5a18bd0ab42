// SPDX-License-Identifier: GPL-2.0-or-later
// The present-chip stage's judges: what the guest captured, against the
// registers of the chip as it was read.  Each finding is one line:
//   ok NAME VALUE
//   wrong NAME VALUE, expected X (from REGISTERS)
//   missing NAME, expected X (from REGISTERS)
// and the verdict agrees only when every finding is ok.
#pragma once

#include <string>

#include "sim/sim_chip.h"

struct Verdict {
    std::string lines; // the findings, each ending in "\n"
    bool agree = true;
};

// The driver's sysfs files as the guest prints them: lines "NAME VALUE"
// (fan1-3_input, fan1-3_div, temp1-3_input, in0-8_input; other names are
// left alone).  false with "NAME:LINE: what is wrong" on bad input.
bool judge_sysfs(const SimChip &chip, const char *name, const std::string &text, Verdict &verdict,
                 std::string &error);

// The same values as lm-sensors' "sensors -u" shows them in the w83627hf
// chip's block: volts, RPM, divisors and degrees, three decimals.
bool judge_sensors(const SimChip &chip, const char *name, const std::string &text, Verdict &verdict,
                   std::string &error);

// The program's report: each fan line's [count,divisor], the board and
// CPU temperatures and each voltage line's [count] are the registers, and
// the lines that should be there are.
bool judge_program(const SimChip &chip, const char *name, const std::string &text, Verdict &verdict,
                   std::string &error);

// The access lines of step N of a chip-server trace; false when the trace
// has no step N.
bool trace_step(const std::string &trace, int step, std::string &lines);
