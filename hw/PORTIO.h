// SPDX-License-Identifier: GPL-2.0-or-later
// The x86 I/O port primitives: the only code that touches the hardware.
// Each call is exactly one port access: no delay, no retry, no read-back.
#pragma once

#include <cstdint>

// Byte input: the byte read in bits 7-0, bits 15-8 always zero.
std::uint16_t INP(std::uint16_t port);
// Byte output of bits 7-0 of value; bits 15-8 are ignored.
void OUTP(std::uint16_t port, std::uint16_t value);
// Word input and output: all 16 bits.
std::uint16_t INPW(std::uint16_t port);
void OUTPW(std::uint16_t port, std::uint16_t value);
