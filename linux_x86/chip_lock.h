// SPDX-License-Identifier: GPL-2.0-or-later
// One run at a time at the chip: the address/data protocol takes two port
// accesses and the temperature section switches banks, so two runs that
// interleave read each other's registers.
#pragma once

#include <cstdint>

// How long a run waits for another to finish with the chip.  A report's 65
// port accesses take well under a millisecond and its whole run a few, even
// on the board's one CPU with a scheduler tick or two in between; only a run
// that is stopped or stuck (Ctrl-Z, a debugger, a hung terminal) holds the
// chip this long, and a script that reports every few seconds is not held
// up by more than this.
constexpr unsigned CHIP_LOCK_WAIT_MS = 1000;

// The lock's name in the abstract namespace (ss -x shows it with a leading
// '@'): after the chip's address port, the same for every install and
// width of the program.
constexpr char CHIP_LOCK_NAME[] = "w83627hf-monitor:0x295";

enum class ChipLock : std::uint8_t { TAKEN, BUSY, FAILED };

// Takes the machine's chip lock until release_chip_lock(); the kernel
// drops it when the process ends, however it ends.  Waits up to
// `wait_ms` while another process holds it: BUSY when it is still held
// then, FAILED with errno set when the lock cannot be had at all.
ChipLock take_chip_lock(unsigned wait_ms);

// Lets go of the lock, if this process holds it, for another to take.
void release_chip_lock();
