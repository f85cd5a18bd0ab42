// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a simulated chip as a state file that the reader loads back to
// the same chip: every register of every bank with what is left of its
// sequence, the bank select, the vendor bytes, the chip's oddities and the
// configuration registers that differ from their defaults.  Not written:
// the register the address port selects, and whether the configuration
// ports are in their mode (with their index).
#pragma once

#include <string>

#include "sim_chip.h"

// The state file's text.
std::string sim_format_state(const SimChip &chip);

// The same into a file, written afresh; false with "PATH: reason" when it
// cannot be written to the end.
bool sim_write_state_file(const char *path, const SimChip &chip, std::string &error);
