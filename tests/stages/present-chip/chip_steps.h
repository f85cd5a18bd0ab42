// SPDX-License-Identifier: GPL-2.0-or-later
// The chip server's steps file: which state the chip takes when the guest
// marks the start of a step.  One line per step, "N STATEFILE" (N 0-255;
// STATEFILE a path as given, or "-" to keep the chip as it is); blank
// lines and '#' comments are skipped; a step not listed keeps the chip.
#pragma once

#include <array>
#include <string>

struct ChipSteps {
    std::array<std::string, 256> state; // empty: keep the chip
};

// false with "FILE:LINE: what is wrong" or "FILE: reason".
bool load_chip_steps(const char *path, ChipSteps &steps, std::string &error);
bool parse_chip_steps(const char *name, const std::string &text, ChipSteps &steps, std::string &error);
