// SPDX-License-Identifier: GPL-2.0-or-later
// Kernel drivers that hold the monitor's ports, as /proc/ioports shows them.
#pragma once

#include <cstddef>

// Whether the kernel has a driver of a given name.  /proc/ioports gives
// every holder of a range a name: a driver's own, but also the firmware's
// reservations ("pnp 00:08" before Linux 7, "PNP0C02:00" after), ACPI's
// blocks and the PCI bus windows, none of which ever touches the chip.
// A function and its context, not a virtual call: a sanitizer's check of
// one needs descriptors of its own, which a run may not have to spare.
struct KernelDrivers {
    // `name` is fit for a path (fit_for_a_path()).
    bool (*is_driver)(const char *name, const void *context);
    const void *context;

    bool has(const char *name) const { return is_driver(name, context); }
};

// The longest holder's name looked at; a longer one is no driver's.
constexpr std::size_t LONGEST_HOLDER_NAME = 63;

// True when `name` may be one component of a path: 1 to
// LONGEST_HOLDER_NAME printable characters, no '/', not "." or "..".
bool fit_for_a_path(const char *name);

// Looks through /proc/ioports text for a driver's claim on ports
// first..last and copies the claimant's name into `claimant` (cut to fit).
// A claim is an entry over any of the ports, at any depth, nested or not,
// whose name is fit for a path and one of `drivers`.  Where the kernel
// hides the addresses from this user, only the kernel's own w83627hf
// driver is recognised, by name.
bool find_port_claim(const char *text, std::size_t length, unsigned first, unsigned last,
                     const KernelDrivers &drivers, char *claimant, std::size_t claimant_size);

// True when the kernel hid the addresses from this user: every range
// reads 0000-0000 (or there is no entry at all).
bool addresses_hidden(const char *text, std::size_t length);

// True when `name` could be a kernel module's, to be given to modprobe -r
// as it is: 1 to 55 of lower-case letters, digits, '_' and '-'.
bool plausible_module_name(const char *name);
