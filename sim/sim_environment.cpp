// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "chip_files.h"
#include "portio_sim.h"
#include "sim_chip.h"
#include "state_file.h"

namespace {
std::FILE *trace_file = nullptr;
const char *trace_path = nullptr;

// A variable set to the empty string counts as unset, so an empty W83627HF_SIM_TRACE leaves
// tracing off.
const char *setting(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}
} // namespace

bool sim_open_environment(std::string &error)
{
    const char *state = setting("W83627HF_SIM_STATE");
    try {
        if (state) {
            if (!sim_load_state_file(state, sim_chip(), error))
                return false;
        } else {
            sim_load_sample_board(sim_chip());
        }
    } catch (const std::bad_alloc &) {
        // What the load held is freed by now: the line fits.
        error = std::string(state ? state : "the sample board") + ": " + std::strerror(ENOMEM);
        return false;
    }

    // This pointer is getenv's own storage and is used again in sim_close_trace, so the
    // environment must not be changed in between.
    trace_path = setting("W83627HF_SIM_TRACE");
    if (trace_path) {
        trace_file = sim_open_output(trace_path, error);
        if (!trace_file)
            return false;
        sim_set_trace(trace_file);
    }
    return true;
}

// A trace cut short would mislead whoever reads it.
bool sim_close_trace(std::string &error)
{
    if (!trace_file)
        return true;
    // The port primitives hold the same stream: detached first, a later INP or OUTP cannot write
    // to it once closed.
    sim_set_trace(nullptr);
    // Asked before fclose, which ends the stream's life; an earlier failed write shows here even
    // if the final flush succeeds.
    const bool failed = std::ferror(trace_file) != 0;
    const bool closed = std::fclose(trace_file) == 0;
    // A second call now returns true without closing again.
    trace_file = nullptr;
    if (!closed || failed) {
        error = std::string(trace_path) + ": cannot write the trace";
        return false;
    }
    return true;
}
