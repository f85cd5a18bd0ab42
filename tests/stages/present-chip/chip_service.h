// SPDX-License-Identifier: GPL-2.0-or-later
// What the chip server does with each byte access the guest's device
// forwards: the simulated chip answers it, the trace records it, and a
// write to the control port 0xe9 starts a step (snapshot, trace line,
// state of the steps file).
#pragma once

#include <cstdint>
#include <string>

#include "chip_steps.h"
#include "sim/sim_chip.h"

constexpr std::uint16_t CHIP_CONTROL_PORT = 0xe9;

class ChipService {
public:
    ChipService(const ChipSteps &steps, std::string snapshot_dir);

    SimChip &chip() { return chip_; }
    const std::string &trace() const { return trace_; }

    // One access at privilege level cpl (0-3): 'i' reads (reply the byte
    // read), 'o' writes value (reply the value).  false with error set
    // when a step fails.
    bool access(char op, std::uint16_t port, std::uint8_t value, unsigned cpl, std::uint8_t &reply,
                std::string &error);

private:
    bool start_step(int step, std::string &error);

    const ChipSteps &steps_;
    std::string snapshot_dir_;
    SimChip chip_;
    std::string trace_;
};
