// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of the simulated program: the chip and trace as the environment
// sets them up; any problem stops the program before it prints.  At the
// end, a trace that failed turns the run into a failed one, whatever the
// report did.
#include <cstdio>
#include <string>

#include "../report/startup.h"
#include "sim_environment.h"

const char program_name[] = "w83627hf-monitor-sim";

namespace {
constexpr int EXIT_BAD_SETUP = 2;
} // namespace

int program_start()
{
    std::string error;
    if (!sim_open_environment(error)) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
        return EXIT_BAD_SETUP;
    }
    return 0;
}

// The simulated chip is this process's own.
void program_leave_chip() {}

int program_finish(int status)
{
    std::string error;
    if (!sim_close_trace(error)) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
        return EXIT_BAD_SETUP;
    }
    return status;
}
