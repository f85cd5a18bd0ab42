// SPDX-License-Identifier: GPL-2.0-or-later
#include "fake_port.h"

#include <cstdint>

#include "hw/PORTIO.h"

FakePorts &fake_ports()
{
    static FakePorts ports;
    return ports;
}

namespace {
std::uint16_t next_read(std::uint16_t port)
{
    auto &queue = fake_ports().reads[port];
    if (queue.empty())
        return 0;
    const std::uint16_t v = queue.front();
    queue.pop_front();
    return v;
}
} // namespace

// The fake bus hands back whatever the script says, upper byte included, so
// the layer above is tested against a primitive that does not mask.
std::uint16_t INP(std::uint16_t port)
{
    const std::uint16_t v = next_read(port);
    fake_ports().log.push_back({"in", port, v});
    return v;
}

void OUTP(std::uint16_t port, std::uint16_t value) { fake_ports().log.push_back({"out", port, value}); }

std::uint16_t INPW(std::uint16_t port)
{
    const std::uint16_t v = next_read(port);
    fake_ports().log.push_back({"inw", port, v});
    return v;
}

void OUTPW(std::uint16_t port, std::uint16_t value) { fake_ports().log.push_back({"outw", port, value}); }
