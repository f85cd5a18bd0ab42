// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstdio>

#include "../hw/lm78.h"
#include "sections.h"

namespace {
struct VoltageChannel {
    int reg;
    const char *label; // padded so that the colons align
    double volts_per_count;
};

constexpr VoltageChannel CHANNELS[] = {
    {LM78_REG_VCORE, "Vcore voltage  ", 0.0163},
    {LM78_REG_AGP, "AGP voltage    ", 0.016},
    {LM78_REG_CHIPSET, "Chipset voltage", 0.0163},
    {LM78_REG_5V, "+5V voltage    ", 0.0269},
    {LM78_REG_DIMM, "DIMM voltage   ", 0.016},
    {LM78_REG_BATT, "Batt voltage   ", 0.0123},
    {LM78_REG_STANDBY, "Standby voltage", 0.026},
};
} // namespace

void report_voltages()
{
    for (const VoltageChannel &ch : CHANNELS) {
        // Each input is read twice; both numbers of the line come from the
        // second read, so the raw count and the volts always agree.
        LM78_READ(ch.reg);
        const int raw = LM78_READ(ch.reg);
        std::printf("\t%s\t: [%3d] => %6.3f V\n", ch.label, raw, raw * ch.volts_per_count);
    }
}
