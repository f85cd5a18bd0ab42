// SPDX-License-Identifier: GPL-2.0-or-later
#include "pending_signal.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proc_line.h"

// Reads the process's status text once, gathering signal masks and the state letter, and decides
// only after the last line, so the order of the lines does not matter.
bool signal_waiting(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return true;
    // The thread's own pending set, the whole process's, and the blocked one.
    unsigned long long pending = 0, blocked = 0;
    bool dead = false;
    std::string text;
    while (read_proc_line(f, text)) {
        const char *line = text.c_str();
        // `name` must be the prefix just matched, as its length is the offset; strtoull itself
        // skips the blanks before the hex digits.
        const auto mask = [line](const char *name) {
            return std::strtoull(line + std::strlen(name), nullptr, 16);
        };
        if (std::strncmp(line, "SigPnd:", 7) == 0)
            pending |= mask("SigPnd:");
        else if (std::strncmp(line, "ShdPnd:", 7) == 0)
            pending |= mask("ShdPnd:");
        else if (std::strncmp(line, "SigBlk:", 7) == 0)
            blocked = mask("SigBlk:");
        else if (std::strncmp(line, "State:", 6) == 0) {
            // "State:\tZ (zombie)" leaves `state` at the Z.
            const char *state = line + 6 + std::strspn(line + 6, " \t");
            dead = *state == 'Z' || *state == 'X';
        }
    }
    std::fclose(f);
    // Signal n is bit n - 1: pending 0x4200 with blocked 0x200 leaves 0x4000, signal 15, so true;
    // pending 0x200 alone would give false.
    return dead || (pending & ~blocked) != 0;
}
