// SPDX-License-Identifier: GPL-2.0-or-later
// The advice for a refused port grant, judged in a child process set up as
// the program would start: setuid root by an ordinary user, a user's own
// start, or root.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <linux/prctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "case_printer.h"
#include "child_output.h"
#include "hw/PORTIO.h"
#include "linux_x86/port_grant.h"
#include "user_switch.h"

namespace {
constexpr const char LOCKDOWN[] = "this kernel forbids raw port access (lockdown or a security module)";
constexpr const char RUN_AS_ROOT[] = "run it as root, or install it with 'setcap cap_sys_rawio+ep'";

struct RemedyCase {
    const char *name;
    uid_t real, effective, saved;
    enum : std::uint8_t { NONE, EFFECTIVE, PERMITTED_ONLY } rawio; // CAP_SYS_RAWIO kept: effective as a setcap copy starts
    const char *remedy;
};
PRINT_CASE_BY_NAME(RemedyCase)

// The remedy for EPERM as a process with these IDs (and CAP_SYS_RAWIO as
// `rawio` says) gives it.
std::string remedy_in_child(uid_t real, uid_t effective, uid_t saved, int rawio)
{
    return output_of_child([=]() -> std::string {
        if (rawio && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
            return "PR_SET_KEEPCAPS failed";
        if (setresuid(real, effective, saved) != 0)
            return "setresuid failed";
        if (rawio) {
            __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
            data[0].permitted = 1U << CAP_SYS_RAWIO;
            data[0].effective = rawio == RemedyCase::EFFECTIVE ? data[0].permitted : 0;
            if (syscall(SYS_capset, &header, data) != 0)
                return "capset failed";
        }
        return port_grant_remedy(EPERM);
    });
}
} // namespace

class PortGrantRemedy : public ::testing::TestWithParam<RemedyCase> {};

TEST_P(PortGrantRemedy, RefusalIsJudgedByThePrivilegeHeld)
{
    const RemedyCase c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up the starts' user IDs";
    if (const std::string why = c.real != 0 ? cannot_become(c.real) : ""; !why.empty())
        GTEST_SKIP() << "needs root that can become uid " << c.real << ": " << why;
    EXPECT_EQ(remedy_in_child(c.real, c.effective, c.saved, c.rawio), c.remedy);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PortGrantRemedy,
    ::testing::Values(RemedyCase{"SetuidRootStartedByAUser", 1000, 0, 0, RemedyCase::NONE, LOCKDOWN},
                      RemedyCase{"SetcapStartedByAUser", 1000, 1000, 1000, RemedyCase::EFFECTIVE, LOCKDOWN},
                      // the kernel judges ioperm by the effective set alone
                      RemedyCase{"RawioOnlyPermitted", 1000, 1000, 1000, RemedyCase::PERMITTED_ONLY, RUN_AS_ROOT},
                      RemedyCase{"OrdinaryUser", 1000, 1000, 1000, RemedyCase::NONE, RUN_AS_ROOT},
                      RemedyCase{"Root", 0, 0, 0, RemedyCase::NONE, LOCKDOWN}),
    [](const auto &p) { return std::string(p.param.name); });

// Without the grant (this process never asks for it) the primitives touch
// no port: reads answer as an empty ISA bus, the byte read's upper half
// zero, and writes are lost instead of faulting.
TEST(PortsWithoutTheGrant, AnswerAsAnEmptyBus)
{
    ASSERT_FALSE(ports_granted());
    OUTP(0x295, 0x20);
    OUTPW(0x295, 0x1234);
    EXPECT_EQ(INP(0x295), 0xff);
    EXPECT_EQ(INP(0x296), 0xff);
    EXPECT_EQ(INPW(0x295), 0xffff);
}
