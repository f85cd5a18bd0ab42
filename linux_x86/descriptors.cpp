// SPDX-License-Identifier: GPL-2.0-or-later
#include "descriptors.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

int off_standard_streams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // Takes the lowest free descriptor from 3 up: with 3 and 4 open, an `fd` of 1 becomes 5.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // close() may overwrite errno, which callers read when the copy failed.
    const int why = errno;
    close(fd);
    errno = why;
    return moved;
}

std::size_t read_up_to(int fd, void *buf, std::size_t size, int *error)
{
    auto *bytes = static_cast<unsigned char *>(buf);
    std::size_t have = 0;
    *error = 0;
    while (have < size) {
        const ssize_t n = read(fd, bytes + have, size - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *error = errno;
        // Zero is the end of input and leaves `*error` at 0; bytes from earlier reads are still
        // returned either way.
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return have;
}
