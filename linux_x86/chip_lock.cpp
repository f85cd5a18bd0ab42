// SPDX-License-Identifier: GPL-2.0-or-later
// The lock is first a Unix socket bound to a fixed name in the abstract
// namespace: the kernel keeps one binding of a name at a time, for any
// user, and frees it when the socket's last descriptor goes, which at the
// latest is the process's end.  Every run sees the same name whatever its
// user, mount namespace or root directory; but each network namespace has
// names of its own (unshare -n, systemd's PrivateNetwork=yes).  So the
// lock is also a flock() on the /proc/ioports the run opened: any user may
// take one on a file it can read, every namespace that sees the same
// procfs (network, mount: PrivateTmp=yes) meets the same lock, and the
// kernel drops it with the descriptor.  No file is made for either.  Runs
// with neither in common (a container's own procfs and network) are not
// kept apart.
#include "chip_lock.h"

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): clock_gettime and nanosleep are POSIX's
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "descriptors.h"

namespace {
// Often enough that a run waiting behind a finished one barely notices.
constexpr long RETRY_MS = 5;

// Held until released, or else until the process ends.
int held = -1;
int held_file = -1;

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void sleep_ms(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Sleeps a retry's time, or what is left of it; false once the deadline
// has passed.
bool wait_a_little(long long deadline)
{
    const long long left = deadline - now_ms();
    if (left <= 0)
        return false;
    sleep_ms(left < RETRY_MS ? static_cast<long>(left) : RETRY_MS);
    return true;
}

ChipLock lock_the_file(int shared_file, long long deadline)
{
    for (;;) {
        if (flock(shared_file, LOCK_EX | LOCK_NB) == 0)
            return ChipLock::TAKEN;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return ChipLock::FAILED_FILE;
        if (!wait_a_little(deadline))
            return ChipLock::BUSY_FILE;
    }
}
} // namespace

ChipLock take_chip_lock(int shared_file, unsigned wait_ms)
{
    if (held >= 0)
        return ChipLock::TAKEN;
    const int fd = off_standard_streams(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd < 0)
        return ChipLock::FAILED_NAME;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace, its length as given.
    std::memcpy(name.sun_path + 1, CHIP_LOCK_NAME, sizeof CHIP_LOCK_NAME - 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof CHIP_LOCK_NAME - 1);

    const long long deadline = now_ms() + wait_ms;
    ChipLock got = ChipLock::TAKEN;
    for (;;) {
        if (bind(fd, reinterpret_cast<const sockaddr *>(&name), length) == 0)
            break;
        if (errno != EADDRINUSE) {
            got = ChipLock::FAILED_NAME;
            break;
        }
        if (!wait_a_little(deadline)) {
            got = ChipLock::BUSY_NAME;
            break;
        }
    }
    if (got == ChipLock::TAKEN)
        got = lock_the_file(shared_file, deadline);
    if (got != ChipLock::TAKEN) {
        const int why = errno;
        close(fd);
        errno = why;
        return got;
    }
    held = fd;
    held_file = shared_file;
    return ChipLock::TAKEN;
}

void release_chip_lock()
{
    if (held < 0)
        return;
    flock(held_file, LOCK_UN);
    close(held);
    held = -1;
    held_file = -1;
}
