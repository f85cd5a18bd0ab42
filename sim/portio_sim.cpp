// SPDX-License-Identifier: GPL-2.0-or-later
// The port primitives on the simulated chip.  A word access reaches the
// 8-bit chip as two byte accesses, low byte at the port, high at port + 1,
// as on the ISA bus; it is traced as the one call it was.
#include "portio_sim.h"

#include <cstdint>
#include <cstdio>

#include "../hw/PORTIO.h"
#include "sim_chip.h"

namespace {
SimChip the_chip;
std::FILE *trace_file = nullptr;

void trace(const char *op, std::uint16_t port, unsigned value, int digits)
{
    if (trace_file)
        std::fprintf(trace_file, "%s 0x%03x 0x%0*x\n", op, port, digits, value);
}
} // namespace

SimChip &sim_chip() { return the_chip; }

void sim_set_trace(std::FILE *trace) { trace_file = trace; }

std::uint16_t INP(std::uint16_t port)
{
    const std::uint8_t v = sim_read_port(the_chip, port);
    trace("in", port, v, 2);
    return v;
}

void OUTP(std::uint16_t port, std::uint16_t value)
{
    sim_write_port(the_chip, port, static_cast<std::uint8_t>(value & 0xff));
    trace("out", port, value & 0xffu, 2);
}

std::uint16_t INPW(std::uint16_t port)
{
    const unsigned low = sim_read_port(the_chip, port);
    const unsigned high = sim_read_port(the_chip, static_cast<std::uint16_t>(port + 1));
    const std::uint16_t v = static_cast<std::uint16_t>(low | high << 8);
    trace("inw", port, v, 4);
    return v;
}

void OUTPW(std::uint16_t port, std::uint16_t value)
{
    sim_write_port(the_chip, port, static_cast<std::uint8_t>(value & 0xff));
    sim_write_port(the_chip, static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
    trace("outw", port, value, 4);
}
