// SPDX-License-Identifier: GPL-2.0-or-later
// The registers of a loaded chip as the judges read them, and as their
// findings name them.
#pragma once

#include <cstdio>
#include <string>

#include "sim/sim_chip.h"

// A register as it stands, without taking a value of its sequence.
inline int common(const SimChip &chip, int reg) { return chip.common[reg].value; }
inline int banked(const SimChip &chip, int bank, int reg) { return chip.banked[bank][reg - SIM_BANKED_FIRST].value; }

// "0x47 = 0x50", or "bank1 0x50 = 0x30".
inline std::string reg_text(int reg, int value, int bank = -1)
{
    char buf[32];
    if (bank < 0)
        std::snprintf(buf, sizeof buf, "0x%02x = 0x%02x", reg, value);
    else
        std::snprintf(buf, sizeof buf, "bank%d 0x%02x = 0x%02x", bank, reg, value);
    return buf;
}
