// SPDX-License-Identifier: GPL-2.0-or-later
// Descriptors the program opens for itself, kept off standard input, output
// and error.
#pragma once

#include <cstddef>

// Returns `fd`, or a close-on-exec copy of it at 3 or above when it took
// one of 0, 1 and 2 (a program started with one of them closed): writing the
// report or a message there must fail as on a closed descriptor, never land
// in a socket or file of this program's own.  The original is closed.
// Returns -1 with errno set when no copy can be made; a negative `fd` is
// returned as it is.
int off_standard_streams(int fd);

// Reads `fd` into `buf` until its end, a failed read or `size` bytes, a
// read interrupted by a signal tried again.  Returns the bytes read; `error`
// is the failed read's errno, or 0.
std::size_t read_up_to(int fd, void *buf, std::size_t size, int *error);
