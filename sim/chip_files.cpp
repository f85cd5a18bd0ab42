// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip_files.h"

#include <fcntl.h>
#include <stdio.h> // NOLINT(modernize-deprecated-headers): fdopen is POSIX's
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::FILE *failed(const char *path, const char *why, std::string &error)
{
    error = std::string(path) + ": " + why;
    return nullptr;
}

std::FILE *failed(const char *path, std::string &error) { return failed(path, std::strerror(errno), error); }

// `fd` moved to 3 or above, still closed on exec; -1 with errno set (and
// `fd` closed) when that fails.
int above_stdio(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int why = errno;
    close(fd);
    errno = why;
    return moved;
}

bool writable_kind(mode_t mode) { return S_ISREG(mode) || S_ISCHR(mode) || S_ISFIFO(mode); }

std::FILE *stream(int fd, const char *mode, const char *path, std::string &error)
{
    std::FILE *f = fdopen(fd, mode);
    if (!f) {
        failed(path, error);
        close(fd);
    }
    return f;
}
} // namespace

std::FILE *sim_open_input(const char *path, std::string &error)
{
    // Looked at before it is opened: opening a device or a FIFO may itself
    // do something (wait for a writer, start a watchdog).
    struct stat st {};
    if (stat(path, &st) != 0)
        return failed(path, error);
    if (S_ISDIR(st.st_mode))
        return failed(path, std::strerror(EISDIR), error);
    if (!S_ISREG(st.st_mode))
        return failed(path, "not a regular file", error);
    // Without blocking, and looked at again: it may have been swapped since.
    const int fd = above_stdio(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd < 0)
        return failed(path, error);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return failed(path, "not a regular file", error);
    }
    return stream(fd, "rb", path, error);
}

std::FILE *sim_open_output(const char *path, std::string &error)
{
    constexpr char WRONG_KIND[] = "not a regular file, character device or pipe";
    struct stat st {};
    const bool exists = stat(path, &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return failed(path, std::strerror(EISDIR), error);
    if (exists && !writable_kind(st.st_mode))
        return failed(path, WRONG_KIND, error);
    // A FIFO opened for writing without blocking fails at once when nothing
    // has it open for reading, where a plain open would wait for ever.
    const int fd = above_stdio(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd < 0 && errno == ENXIO && exists && S_ISFIFO(st.st_mode))
        return failed(path, "a FIFO that nothing reads", error);
    if (fd < 0)
        return failed(path, error);
    if (fstat(fd, &st) != 0 || !writable_kind(st.st_mode)) {
        close(fd);
        return failed(path, WRONG_KIND, error);
    }
    // Written as any file is from here on: a slow reader is waited for.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failed(path, error);
        close(fd);
        return nullptr;
    }
    return stream(fd, "w", path, error);
}
