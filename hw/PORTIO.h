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

// Brings the port layer up before the program does anything else: on real
// ports it asks the kernel for the monitor's two ports and gives up every
// other privilege; on the simulated chip it loads the chip's state.  It may
// print to stderr and may end the program when it cannot go on.
void portio_open();

// The program's name as its diagnostics give it.
extern const char portio_program[];
