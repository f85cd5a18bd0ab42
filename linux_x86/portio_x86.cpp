// SPDX-License-Identifier: GPL-2.0-or-later
// The port primitives on a real x86 machine: one in/out instruction each.
//
// The kernel grants the monitor's two ports and nothing else.  Where it
// refuses, the primitives behave as an empty ISA bus does (reads give 0xff,
// writes are lost) instead of faulting, so the presence test reports a
// missing chip.
#include "../hw/PORTIO.h"

#include <cstdint>

#include "port_grant.h"

namespace {
inline std::uint8_t in_byte(std::uint16_t port)
{
    std::uint8_t value;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void out_byte(std::uint16_t port, std::uint8_t value)
{
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

inline std::uint16_t in_word(std::uint16_t port)
{
    std::uint16_t value;
    __asm__ __volatile__("inw %w1, %w0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void out_word(std::uint16_t port, std::uint16_t value)
{
    __asm__ __volatile__("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

constexpr std::uint16_t EMPTY_BUS = 0xffff;
} // namespace

std::uint16_t INP(std::uint16_t port)
{
    if (!ports_granted())
        return EMPTY_BUS & 0xff;
    return in_byte(port);
}

void OUTP(std::uint16_t port, std::uint16_t value)
{
    if (ports_granted())
        out_byte(port, static_cast<std::uint8_t>(value & 0xff));
}

std::uint16_t INPW(std::uint16_t port)
{
    if (!ports_granted())
        return EMPTY_BUS;
    return in_word(port);
}

void OUTPW(std::uint16_t port, std::uint16_t value)
{
    if (ports_granted())
        out_word(port, value);
}
