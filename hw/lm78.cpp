// SPDX-License-Identifier: GPL-2.0-or-later
#include "lm78.h"

#include <cstdint>

#include "PORTIO.h"

namespace {
// A register number or value goes to OUTP as the 16-bit value it converts
// to, unmasked: OUTP writes only its low byte to the port, so bits 7-0 are
// all that reach the chip.
std::uint16_t to_port_value(int v) { return static_cast<std::uint16_t>(v); }
} // namespace

int LM78_INIT() { return 0; }

int LM78_EXIST()
{
    OUTP(LM78_ADDRESS_PORT, to_port_value(0x20));
    INP(LM78_DATA_PORT);
    // The whole read-back counts: a busy chip (0xA0) is as good as absent.
    return INP(LM78_ADDRESS_PORT) == 0x20 ? 1 : 0;
}

int LM78_BUSY() { return (INP(LM78_ADDRESS_PORT) & LM78_BUSY_FLAG) ? 1 : 0; }

int LM78_READ(int reg)
{
    OUTP(LM78_ADDRESS_PORT, to_port_value(reg));
    return static_cast<int>(INP(LM78_DATA_PORT));
}

void LM78_WRITE(int reg, int value)
{
    OUTP(LM78_ADDRESS_PORT, to_port_value(reg));
    OUTP(LM78_DATA_PORT, to_port_value(value));
}
