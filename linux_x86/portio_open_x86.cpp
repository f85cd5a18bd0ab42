// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up on the real machine, in an order that keeps privilege short:
// ask for the two ports, open /proc/ioports while the kernel still shows
// this process its addresses, give up every privilege, and only then write
// anything.  A kernel driver's claim on the ports then stops the run before
// any port access; else a run that has the ports waits its turn at the
// chip.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../hw/lm78.h"
#include "../report/startup.h"
#include "chip_lock.h"
#include "descriptors.h"
#include "firmware_check.h"
#include "port_claims.h"
#include "port_grant.h"
#include "privileges.h"

const char program_name[] = "w83627hf-monitor";

namespace {
constexpr int EXIT_NO_DROP = 1;
constexpr int EXIT_NO_TURN = 1;
constexpr int EXIT_DRIVER_HOLDS = 1;
constexpr int EXIT_FIRMWARE_HOLDS = 1;
// The two ports the kernel grants, as the messages give them.
constexpr unsigned FIRST_PORT = LM78_ADDRESS_PORT;
constexpr unsigned LAST_PORT = LM78_DATA_PORT;
static_assert(CHIP_LOCK_WAIT_MS % 1000 == 0, "the busy message gives whole seconds");

// /proc/ioports is a few KiB; a longer one is looked at as far as it fits.
char ioports_text[64 * 1024];

std::size_t read_all(int fd, char *buf, std::size_t size)
{
    std::size_t have = 0;
    while (have < size) {
        const ssize_t n = read(fd, buf + have, size - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return have;
}

// A kernel driver that holds the ports (Linux's w83627hf, or another on
// the same addresses) selects registers and switches banks under its own
// lock: two users of the two-step protocol read each other's registers,
// and a bank select of one can land in a register the other selected, for
// both to read wrong from then on.  The chip is left to the driver.  True,
// with one line on stderr naming the claimant and what can be done, when a
// driver holds them.
bool left_to_a_driver(int ioports)
{
    if (ioports < 0)
        return false;
    const std::size_t length = read_all(ioports, ioports_text, sizeof ioports_text);
    close(ioports);
    char claimant[64];
    if (!find_port_claim(ioports_text, length, FIRST_PORT, LAST_PORT, claimant, sizeof claimant))
        return false;
    if (plausible_module_name(claimant))
        std::fprintf(stderr,
                     "%s: ports 0x%x-0x%x are claimed by the kernel driver '%s' (/proc/ioports); the chip is left "
                     "alone: unload the driver (modprobe -r %s), or read its values with 'sensors'\n",
                     program_name, FIRST_PORT, LAST_PORT, claimant, claimant);
    else
        // Nothing that modprobe or sensors could be told of by this name.
        std::fprintf(stderr,
                     "%s: ports 0x%x-0x%x are claimed by '%s' in the kernel (/proc/ioports); the chip is left "
                     "alone: unload the driver that claimed them\n",
                     program_name, FIRST_PORT, LAST_PORT, claimant);
    return true;
}

// Held from here to the report's last port access, so that the presence
// test, the bank switches and the last voltage all happen with no other run
// between two steps of the protocol.  A run without the ports never reaches
// the chip and needs no turn.  False, with the reason on stderr, when this
// run gets no turn.
bool wait_for_the_chip()
{
    switch (take_chip_lock(CHIP_LOCK_WAIT_MS)) {
    case ChipLock::TAKEN:
        return true;
    case ChipLock::BUSY:
        // Most often another run, but any process of any user can bind the
        // name: the line says no more than that one holds it.
        std::fprintf(stderr, "%s: the chip's lock (@%s) is still held by another process after %u s; no readings "
                             "taken\n",
                     program_name, CHIP_LOCK_NAME, CHIP_LOCK_WAIT_MS / 1000);
        break;
    case ChipLock::FAILED:
        std::fprintf(stderr, "%s: cannot keep other runs off the chip (a Unix socket of the abstract namespace): %s; "
                             "no readings taken\n",
                     program_name, std::strerror(errno));
        break;
    }
    return false;
}
} // namespace

int program_start()
{
    const int refused = request_ports();
    const char *remedy = refused ? port_grant_remedy(refused) : nullptr; // judged as started
    const int ioports = off_standard_streams(open("/proc/ioports", O_RDONLY | O_CLOEXEC));
    if (!refused) // root's alone to read, as the ports are the grant's
        firmware_tables_open();

    const char *failed = nullptr;
    if (drop_privileges(&failed) != 0) {
        std::fprintf(stderr, "%s: cannot give up privileges (%s): %s; stopping before any port access\n",
                     program_name, failed, std::strerror(errno));
        return EXIT_NO_DROP;
    }

    // A driver's claim is the whole answer, whether or not the ports were
    // granted: no port is touched either way, and its remedy comes first.
    if (left_to_a_driver(ioports))
        return EXIT_DRIVER_HOLDS;
    if (refused)
        std::fprintf(stderr, "%s: cannot access I/O ports 0x%x-0x%x: %s; %s\n", program_name, FIRST_PORT, LAST_PORT,
                     std::strerror(refused), remedy);
    if (!refused && !wait_for_the_chip())
        return EXIT_NO_TURN;
    if (!refused && !firmware_lets_the_chip_be_read(FIRST_PORT, LAST_PORT))
        return EXIT_FIRMWARE_HOLDS;
    return 0;
}

void program_leave_chip() { release_chip_lock(); }

int program_finish(int status) { return status; }
