// SPDX-License-Identifier: GPL-2.0-or-later
// The lock is a Unix socket bound to a fixed name in the abstract namespace:
// the kernel keeps one binding of a name at a time, for any user, and frees
// it when the socket's last descriptor goes, which at the latest is the
// process's end.  No file is made, and none is needed: every run sees the
// same name whatever its user, mount namespace or root directory.  (Network
// namespaces each have their own names: runs in separate containers are
// not kept apart.)
#include "chip_lock.h"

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
} // namespace

ChipLock take_chip_lock(unsigned wait_ms)
{
    if (held >= 0)
        return ChipLock::TAKEN;
    const int fd = off_standard_streams(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd < 0)
        return ChipLock::FAILED;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace, its length as given.
    std::memcpy(name.sun_path + 1, CHIP_LOCK_NAME, sizeof CHIP_LOCK_NAME - 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof CHIP_LOCK_NAME - 1);

    const long long deadline = now_ms() + wait_ms;
    for (;;) {
        if (bind(fd, reinterpret_cast<const sockaddr *>(&name), length) == 0) {
            held = fd;
            return ChipLock::TAKEN;
        }
        if (errno != EADDRINUSE) {
            const int why = errno;
            close(fd);
            errno = why;
            return ChipLock::FAILED;
        }
        const long long left = deadline - now_ms();
        if (left <= 0) {
            close(fd);
            return ChipLock::BUSY;
        }
        sleep_ms(left < RETRY_MS ? static_cast<long>(left) : RETRY_MS);
    }
}

void release_chip_lock()
{
    if (held < 0)
        return;
    close(held);
    held = -1;
}
