// SPDX-License-Identifier: GPL-2.0-or-later
#include "kernel_drivers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "port_claims.h"

namespace {
bool is_directory(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Calls `each` with every name in `dir` that is fit for a path, until it
// returns true; false when it never does or `dir` cannot be read, and then
// `*readable` says which.
template <typename Each> bool any_entry(const std::string &dir, bool *readable, Each each)
{
    DIR *d = opendir(dir.c_str());
    *readable = d != nullptr;
    if (!d)
        return false;
    bool found = false;
    while (const dirent *e = readdir(d))
        if (fit_for_a_path(e->d_name) && each(e->d_name)) {
            found = true;
            break;
        }
    closedir(d);
    return found;
}

// "w83627hf.656" for `suffix` ".656": a name before it, and nothing after.
bool ends_with(const char *name, const std::string &suffix)
{
    const std::size_t n = std::strlen(name);
    return n > suffix.size() && suffix == name + n - suffix.size();
}
} // namespace

SysfsDrivers::SysfsDrivers(const char *sysfs) : sysfs_(sysfs) {}

bool SysfsDrivers::has(const char *name) const
{
    if (!fit_for_a_path(name))
        return false;
    const std::string &root = sysfs_;
    if (is_directory(root + "/module/" + name))
        return true;
    bool readable = false;
    const bool found = any_entry(root + "/bus", &readable, [&root, name](const char *bus) {
        return is_directory(root + "/bus/" + bus + "/drivers/" + name);
    });
    // no sysfs to look in: a name that could be a module's is let off by none
    return readable ? found : plausible_module_name(name);
}

KernelDrivers SysfsDrivers::judge() const
{
    return {[](const char *name, const void *self) { return static_cast<const SysfsDrivers *>(self)->has(name); },
            this};
}

bool platform_driver_at(const char *sysfs, unsigned base, char *driver, std::size_t size)
{
    const std::string devices = std::string(sysfs) + "/bus/platform/devices/";
    const std::string suffix = "." + std::to_string(base);
    bool readable = false;
    return any_entry(devices, &readable, [&](const char *device) {
        if (!ends_with(device, suffix))
            return false;
        // a driver's link names .../drivers/NAME: short, well inside the buffer
        char target[256];
        const ssize_t length = readlink((devices + device + "/driver").c_str(), target, sizeof target - 1);
        if (length <= 0)
            return false;
        target[length] = '\0';
        const char *slash = std::strrchr(target, '/');
        const char *name = slash ? slash + 1 : target;
        if (!fit_for_a_path(name))
            return false;
        if (size)
            std::snprintf(driver, size, "%s", name);
        return true;
    });
}
