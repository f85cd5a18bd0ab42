// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated chip as the environment sets it up: the chip from
// W83627HF_SIM_STATE (the sample board when unset or empty) and the port
// trace to W83627HF_SIM_TRACE.  Shared by every program that serves port
// accesses from the simulated chip.
#pragma once

#include <string>

// Loads the chip behind the simulated primitives and opens the trace.
// Returns false with "FILE:LINE: what is wrong" or "FILE: reason".
bool sim_open_environment(std::string &error);

// Closes the trace, if any.  Returns false with "FILE: cannot write the
// trace" when any line of it failed to reach the file.
bool sim_close_trace(std::string &error);
