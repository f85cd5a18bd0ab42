// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portio_sim.h"
#include "sim_chip.h"
#include "state_file.h"

namespace {
std::FILE *trace_file = nullptr;
const char *trace_path = nullptr;

const char *setting(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}
} // namespace

bool sim_open_environment(std::string &error)
{
    SimChip &chip = sim_chip();
    if (const char *state = setting("W83627HF_SIM_STATE")) {
        if (!sim_load_state_file(state, chip, error))
            return false;
    } else {
        sim_load_sample_board(chip);
    }

    trace_path = setting("W83627HF_SIM_TRACE");
    if (trace_path) {
        trace_file = std::fopen(trace_path, "w");
        if (!trace_file) {
            error = std::string(trace_path) + ": " + std::strerror(errno);
            return false;
        }
        sim_set_trace(trace_file);
    }
    return true;
}

// A trace cut short would mislead whoever reads it.
bool sim_close_trace(std::string &error)
{
    if (!trace_file)
        return true;
    sim_set_trace(nullptr);
    const bool failed = std::ferror(trace_file) != 0;
    const bool closed = std::fclose(trace_file) == 0;
    trace_file = nullptr;
    if (!closed || failed) {
        error = std::string(trace_path) + ": cannot write the trace";
        return false;
    }
    return true;
}
