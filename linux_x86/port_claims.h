// SPDX-License-Identifier: GPL-2.0-or-later
// Kernel drivers that hold the monitor's ports, as /proc/ioports shows them.
#pragma once

#include <cstddef>

// Looks through /proc/ioports text for a driver's claim on ports
// first..last and copies the claimant's name (printable, cut to fit) into
// `claimant`.  A claim is an entry with nothing nested under it; the
// firmware's reservations ("pnp 00:08") and bus windows around the ports
// are not drivers.  Where the kernel hides the addresses from this user
// (every range reads 0000-0000), only the kernel's own w83627hf driver is
// recognised, by name.
bool find_port_claim(const char *text, std::size_t length, unsigned first, unsigned last, char *claimant,
                     std::size_t claimant_size);

// True when `name` could be a kernel module's, to be given to modprobe -r
// as it is: 1 to 55 of lower-case letters, digits, '_' and '-'.
bool plausible_module_name(const char *name);
