// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdio.h> // NOLINT(modernize-deprecated-headers): open_memstream is POSIX's

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "sim/portio_sim.h"
#include "sim/state_file.h"

// Loads a state text into the simulated chip, runs code on it and returns what it printed along
// with its port accesses. run_on_sim points the simulator's trace at a memory stream and
// descriptor 1 at a scratch file while body runs, then undoes both. register_accesses rewrites the
// raw trace as short register reads and writes. run_on_sim loads nothing itself, so load_sim_state
// has to come first when a test needs a given state.
void load_sim_state(const std::string &state)
{
    std::string error;
    ASSERT_TRUE(sim_parse_state("state", state.data(), state.size(), sim_chip(), error)) << error;
}

namespace {
// What the code under test prints to stdout, taken by pointing file
// descriptor 1 at a scratch file while it runs: the sections print with
// plain printf, so nothing short of the descriptor sees all of it.
class StdoutCapture {
public:
    StdoutCapture() : file_(std::tmpfile())
    {
        // Text printed earlier may still be in stdio's buffer and would land in the scratch file
        // if not flushed to the real stdout first.
        std::fflush(stdout);
        saved_ = dup(1);
        if (file_ == nullptr || saved_ < 0 || dup2(fileno(file_), 1) < 0)
            ADD_FAILURE() << "cannot capture stdout";
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    ~StdoutCapture() { restore(); }

    std::string finish()
    {
        // Restoring first flushes the last of the output into the file, so the size taken below is
        // complete.
        restore();
        std::string text;
        if (file_ == nullptr)
            return text;
        // The whole file, read back from its start in one piece.
        long size = -1;
        if (std::fseek(file_, 0, SEEK_END) == 0)
            size = std::ftell(file_);
        if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            ADD_FAILURE() << "cannot read the captured stdout back";
        } else {
            text.resize(static_cast<std::size_t>(size));
            if (size > 0 && std::fread(text.data(), 1, text.size(), file_) != text.size())
                ADD_FAILURE() << "cannot read the captured stdout back";
        }
        std::fclose(file_);
        file_ = nullptr;
        return text;
    }

private:
    void restore()
    {
        // After finish the destructor calls this again; saved_ at -1 makes the second call do
        // nothing.
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }

    std::FILE *file_;
    int saved_ = -1;
};
} // namespace

SimRun run_on_sim(const std::function<void()> &body)
{
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *trace = open_memstream(&buf, &len);
    sim_set_trace(trace);
    StdoutCapture capture;
    body();
    SimRun run;
    run.out = capture.finish();
    sim_set_trace(nullptr);
    // fclose brings buf and len up to date, so they are read only after it; the simulator lets go
    // of the stream before that.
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
            if (!selected.empty())
                add("out:0x295=" + selected);
            selected = value.substr(2);
            continue;
        }
        if (!selected.empty() && port == "0x296" && (op == "in" || op == "out")) {
            // "out 0x295 0x28" then "in 0x296 0x87" gives "R28=87". Clearing the selection makes a
            // further data read without a new select come out in the raw form, "in:0x296=87".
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
