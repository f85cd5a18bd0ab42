// SPDX-License-Identifier: GPL-2.0-or-later
// The program's code as it stood while the harness could still read it.
// A program that makes itself undumpable shuts out a tracer without
// CAP_SYS_PTRACE (an ordinary user's harness) from its memory; its code
// does not change after that, so the harness reads it once, just before.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// prctl(PR_SET_DUMPABLE, ...) at its entry, by the tracee's ABI.
bool is_set_dumpable(std::uint32_t arch, std::uint64_t nr, const std::uint64_t *args);

class CodeSnapshot {
public:
    // Copies every executable mapping of `pid` (/proc/PID/maps, /proc/PID/mem).
    void take(pid_t pid);
    bool taken() const { return taken_; }
    // Up to `size` bytes at `address`, as far as one copied mapping holds them.
    std::size_t read(std::uint64_t address, std::uint8_t *out, std::size_t size) const;

private:
    struct Mapping {
        std::uint64_t start;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Mapping> mappings_;
    bool taken_ = false;
};
