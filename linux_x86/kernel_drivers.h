// SPDX-License-Identifier: GPL-2.0-or-later
// The kernel's drivers, as sysfs shows them to any user.
#pragma once

#include <cstddef>
#include <string>

#include "port_claims.h"

// A driver is a directory SYSFS/bus/BUS/drivers/NAME, or a module
// SYSFS/module/NAME.  Where there is no SYSFS/bus to look in (a chroot
// without /sys), any name that could be a module's counts: a name is
// never let off for want of a place to look it up.
class SysfsDrivers {
public:
    explicit SysfsDrivers(const char *sysfs = "/sys");
    bool has(const char *name) const;
    // This judge, for find_port_claim(); no longer than it lives.
    KernelDrivers judge() const;

private:
    std::string sysfs_;
};

// The Super-I/O hardware monitor drivers name their platform device after
// the chip's base port in decimal (w83627hf.656 for 0x290), and sysfs
// shows it, and the driver bound to it, to anyone: true, with that
// driver's name in `driver` (cut to fit), when one is bound to a device
// NAME.BASE under SYSFS/bus/platform/devices.
bool platform_driver_at(const char *sysfs, unsigned base, char *driver, std::size_t size);
