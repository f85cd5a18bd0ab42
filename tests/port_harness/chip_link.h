// SPDX-License-Identifier: GPL-2.0-or-later
// The link between a harness that traces one program and a harness that
// holds the chip for two (the pair mode): each port access of the traced
// program goes over it and waits for its answer, so the chip's owner
// decides when it happens.  The traced side also tells when its program
// enters and leaves a system call, where it may wait for a long time
// without reaching a port; the chip's owner looks at the program (by its
// pid) to see whether it sleeps there.
#pragma once

#include <cstdint>

enum class ChipMessageKind : std::uint8_t {
    PORT_IN = 'i',
    PORT_OUT = 'o',
    SYSCALL_ENTRY = 's',
    SYSCALL_EXIT = 'u',
};

// One message a packet (SOCK_SEQPACKET); an access is answered with the
// 16-bit value read (0 for an out).
struct ChipMessage {
    ChipMessageKind kind;
    std::uint8_t size; // 1 or 2 bytes
    std::uint16_t port;
    std::uint16_t value; // what an out writes
    std::int32_t pid;    // the traced program
};

// The traced side.  False when the link is gone, with errno set.
bool chip_link_notify(int link, ChipMessageKind kind, int pid);
// An access is asked once and its answer awaited in steps, so that the
// program can take a signal while the chip's owner keeps it waiting.
bool chip_link_ask(int link, bool out, unsigned size, std::uint16_t port, std::uint16_t value);
enum class ChipAnswer : std::uint8_t { READ, NOT_YET, GONE };
// The answer to the access asked last, if it comes within `most_ms`
// milliseconds (or a signal comes first: NOT_YET); GONE with errno set.
ChipAnswer chip_link_answer(int link, int most_ms, std::uint16_t &read);
