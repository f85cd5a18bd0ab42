// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a simulated chip as a state file that the reader loads back to
// the same chip: every register of every bank with what is left of its
// sequence, the bank select, the vendor bytes and the chip's oddities.
// The Super-I/O configuration and the register the address port selects
// are not part of a state file and are not written.
#pragma once

#include <string>

#include "sim_chip.h"

// The state file's text.
std::string sim_format_state(const SimChip &chip);

// The same into a file, written afresh; false with "PATH: reason" when it
// cannot be written to the end.
bool sim_write_state_file(const char *path, const SimChip &chip, std::string &error);
