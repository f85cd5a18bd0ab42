// Start-up of the simulated program: the chip and trace as the environment
// sets them up.  Any problem stops the program before it prints.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "../hw/PORTIO.h"
#include "sim_environment.h"

const char portio_program[] = "w83627hf-monitor-sim";

namespace {
constexpr int EXIT_BAD_SETUP = 2;

// A failed trace turns the run into a failed one, whatever the report did.
void close_trace()
{
    std::string error;
    if (!sim_close_trace(error)) {
        std::fprintf(stderr, "%s: %s\n", portio_program, error.c_str());
        std::fflush(stdout);
        _exit(EXIT_BAD_SETUP);
    }
}
} // namespace

void portio_open()
{
    std::string error;
    if (!sim_open_environment(error)) {
        std::fprintf(stderr, "%s: %s\n", portio_program, error.c_str());
        std::exit(EXIT_BAD_SETUP);
    }
    std::atexit(close_trace);
}
