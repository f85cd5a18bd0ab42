// SPDX-License-Identifier: GPL-2.0-or-later
#include "port_instruction.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr std::uint8_t OPERAND_SIZE = 0x66;
constexpr std::uint8_t REX_W = 0x08;
constexpr std::size_t LONGEST = 15; // no x86 instruction is longer

bool is_rex(std::uint8_t b) { return (b & 0xf0) == 0x40; }
} // namespace

PortInstruction decode_port_instruction(const std::uint8_t *code, std::size_t available, bool long_mode)
{
    PortInstruction insn;
    if (available > LONGEST)
        available = LONGEST;
    std::size_t i = 0;
    bool operand_size = false;
    while (i < available && code[i] == OPERAND_SIZE) {
        operand_size = true;
        ++i;
    }
    std::uint8_t rex = 0;
    if (long_mode && i < available && is_rex(code[i]))
        rex = code[i++];
    if (i >= available)
        return insn;

    const std::uint8_t op = code[i++];
    switch (op) {
    case 0xe4: // in al, imm8
    case 0xe5: // in ax/eax, imm8
    case 0xe6: // out imm8, al
    case 0xe7: // out imm8, ax/eax
        if (i >= available)
            return insn;
        insn.immediate_port = code[i++];
        break;
    case 0xec: // in al, dx
    case 0xed: // in ax/eax, dx
    case 0xee: // out dx, al
    case 0xef: // out dx, ax/eax
        insn.port_in_dx = true;
        break;
    default:
        return insn;
    }
    insn.decoded = true;
    insn.out = (op & 0x02) != 0;
    // REX.W does not make IN or OUT 64 bits wide, but it outranks 0x66.
    if ((op & 0x01) == 0)
        insn.size = 1;
    else
        insn.size = (operand_size && !(rex & REX_W)) ? 2 : 4;
    insn.length = static_cast<unsigned>(i);
    return insn;
}
