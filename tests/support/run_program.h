// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one of the built programs as a user would, and collects stdout,
// stderr and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal
};

enum class Stdout : std::uint8_t { CAPTURED, DEV_FULL, CLOSED, GIVEN };

struct RunOptions {
    std::vector<std::string> args;          // after argv[0]
    std::vector<std::string> env;           // NAME=VALUE, the whole environment
    Stdout stdout_to = Stdout::CAPTURED;
    uid_t as_uid = static_cast<uid_t>(-1);  // run as this user (needs root), -1 for ourselves
    // A network namespace of the run's own, where one can be made (root's
    // runs): the chip lock's name there is the run's alone, so that no other
    // run on this machine holds it up.
    bool own_network = false;
    // As root, where not empty: this file shown to the run as
    // /proc/ioports, in a mount namespace of its own, so that the run's
    // chip lock on it is its alone even where it runs as a user who could
    // not bind it (a harness started by that user).  No lock of the
    // machine's, nor another run's, holds it up then (status 126 when the
    // file cannot be shown so).
    std::string ioports{};
    int stdout_fd = -1; // the run's stdout, for Stdout::GIVEN
};

ProgramRun run_program(const std::string &path, const RunOptions &options = {});

// True when the real program's stderr begins with its refusal to touch a
// chip whose ports a kernel driver holds: what a run without a
// /proc/ioports of its own meets on a machine with such a driver loaded.
bool left_to_a_driver(const std::string &err);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

// A fresh directory for one test's files.
std::string temp_dir();
