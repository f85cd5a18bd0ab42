// SPDX-License-Identifier: GPL-2.0-or-later
#include "chip_link.h"

#include <poll.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

namespace {
// MSG_NOSIGNAL: a gone chip owner is an error to report, not a SIGPIPE.
bool send_message(int link, const ChipMessage &m)
{
    for (;;) {
        const ssize_t sent = send(link, &m, sizeof m, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(sizeof m))
            return true;
        // Only a send interrupted by a signal is repeated; any other failure ends the loop.
        if (sent >= 0 || errno != EINTR)
            return false;
    }
}
} // namespace

bool chip_link_notify(int link, ChipMessageKind kind, int pid)
{
    return send_message(link, ChipMessage{kind, 0, 0, 0, pid});
}

// Only sends. The reply carries no port or tag, so fetch it with chip_link_answer before asking
// again.
bool chip_link_ask(int link, bool out, unsigned size, std::uint16_t port, std::uint16_t value)
{
    return send_message(link, ChipMessage{out ? ChipMessageKind::PORT_OUT : ChipMessageKind::PORT_IN,
                                          static_cast<std::uint8_t>(size), port, value, 0});
}

ChipAnswer chip_link_answer(int link, int most_ms, std::uint16_t &read)
{
    pollfd p{link, POLLIN, 0};
    const int ready = poll(&p, 1, most_ms);
    // The access is still pending, so the caller waits again without asking again.
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return ChipAnswer::NOT_YET;
    if (ready < 0)
        return ChipAnswer::GONE;
    // MSG_DONTWAIT keeps the time limit: if nothing is there after all, recv returns EAGAIN
    // instead of blocking.
    const ssize_t n = recv(link, &read, sizeof read, MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof read))
        return ChipAnswer::READ;
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return ChipAnswer::NOT_YET;
    // A closed peer gives 0 bytes, which is no error to recv, so errno is set here.
    if (n >= 0)
        errno = EPIPE;
    return ChipAnswer::GONE;
}
