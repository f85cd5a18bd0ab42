// SPDX-License-Identifier: GPL-2.0-or-later
// The advice for a refused port grant, judged in a child process set up as
// the program would start: setuid root by an ordinary user, a user's own
// start, root, root without CAP_SYS_RAWIO (a default container) and root
// of a user namespace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/bpf_common.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/prctl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/case_printer.h"
#include "tests/support/child_output.h"
#include "hw/PORTIO.h"
#include "linux_x86/port_grant.h"
#include "tests/support/user_switch.h"

namespace {
constexpr const char LOCKDOWN[] = "this kernel forbids raw port access (lockdown or a security module)";
constexpr const char RUN_AS_ROOT[] = "run it as root, or install it with 'setcap cap_sys_rawio,cap_dac_read_search+ep'";
constexpr const char ROOT_WITHOUT_RAWIO[] = "root here lacks CAP_SYS_RAWIO: grant it that capability (for a "
                                            "container: SYS_RAWIO)";
constexpr const char SECCOMP_FILTER[] = "a seccomp filter may refuse ioperm here (a container's policy, a service's "
                                        "SystemCallFilter=): let it allow ioperm; else lockdown or a security module "
                                        "forbids it";
constexpr const char NAMESPACE_ROOT[] = "root of a user namespace has no CAP_SYS_RAWIO over the machine's ports: "
                                        "run it as the machine's root";

// The capabilities a start holds after its IDs are set.
enum class Caps : std::uint8_t {
    AS_THE_IDS_LEAVE,      // root's all, a user's none
    RAWIO_EFFECTIVE,       // as a setcap copy starts
    RAWIO_PERMITTED_ONLY,  //
    ALL_BUT_RAWIO,         // root in a default container: its bounding set lacks it
    ALL_IN_USER_NAMESPACE, // root of a user namespace of its own, uid 0 mapped to 0
    UNREADABLE,            // root's all, but a sandbox's filter refuses capget
    FILTERED,              // root's all, under a seccomp filter (that allows all)
};

struct RemedyCase {
    const char *name;
    uid_t real, effective, saved;
    Caps caps;
    const char *remedy;
};
PRINT_CASE_BY_NAME(RemedyCase)

const char *set_caps(Caps caps)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    switch (caps) {
    case Caps::AS_THE_IDS_LEAVE:
        return nullptr;
    case Caps::RAWIO_EFFECTIVE:
    case Caps::RAWIO_PERMITTED_ONLY:
        data[0].permitted = 1U << CAP_SYS_RAWIO;
        data[0].effective = caps == Caps::RAWIO_EFFECTIVE ? data[0].permitted : 0;
        break;
    case Caps::ALL_BUT_RAWIO:
        if (syscall(SYS_capget, &header, data) != 0)
            return "capget failed";
        data[0].effective &= ~(1U << CAP_SYS_RAWIO);
        data[0].permitted &= ~(1U << CAP_SYS_RAWIO);
        break;
    case Caps::ALL_IN_USER_NAMESPACE: {
        if (unshare(CLONE_NEWUSER) != 0)
            return "no user namespace";
        // A process may map its own outer uid, here root's, to 0.
        const int map = open("/proc/self/uid_map", O_WRONLY);
        const bool mapped = map >= 0 && write(map, "0 0 1\n", 6) == 6;
        if (map >= 0)
            close(map);
        return mapped ? nullptr : "cannot map uid 0 in the user namespace";
    }
    case Caps::FILTERED: {
        sock_filter allow[] = {{BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW}};
        sock_fprog program = {1, allow};
        return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 ? nullptr : "cannot filter";
    }
    case Caps::UNREADABLE: {
        sock_filter filter[] = {
            {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))},
            {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, SYS_capget},
            {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | EPERM},
            {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
        };
        sock_fprog program = {sizeof filter / sizeof filter[0], filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return "cannot filter capget";
        return nullptr;
    }
    }
    return syscall(SYS_capset, &header, data) == 0 ? nullptr : "capset failed";
}

// The remedy for EPERM as a process with these IDs and capabilities gives it.
std::string remedy_in_child(const RemedyCase &c)
{
    return output_of_child([&c]() -> std::string {
        if (c.caps != Caps::AS_THE_IDS_LEAVE && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
            return "PR_SET_KEEPCAPS failed";
        if (setresuid(c.real, c.effective, c.saved) != 0)
            return "setresuid failed";
        if (const char *failed = set_caps(c.caps))
            return failed;
        return port_grant_remedy(EPERM);
    });
}

// Where the suite itself runs in a user namespace (unshare -r), every
// capability a start holds is that namespace's, and the kernel grants no
// port for it: root is told so, whatever else it holds or lacks, and a
// user's capability counts for nothing.
const char *remedy_here(const RemedyCase &c)
{
    if (!in_a_user_namespace())
        return c.remedy;
    if (c.effective == 0)
        return NAMESPACE_ROOT;
    return c.remedy == LOCKDOWN ? RUN_AS_ROOT : c.remedy;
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
    const std::string got = remedy_in_child(c);
    if (got == "no user namespace")
        GTEST_SKIP() << "cannot make a user namespace here";
    EXPECT_EQ(got, remedy_here(c));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PortGrantRemedy,
    ::testing::Values(RemedyCase{"SetuidRootStartedByAUser", 1000, 0, 0, Caps::AS_THE_IDS_LEAVE, LOCKDOWN},
                      RemedyCase{"SetcapStartedByAUser", 1000, 1000, 1000, Caps::RAWIO_EFFECTIVE, LOCKDOWN},
                      // the kernel judges ioperm by the effective set alone
                      RemedyCase{"RawioOnlyPermitted", 1000, 1000, 1000, Caps::RAWIO_PERMITTED_ONLY, RUN_AS_ROOT},
                      RemedyCase{"OrdinaryUser", 1000, 1000, 1000, Caps::AS_THE_IDS_LEAVE, RUN_AS_ROOT},
                      RemedyCase{"Root", 0, 0, 0, Caps::AS_THE_IDS_LEAVE, LOCKDOWN},
                      RemedyCase{"RootWithoutRawio", 0, 0, 0, Caps::ALL_BUT_RAWIO, ROOT_WITHOUT_RAWIO},
                      RemedyCase{"SetuidRootWithoutRawio", 1000, 0, 0, Caps::ALL_BUT_RAWIO, ROOT_WITHOUT_RAWIO},
                      RemedyCase{"RootRawioOnlyPermitted", 0, 0, 0, Caps::RAWIO_PERMITTED_ONLY, ROOT_WITHOUT_RAWIO},
                      // every capability, but only over the namespace's own
                      RemedyCase{"RootOfAUserNamespace", 0, 0, 0, Caps::ALL_IN_USER_NAMESPACE, NAMESPACE_ROOT},
                      // what is held cannot be read: CAP_SYS_RAWIO is not taken for granted
                      RemedyCase{"RootWhoseCapabilitiesAreUnreadable", 0, 0, 0, Caps::UNREADABLE, ROOT_WITHOUT_RAWIO},
                      // the filter's EPERM looks like lockdown's: both are named
                      RemedyCase{"RootUnderASeccompFilter", 0, 0, 0, Caps::FILTERED, SECCOMP_FILTER}),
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
