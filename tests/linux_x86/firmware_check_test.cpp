// SPDX-License-Identifier: GPL-2.0-or-later
// acpi_enforce_resources as the program reads it from the kernel's command
// line: the last one wins, as the kernel's own parameter does.
#include <gtest/gtest.h>

#include "tests/support/case_printer.h"

#include <cstring>

#include "linux_x86/firmware_check.h"

namespace {
// One command line and the setting it must yield. STRICT is also the answer when no setting
// counts, so a case expecting it shows an override only if an earlier word said otherwise, as in
// LastWins.
struct CmdlineCase {
    const char *name;
    const char *cmdline;
    AcpiEnforcement enforcement;
};
PRINT_CASE_BY_NAME(CmdlineCase)

class Enforcement : public ::testing::TestWithParam<CmdlineCase> {};

TEST_P(Enforcement, AsTheKernelReadsIt)
{
    const char *c = GetParam().cmdline;
    // The length leaves out the terminating NUL, so the empty line is passed as length 0.
    EXPECT_EQ(acpi_enforcement(c, std::strlen(c)), GetParam().enforcement);
}

// No name generator is given, so gtest numbers the tests by position and a case put in the middle
// renumbers those after it. In UnknownValueChangesNothing, "laxer" neither matches as "lax" nor
// resets to STRICT: the earlier LAX stands. Words after "--" are init's, so that lax leaves
// STRICT.
INSTANTIATE_TEST_SUITE_P(
    Cmdlines, Enforcement,
    ::testing::Values(
        CmdlineCase{"Empty", "", AcpiEnforcement::STRICT},
        CmdlineCase{"NotGiven", "BOOT_IMAGE=/vmlinuz root=/dev/sda1 ro quiet\n", AcpiEnforcement::STRICT},
        CmdlineCase{"Lax", "root=/dev/sda1 acpi_enforce_resources=lax quiet\n", AcpiEnforcement::LAX},
        CmdlineCase{"No", "acpi_enforce_resources=no", AcpiEnforcement::NO},
        CmdlineCase{"LastWins", "acpi_enforce_resources=lax acpi_enforce_resources=strict\n",
                    AcpiEnforcement::STRICT},
        CmdlineCase{"LastWinsTheOtherWay", "acpi_enforce_resources=strict acpi_enforce_resources=lax\n",
                    AcpiEnforcement::LAX},
        CmdlineCase{"UnknownValueChangesNothing", "acpi_enforce_resources=lax acpi_enforce_resources=laxer\n",
                    AcpiEnforcement::LAX},
        CmdlineCase{"EmptyValue", "acpi_enforce_resources= ", AcpiEnforcement::STRICT},
        CmdlineCase{"OnlyAsAWholeWord", "xacpi_enforce_resources=lax", AcpiEnforcement::STRICT},
        CmdlineCase{"InitsArgumentsAfterDashes", "quiet -- acpi_enforce_resources=lax", AcpiEnforcement::STRICT},
        CmdlineCase{"TabsSeparate", "quiet\tacpi_enforce_resources=no\n", AcpiEnforcement::NO}));
} // namespace
