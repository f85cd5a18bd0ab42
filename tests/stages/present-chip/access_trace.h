// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's trace as chip-server writes it: one line per access,
//   OP 0xPPP 0xVV cplN     (OP in or out, the port in three hex digits,
//                           N the accessing vCPU's privilege level)
// and "step N" marks.  A program runs at CPL 3; the kernel's driver and the
// firmware's AML at CPL 0.  Lines without the cpl field (the simulated
// program's own trace) are read too, with no level.
#pragma once

#include <string>

#include "race_judge.h"
#include "sim/sim_chip.h"

struct Access {
    bool out = false;
    unsigned port = 0;
    unsigned value = 0;
    int cpl = -1; // -1: the line has no level
};

// false when the line is no access line.
bool parse_access(const std::string &line, Access &access);

// The access lines at privilege level cpl (3: the program's, 0: the
// kernel's), each without its level, in the simulated program's format;
// false with "LINE: not an access line" on a line that is none.
bool accesses_at_level(const std::string &step_lines, int cpl, std::string &at_level, std::string &error);

// The firmware's reads of the board temperature among a step's kernel
// accesses: each "in 0x296" at CPL 0 is one; it is right when the kernel's
// last monitor access before it selected 0x27 ("out 0x295 0x27") and it
// read the chip's 0x27.  The wrong ones are described in findings, one a
// line.  false with "LINE: ..." on bad input.
bool firmware_reads(const SimChip &chip, const std::string &step_lines, Tally &tally, std::string &findings,
                    std::string &error);
