// SPDX-License-Identifier: GPL-2.0-or-later
// Loads a simulated chip from a state file: settings lines, isadump tables
// of a real chip, or both.
#pragma once

#include <cstddef>
#include <string>

#include "sim_chip.h"

// Parses text named `name` into chip.  The chip is reset first (registers
// read 0, vendor ID 0x5c 0xa3, 0x4e = 0x80, the configuration space at its
// defaults), so whatever it held before is gone: a state file describes
// the whole chip.  On failure returns false
// with error set to "NAME:LINE: what is wrong"; chip is then undefined.
bool sim_parse_state(const char *name, const char *text, std::size_t length, SimChip &chip,
                     std::string &error);

// The same for a file; "PATH: reason" when it cannot be read.
bool sim_load_state_file(const char *path, SimChip &chip, std::string &error);
