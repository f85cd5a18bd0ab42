// SPDX-License-Identifier: GPL-2.0-or-later
// The port primitives on the simulated chip, and what a test needs to set
// the chip up and watch its ports.
#pragma once

#include <cstdio>

#include "sim_chip.h"

// The chip behind the primitives.
SimChip &sim_chip();

// Where each primitive call is written as one line ("out 0x295 0x20",
// "in 0x296 0x5c", "outw"/"inw" with four hex digits); null for none.
void sim_set_trace(std::FILE *trace);
