// SPDX-License-Identifier: GPL-2.0-or-later
#include "kernel_drivers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
bool is_directory(const char *path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// SYSFS/bus/BUS/drivers/NAME for some BUS.
bool bus_driver(const char *sysfs, const char *name)
{
    char path[512];
    std::snprintf(path, sizeof path, "%s/bus", sysfs);
    DIR *buses = opendir(path);
    if (!buses)
        return false;
    bool found = false;
    while (const dirent *bus = readdir(buses)) {
        if (!fit_for_a_path(bus->d_name))
            continue;
        const int n = std::snprintf(path, sizeof path, "%s/bus/%s/drivers/%s", sysfs, bus->d_name, name);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof path && is_directory(path)) {
            found = true;
            break;
        }
    }
    closedir(buses);
    return found;
}

// "w83627hf.656" for `suffix` ".656": a name before it, and nothing after.
bool ends_with(const char *name, const char *suffix)
{
    const std::size_t n = std::strlen(name), s = std::strlen(suffix);
    return n > s && std::strcmp(name + n - s, suffix) == 0;
}
} // namespace

SysfsDrivers::SysfsDrivers(const char *sysfs) : sysfs_(sysfs), readable_(false)
{
    char path[512];
    std::snprintf(path, sizeof path, "%s/bus", sysfs_);
    DIR *buses = opendir(path);
    if (buses) {
        readable_ = true;
        closedir(buses);
    }
}

bool SysfsDrivers::has(const char *name) const
{
    if (!fit_for_a_path(name))
        return false;
    if (!readable_)
        return plausible_module_name(name);
    char path[512];
    const int n = std::snprintf(path, sizeof path, "%s/module/%s", sysfs_, name);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof path && is_directory(path))
        return true;
    return bus_driver(sysfs_, name);
}

KernelDrivers SysfsDrivers::judge() const
{
    return {[](const char *name, const void *self) { return static_cast<const SysfsDrivers *>(self)->has(name); },
            this};
}

bool platform_driver_at(const char *sysfs, unsigned base, char *driver, std::size_t size)
{
    char path[512], suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%u", base);
    std::snprintf(path, sizeof path, "%s/bus/platform/devices", sysfs);
    DIR *devices = opendir(path);
    if (!devices)
        return false;
    bool found = false;
    while (const dirent *device = readdir(devices)) {
        if (!fit_for_a_path(device->d_name) || !ends_with(device->d_name, suffix))
            continue;
        const int n = std::snprintf(path, sizeof path, "%s/bus/platform/devices/%s/driver", sysfs, device->d_name);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path)
            continue;
        char target[512];
        const ssize_t length = readlink(path, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        const char *slash = std::strrchr(target, '/');
        const char *name = slash ? slash + 1 : target;
        if (!fit_for_a_path(name))
            continue;
        if (size)
            std::snprintf(driver, size, "%s", name);
        found = true;
        break;
    }
    closedir(devices);
    return found;
}
