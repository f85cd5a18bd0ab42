// Start-up of the simulated program: the chip from W83627HF_SIM_STATE (the
// sample board when unset or empty) and the port trace to
// W83627HF_SIM_TRACE.  Any problem stops the program before it prints.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "../hw/PORTIO.h"
#include "portio_sim.h"
#include "state_file.h"

const char portio_program[] = "w83627hf-monitor-sim";

namespace {
constexpr int EXIT_BAD_SETUP = 2;

std::FILE *trace_file = nullptr;
const char *trace_path = nullptr;

[[noreturn]] void stop(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", portio_program, message.c_str());
    std::exit(EXIT_BAD_SETUP);
}

// A trace cut short would mislead whoever reads it: a failed write
// turns the run into a failed one.
void close_trace()
{
    const bool failed = std::ferror(trace_file) != 0;
    if (std::fclose(trace_file) != 0 || failed) {
        std::fprintf(stderr, "%s: %s: cannot write the trace\n", portio_program, trace_path);
        std::fflush(stdout);
        _exit(EXIT_BAD_SETUP);
    }
}

const char *setting(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}
} // namespace

void portio_open()
{
    SimChip &chip = sim_chip();
    if (const char *state = setting("W83627HF_SIM_STATE")) {
        std::string error;
        if (!sim_load_state_file(state, chip, error))
            stop(error);
    } else {
        sim_load_sample_board(chip);
    }

    if ((trace_path = setting("W83627HF_SIM_TRACE"))) {
        trace_file = std::fopen(trace_path, "w");
        if (!trace_file)
            stop(std::string(trace_path) + ": " + std::strerror(errno));
        sim_set_trace(trace_file);
        std::atexit(close_trace);
    }
}
