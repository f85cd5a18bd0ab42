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

// The name in the abstract namespace (ss -x shows it with a leading
// '@'): after the chip's address port, the same for every install and
// width of the program.
constexpr char CHIP_LOCK_NAME[] = "w83627hf-monitor:0x295";

// TAKEN; BUSY_NAME when another process still holds the name, BUSY_FILE
// when one still holds the lock on the file; FAILED_NAME or FAILED_FILE,
// with errno set, when that part cannot be had at all.
enum class ChipLock : std::uint8_t { TAKEN, BUSY_NAME, BUSY_FILE, FAILED_NAME, FAILED_FILE };

// Takes the machine's chip lock until release_chip_lock(); the kernel
// drops it when the process ends, however it ends.  The lock is two: the
// name, which every run of one network namespace meets, then an exclusive
// flock() on `shared_file`, a descriptor this process opened itself of a
// file every run opens (the program's /proc/ioports), which every run that
// sees the same procfs meets, whatever its network namespace.  Always in
// that order, so that two runs never wait for each other.  Waits up to
// `wait_ms` in all while another process holds either.
ChipLock take_chip_lock(int shared_file, unsigned wait_ms);

// Lets go of the lock, both parts, if this process holds it, for another
// to take.  `shared_file` stays open.
void release_chip_lock();
