// SPDX-License-Identifier: GPL-2.0-or-later
// Port primitives that record every call and answer reads from a script,
// for testing the chip access layer access by access.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct PortAccess {
    std::string op; // "in", "out", "inw", "outw"
    std::uint16_t port;
    std::uint16_t value; // written, or returned
    bool operator==(const PortAccess &o) const
    {
        return op == o.op && port == o.port && value == o.value;
    }
};

struct FakePorts {
    std::vector<PortAccess> log;
    std::map<std::uint16_t, std::deque<std::uint16_t>> reads; // per port; 0 once used up

    void reset()
    {
        log.clear();
        reads.clear();
    }
};

FakePorts &fake_ports();
