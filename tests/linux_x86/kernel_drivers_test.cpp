// SPDX-License-Identifier: GPL-2.0-or-later
// The kernel's drivers as sysfs shows them, on made-up sysfs trees: a
// driver of some bus, a module, a name that is neither, names unfit for a
// path, a root without sysfs, and the chip's platform device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "tests/support/case_printer.h"
#include "tests/support/child_output.h"
#include "linux_x86/kernel_drivers.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {
class Sysfs : public TempDirTest {
protected:
    void make(const std::string &path)
    {
        std::string at = dir;
        for (std::size_t from = 0; from <= path.size();) {
            std::size_t slash = path.find('/', from);
            if (slash == std::string::npos)
                slash = path.size();
            at += "/" + path.substr(from, slash - from);
            mkdir(at.c_str(), 0755);
            from = slash + 1;
        }
    }
    void link(const std::string &target, const std::string &path)
    {
        ASSERT_EQ(symlink(target.c_str(), (dir + "/" + path).c_str()), 0) << path;
    }
    // A board's: the monitor's driver loaded, a firmware reservation that
    // is no device of any driver's.
    void board()
    {
        make("bus/platform/drivers/w83627hf");
        make("bus/pnp/drivers/system");
        make("bus/acpi/devices/PNP0C02:00");
        make("module/hwmon_vid");
        write_file(dir + "/module/notadirectory", "");
    }
};
} // namespace

TEST_F(Sysfs, DriversOfAnyBusAndModules)
{
    board();
    const SysfsDrivers drivers(dir.c_str());
    EXPECT_TRUE(drivers.has("w83627hf"));
    EXPECT_TRUE(drivers.has("system"));
    EXPECT_TRUE(drivers.has("hwmon_vid"));
    EXPECT_FALSE(drivers.has("PNP0C02:00"));
    EXPECT_FALSE(drivers.has("pnp 00:05"));
    EXPECT_FALSE(drivers.has("PCI Bus 0000:00"));
    EXPECT_FALSE(drivers.has("notadirectory"));
    EXPECT_FALSE(drivers.has("it87"));
}

// Each of these, taken into a path, would name a directory that is there.
TEST_F(Sysfs, NamesUnfitForAPathAreNoDrivers)
{
    board();
    const SysfsDrivers drivers(dir.c_str());
    for (const char *name : {"", ".", "..", "../module", "w83627hf/", "../platform/drivers/w83627hf"})
        EXPECT_FALSE(drivers.has(name)) << name;
}

// A root without sysfs to look in: any name that could be a module's is
// taken for a driver's, no firmware reservation is.
TEST_F(Sysfs, NoSysfsCountsModuleLikeNames)
{
    const SysfsDrivers drivers((dir + "/absent").c_str());
    EXPECT_TRUE(drivers.has("w83627hf"));
    EXPECT_TRUE(drivers.has("it87"));
    EXPECT_FALSE(drivers.has("PNP0C02:00"));
    EXPECT_FALSE(drivers.has("pnp 00:05"));
    EXPECT_FALSE(drivers.has(".."));
}

struct DeviceCase {
    const char *name;
    const char *device;      // under bus/platform/devices
    const char *driver_link; // its driver link's target; null for none
    const char *found;       // the driver named; null for none
};
PRINT_CASE_BY_NAME(DeviceCase)

class PlatformDevice : public Sysfs, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(PlatformDevice, BoundDriverAtTheBase)
{
    const DeviceCase &c = GetParam();
    make("bus/platform/devices/serial8250");
    make(std::string("bus/platform/devices/") + c.device);
    if (c.driver_link)
        link(c.driver_link, std::string("bus/platform/devices/") + c.device + "/driver");
    char driver[64] = "untouched";
    EXPECT_EQ(platform_driver_at(dir.c_str(), 0x290, driver, sizeof driver), c.found != nullptr);
    if (c.found) {
        EXPECT_STREQ(driver, c.found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PlatformDevice,
    ::testing::Values(
        DeviceCase{"MonitorsDriver", "w83627hf.656", "../../../bus/platform/drivers/w83627hf", "w83627hf"},
        // named by the driver bound, not by the device
        DeviceCase{"AnotherDriver", "w83627ehf.656", "../../../bus/platform/drivers/w83627ehf", "w83627ehf"},
        DeviceCase{"Unbound", "w83627hf.656", nullptr, nullptr},
        DeviceCase{"OtherBase", "it87.2576", "../../../bus/platform/drivers/it87", nullptr},
        DeviceCase{"LongerNumber", "w83627hf.6560", "../../../bus/platform/drivers/w83627hf", nullptr},
        DeviceCase{"NoNameBeforeIt", ".656", "../../../bus/platform/drivers/w83627hf", nullptr},
        DeviceCase{"LinkWithoutSlash", "w83627hf.656", "w83627hf", "w83627hf"},
        DeviceCase{"LinkToNothingFit", "w83627hf.656", "../drivers/..", nullptr}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(Sysfs, NoPlatformDevices)
{
    char driver[64] = "";
    EXPECT_FALSE(platform_driver_at(dir.c_str(), 0x290, driver, sizeof driver));
}

// Each look leaves no descriptor open: many in a row, with room for few,
// all see what the first saw (a name no module could have, which no
// fallback would let through).
TEST_F(Sysfs, NoDescriptorKept)
{
    make("bus/platform/drivers/Super IO HWM");
    make("bus/platform/devices/w83627hf.656");
    link("../../../bus/platform/drivers/Super IO HWM", "bus/platform/devices/w83627hf.656/driver");
    const std::string got = output_of_child([this]() -> std::string {
        const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowest_free);
        const rlimit few = {static_cast<rlim_t>(lowest_free) + 3, static_cast<rlim_t>(lowest_free) + 3};
        if (lowest_free < 0 || setrlimit(RLIMIT_NOFILE, &few) != 0)
            return "no limit set";
        const SysfsDrivers drivers(dir.c_str());
        for (int i = 0; i < 50; ++i) {
            char driver[64] = "";
            if (!drivers.has("Super IO HWM"))
                return "no driver at look " + std::to_string(i);
            if (!platform_driver_at(dir.c_str(), 0x290, driver, sizeof driver))
                return "no device at look " + std::to_string(i);
        }
        return "all seen";
    });
    EXPECT_EQ(got, "all seen");
}
