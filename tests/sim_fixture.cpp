#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <stdio.h> // NOLINT(modernize-deprecated-headers): open_memstream is POSIX's

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "sim/portio_sim.h"
#include "sim/state_file.h"

// Loads state text into the chip that sim_chip() returns, runs a function against it, and hands
// back what it printed and which ports it touched. run_on_sim installs a memory stream as the
// trace, points descriptor 1 at a scratch file through StdoutCapture, and afterwards folds the
// trace into register accesses. Loading comes first, since the body runs on whatever the chip
// holds by then.
void load_sim_state(const std::string &state)
{
    std::string error;
    ASSERT_TRUE(sim_parse_state("state", state.data(), state.size(), sim_chip(), error)) << error;
}

SimRun run_on_sim(const std::function<void()> &body)
{
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *trace = open_memstream(&buf, &len);
    sim_set_trace(trace);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    SimRun run;
    run.out = testing::internal::GetCapturedStdout();
    sim_set_trace(nullptr);
    std::fclose(trace);
    run.trace.assign(buf, len);
    std::free(buf);
    run.accesses = register_accesses(run.trace);
    return run;
}

std::string register_accesses(const std::string &trace)
{
    std::istringstream lines(trace);
    std::string op, port, value, selected, out;
    auto add = [&out](const std::string &item) { out += (out.empty() ? "" : " ") + item; };
    while (lines >> op >> port >> value) {
        if (op == "out" && port == "0x295") {
            // A select with no data access after it is kept: selecting 0x28, then 0x29, then
            // reading 0x57 gives "out:0x295=28 R29=57".
            if (!selected.empty())
                add("out:0x295=" + selected);
            selected = value.substr(2);
            continue;
        }
        if (!selected.empty() && port == "0x296" && (op == "in" || op == "out")) {
            add((op == "in" ? "R" : "W") + selected + "=" + value.substr(2));
            selected.clear();
            continue;
        }
        if (!selected.empty())
            add("out:0x295=" + selected);
        selected.clear();
        add(op + ":" + port + "=" + value.substr(2));
    }
    if (!selected.empty())
        add("out:0x295=" + selected);
    return out;
}
