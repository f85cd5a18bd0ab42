// SPDX-License-Identifier: GPL-2.0-or-later
// A program started and left running, for the tests that act on it while
// it runs (stop it, kill it, feed its stdin) and look at the processes it
// starts.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class BackgroundRun {
public:
    // `argv[0]` is the program's path; `env` its whole environment.  Its
    // stdin and stdout are pipes of this side's; stderr goes to `err_path`.
    BackgroundRun(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &err_path);
    ~BackgroundRun(); // kills the run if it has not been waited for
    BackgroundRun(const BackgroundRun &) = delete;
    BackgroundRun &operator=(const BackgroundRun &) = delete;

    pid_t pid() const { return pid_; }
    void send(const std::string &text); // to its stdin
    // Its stdout, read for up to `ms` milliseconds or until it holds `until`
    // (or until its end, with `until` empty).
    std::string read_out(int ms, const std::string &until = "");
    // Its exit status, or 128 + signal; waits for up to `ms` milliseconds,
    // then kills it (-1).
    int wait(int ms);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool waited_ = false;
};

// The processes whose parent is `pid`, in the order they were started.
std::vector<pid_t> children_of(pid_t pid);
// The kernel's one-letter state of `pid` (/proc/PID/stat): 'R', 'S', 'T',
// 't', ...; '?' when there is no such process.
char process_state(pid_t pid);
// Waits up to `ms` milliseconds for `done` to hold; whether it did.
bool within(int ms, const std::function<bool()> &done);
