// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip_service.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "chip_steps.h"
#include "sim/sim_chip.h"
#include "sim/state_file.h"
#include "sim/state_writer.h"

// Each access is either answered by the simulated chip and logged, or, on the control port, turned
// into a step that bypasses the chip's ports. The chip keeps state between accesses, so they must
// arrive in the guest's order. The steps table is held by reference and must outlive the service,
// while the trace grows in memory for the caller to write out.
ChipService::ChipService(const ChipSteps &steps, std::string snapshot_dir)
    : steps_(steps), snapshot_dir_(std::move(snapshot_dir))
{
    sim_load_sample_board(chip_);
    trace_.reserve(1 << 16);
}

bool ChipService::access(char op, std::uint16_t port, std::uint8_t value, unsigned cpl, std::uint8_t &reply,
                         std::string &error)
{
    // Reads here give 0xff and leave no trace line; writing 7 is logged as "step 7", not as an
    // "out" line.
    if (port == CHIP_CONTROL_PORT) {
        reply = op == 'o' ? value : 0xff;
        return op != 'o' || start_step(value, error);
    }
    if (op == 'o') {
        sim_write_port(chip_, port, value);
        reply = value;
    } else {
        reply = sim_read_port(chip_, port);
    }
    // Formatted into the buffer: no system call per access.
    char line[40];
    const int n = std::snprintf(line, sizeof line, "%s 0x%03x 0x%02x cpl%u\n", op == 'o' ? "out" : "in", port,
                                static_cast<unsigned>(reply), cpl);
    trace_.append(line, static_cast<std::size_t>(n));
    return true;
}

bool ChipService::start_step(int step, std::string &error)
{
    const std::string snapshot = snapshot_dir_ + "/before-" + std::to_string(step) + ".state";
    if (!sim_write_state_file(snapshot.c_str(), chip_, error))
        return false;
    trace_ += "step " + std::to_string(step) + "\n";
    const std::string &state = steps_.state[static_cast<std::size_t>(step)];
    // Empty means keep the chip, yet the snapshot and trace line are already made.
    if (state.empty())
        return true;
    // A state file describes the monitor; the configuration space, with
    // where the monitor sits, stays as the guest left it.
    const SimSuperIo kept = chip_.superio;
    if (!sim_load_state_file(state.c_str(), chip_, error))
        return false;
    chip_.superio = kept;
    return true;
}
