// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up on the real machine, in an order that keeps privilege short:
// ask for the two ports, open /proc/ioports while the kernel still shows
// this process its addresses, give up every privilege, and only then write
// anything.  A run that has the ports then waits its turn at the chip, and
// right before its first port access looks for a kernel driver's claim on
// them (one that loaded while this run waited is seen too) and for a
// firmware region over them in the ACPI tables, opened before the drop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../hw/lm78.h"
#include "../report/startup.h"
#include "chip_lock.h"
#include "descriptors.h"
#include "firmware_check.h"
#include "kernel_drivers.h"
#include "port_claims.h"
#include "port_grant.h"
#include "privileges.h"

const char program_name[] = "w83627hf-monitor";

namespace {
constexpr int EXIT_NO_DROP = 1;
constexpr int EXIT_NO_TURN = 1;
constexpr int EXIT_DRIVER_HOLDS = 1;
constexpr int EXIT_NO_IOPORTS = 1;
constexpr int EXIT_FIRMWARE_HOLDS = 1;
// The two ports the kernel grants, as the messages give them.
constexpr unsigned FIRST_PORT = LM78_ADDRESS_PORT;
constexpr unsigned LAST_PORT = LM78_DATA_PORT;
static_assert(CHIP_LOCK_WAIT_MS % 1000 == 0, "the busy message gives whole seconds");

// /proc/ioports is a few KiB; a longer one is looked at as far as it fits.
char ioports_text[64 * 1024];

// The bytes read, or -1 with errno set when a read fails.
ssize_t read_all(int fd, char *buf, std::size_t size)
{
    int error = 0;
    const std::size_t have = read_up_to(fd, buf, size, &error);
    if (error) {
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(have);
}

// The claimant of the ports in this /proc/ioports text, judged by the
// drivers sysfs shows.  Where the addresses are hidden from this user, a
// driver bound to the chip's platform device is seen by its device's name.
bool find_claimant(const char *text, std::size_t length, char *claimant, std::size_t size)
{
    const SysfsDrivers sysfs;
    if (find_port_claim(text, length, FIRST_PORT, LAST_PORT, sysfs.judge(), claimant, size))
        return true;
    return addresses_hidden(text, length) && platform_driver_at("/sys", LM78_BASE_PORT, claimant, size);
}

void say_cannot_read_ioports(int why)
{
    std::fprintf(stderr,
                 "%s: cannot read /proc/ioports (%s), so a kernel driver holding the ports cannot be seen; no "
                 "readings taken\n",
                 program_name, std::strerror(why));
}

// A kernel driver that holds the ports (Linux's w83627hf, or another on
// the same addresses) selects registers and switches banks under its own
// lock: two users of the two-step protocol read each other's registers,
// and a bank select of one can land in a register the other selected, for
// both to read wrong from then on.  The chip is left to the driver:
// LEFT_TO_A_DRIVER, with one line on stderr naming the claimant and what
// can be done, when a driver holds them; UNREADABLE, with errno set and
// nothing said, when /proc/ioports cannot be read.
enum class Ports : std::uint8_t { FREE, LEFT_TO_A_DRIVER, UNREADABLE };

Ports left_to_a_driver(int ioports)
{
    if (ioports < 0)
        return Ports::UNREADABLE;
    const ssize_t length = read_all(ioports, ioports_text, sizeof ioports_text);
    if (length < 0)
        return Ports::UNREADABLE;
    char claimant[LONGEST_HOLDER_NAME + 1];
    if (!find_claimant(ioports_text, static_cast<std::size_t>(length), claimant, sizeof claimant))
        return Ports::FREE;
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
    return Ports::LEFT_TO_A_DRIVER;
}

// Held from here to the report's last port access, so that the presence
// test, the bank switches and the last voltage all happen with no other run
// between two steps of the protocol.  A run without the ports never reaches
// the chip and needs no turn.  False, with the reason on stderr, when this
// run gets no turn.
bool wait_for_the_chip(int ioports)
{
    const ChipLock got = take_chip_lock(ioports, CHIP_LOCK_WAIT_MS);
    const int why = errno;
    // Most often another run, but any process of any user can bind the name
    // or lock the file: the line says no more than that one holds it.
    const char *held = nullptr, *held_name = "";
    switch (got) {
    case ChipLock::TAKEN:
        return true;
    case ChipLock::BUSY_NAME:
        held = "@";
        held_name = CHIP_LOCK_NAME;
        break;
    case ChipLock::BUSY_FILE:
        // lslocks names its holder; another network namespace's run
        held = "a lock on /proc/ioports";
        break;
    case ChipLock::FAILED_NAME:
        std::fprintf(stderr, "%s: cannot keep other runs off the chip (a Unix socket of the abstract namespace): %s; "
                             "no readings taken\n",
                     program_name, std::strerror(why));
        return false;
    case ChipLock::FAILED_FILE:
        std::fprintf(stderr, "%s: cannot keep other runs off the chip (a lock on /proc/ioports): %s; no readings "
                             "taken\n",
                     program_name, std::strerror(why));
        return false;
    }
    std::fprintf(stderr, "%s: the chip's lock (%s%s) is still held by another process after %u s; no readings taken\n",
                 program_name, held, held_name, CHIP_LOCK_WAIT_MS / 1000);
    return false;
}
} // namespace

int program_start()
{
    const int refused = request_ports();
    const char *remedy = refused ? port_grant_remedy(refused) : nullptr; // judged as started
    const int ioports = off_standard_streams(open("/proc/ioports", O_RDONLY | O_CLOEXEC));
    const int ioports_error = ioports < 0 ? errno : 0;
    if (!refused) // root's alone to read, as the ports are the grant's
        firmware_tables_open();

    const char *failed = nullptr;
    if (drop_privileges(&failed) != 0) {
        std::fprintf(stderr, "%s: cannot give up privileges (%s): %s; stopping before any port access\n",
                     program_name, failed, std::strerror(errno));
        return EXIT_NO_DROP;
    }

    if (refused) {
        // No port will be touched: a driver's claim, the better answer,
        // replaces the refusal, and a /proc/ioports that cannot be read
        // changes nothing.
        if (left_to_a_driver(ioports) == Ports::LEFT_TO_A_DRIVER)
            return EXIT_DRIVER_HOLDS;
        std::fprintf(stderr, "%s: cannot access I/O ports 0x%x-0x%x: %s; %s\n", program_name, FIRST_PORT, LAST_PORT,
                     std::strerror(refused), remedy);
        return 0;
    }
    if (ioports < 0) {
        say_cannot_read_ioports(ioports_error);
        return EXIT_NO_IOPORTS;
    }
    if (!wait_for_the_chip(ioports))
        return EXIT_NO_TURN;
    // The turn is this run's: right before the first port access, whoever
    // else holds the ports now is seen.
    switch (left_to_a_driver(ioports)) {
    case Ports::FREE:
        // And no firmware region over them: the firmware's AML reads the
        // chip in the kernel, under no lock of ours.
        return firmware_lets_the_chip_be_read(FIRST_PORT, LAST_PORT) ? 0 : EXIT_FIRMWARE_HOLDS;
    case Ports::LEFT_TO_A_DRIVER:
        return EXIT_DRIVER_HOLDS;
    case Ports::UNREADABLE:
        say_cannot_read_ioports(errno);
        break;
    }
    return EXIT_NO_IOPORTS;
}

void program_leave_chip() { release_chip_lock(); }

int program_finish(int status) { return status; }
