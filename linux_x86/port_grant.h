// SPDX-License-Identifier: GPL-2.0-or-later
// Access to the monitor's ports on a real machine, as the kernel grants it.
#pragma once

// Asks the kernel for exactly ports 0x295-0x296 (ioperm).  Returns 0, or
// the kernel's errno.
int request_ports();

// True once the kernel has granted the ports to this process.
bool ports_granted();

// What a user can do about a refusal with this errno, judged by the
// privilege the process holds now (its effective user, CAP_SYS_RAWIO in its
// effective set, and whose user namespace it is): call it before giving any
// up.
const char *port_grant_remedy(int why);
