// SPDX-License-Identifier: GPL-2.0-or-later
// The x86 port instructions as the CPU decodes them at a faulting
// instruction pointer: IN and OUT with an 8-bit immediate port or the port
// in DX, a byte, word or doubleword wide.
#pragma once

#include <cstddef>
#include <cstdint>

struct PortInstruction {
    bool decoded = false; // an IN or OUT; nothing else is served
    bool out = false;     // OUT (to the port) or IN (from it)
    unsigned size = 0;    // bytes moved: 1, 2 or 4
    bool port_in_dx = false;
    std::uint8_t immediate_port = 0; // the port of the E4-E7 forms
    unsigned length = 0;  // bytes of the instruction, prefixes included
};

// `code` holds the `available` bytes at the instruction pointer.  In 64-bit
// mode 0x40-0x4f are REX prefixes; in 32-bit mode they are instructions of
// their own.  Prefixes other than the operand size (0x66) and REX are not
// what our primitives compile to: such an instruction is not decoded.
PortInstruction decode_port_instruction(const std::uint8_t *code, std::size_t available, bool long_mode);
