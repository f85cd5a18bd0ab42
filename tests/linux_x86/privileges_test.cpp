// SPDX-License-Identifier: GPL-2.0-or-later
// Giving up privileges, checked in a child process set up as the program
// would start: setuid root by an ordinary user, setcap'd, or run by root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/bpf_common.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/child_output.h"
#include "linux_x86/privileges.h"
#include "tests/support/run_program.h"
#include "tests/support/user_switch.h"

namespace {
constexpr uid_t USER = 1000;
constexpr gid_t GROUP = 1000;

// The verdict of a child that starts as `setup` makes it and gives up its
// privileges; empty means all held.
std::string in_child(void (*setup)(), uid_t expected_uid, gid_t expected_gid)
{
    return output_of_child([=]() {
        std::string problems;
        setup();
        const char *failed = "";
        if (drop_privileges(&failed) != 0)
            problems += std::string("drop failed: ") + failed + ": " + std::strerror(errno) + "\n";
        uid_t r, e, s;
        gid_t rg, eg, sg;
        getresuid(&r, &e, &s);
        getresgid(&rg, &eg, &sg);
        if (r != expected_uid || e != expected_uid || s != expected_uid)
            problems += "uids " + std::to_string(r) + "/" + std::to_string(e) + "/" + std::to_string(s) + "\n";
        if (rg != expected_gid || eg != expected_gid || sg != expected_gid)
            problems += "gids " + std::to_string(rg) + "/" + std::to_string(eg) + "/" + std::to_string(sg) + "\n";
        if (expected_uid != 0 && setuid(0) == 0)
            problems += "root regained\n";
        std::FILE *status = std::fopen("/proc/self/status", "r");
        char line[256];
        while (status && std::fgets(line, sizeof line, status)) {
            const bool caps = std::strncmp(line, "Cap", 3) == 0 && std::strncmp(line, "CapBnd", 6) != 0;
            if (caps && !std::strstr(line, "0000000000000000"))
                problems += line;
            if (std::strncmp(line, "NoNewPrivs:", 11) == 0 && !std::strstr(line, "1"))
                problems += line;
        }
        if (status)
            std::fclose(status);
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            problems += "still dumpable\n";
        return problems;
    });
}

// Setting up a privileged start takes root; GTEST_SKIP must stand in the
// test body itself to end the test.
#define SKIP_UNLESS_ROOT()                                                                         \
    if (geteuid() != 0)                                                                            \
    GTEST_SKIP() << "needs root to set up the privileged starts"
// The same for a start by user 1000.
#define SKIP_UNLESS_USER_START()                                                                   \
    if (const std::string why = cannot_become(USER); !why.empty())                                 \
    GTEST_SKIP() << "needs root that can become uid 1000 to set up the privileged starts: " << why

// setuid root, started by user 1000: real IDs the user's, effective root.
void setuid_root_start()
{
    if (setresgid(GROUP, 0, 0) != 0 || setresuid(USER, 0, 0) != 0)
        _exit(3);
}

// setcap CAPS+ep, started by user 1000.
void setcap_start_with(unsigned caps)
{
    prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    if (setresgid(GROUP, GROUP, GROUP) != 0 || setresuid(USER, USER, USER) != 0)
        _exit(3);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0].effective = data[0].permitted = caps;
    if (syscall(SYS_capset, &header, data) != 0)
        _exit(4);
}

void setcap_start() { setcap_start_with(1u << CAP_SYS_RAWIO); }

void setcap_start_with_setuid() { setcap_start_with(1u << CAP_SYS_RAWIO | 1u << CAP_SETUID); }

// Started by user 1000 with CAP_SETUID and CAP_SYS_RAWIO as ambient
// capabilities, as setpriv --ambient-caps or a service's
// AmbientCapabilities= hands them to a plain copy.
void ambient_setuid_start()
{
    const unsigned caps = 1u << CAP_SYS_RAWIO | 1u << CAP_SETUID;
    prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    if (setresgid(GROUP, GROUP, GROUP) != 0 || setresuid(USER, USER, USER) != 0)
        _exit(3);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0].effective = data[0].permitted = data[0].inheritable = caps;
    if (syscall(SYS_capset, &header, data) != 0)
        _exit(4);
    for (const int cap : {CAP_SYS_RAWIO, CAP_SETUID})
        if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0)
            _exit(5);
}

// From now on setresgid answers success and changes nothing, by a seccomp
// filter that answers it with errno 0.
bool setresgid_does_nothing()
{
#if defined(__x86_64__)
    constexpr std::uint32_t ARCH = AUDIT_ARCH_X86_64;
    constexpr std::uint32_t SETRESGID = SYS_setresgid;
#else
    constexpr std::uint32_t ARCH = AUDIT_ARCH_I386;
    constexpr std::uint32_t SETRESGID = SYS_setresgid32; // glibc's, the 32-bit IDs
#endif
    sock_filter filter[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, arch))},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 3, ARCH},
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, SETRESGID},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO}, // errno 0: success, and nothing done
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The package's install: CAP_DAC_READ_SEARCH too, for the firmware's tables.
void package_start() { setcap_start_with(1u << CAP_SYS_RAWIO | 1u << CAP_DAC_READ_SEARCH); }

void root_start() {}
} // namespace

TEST(Privileges, SetuidRootStartedByAUserEndsAsThatUser)
{
    SKIP_UNLESS_USER_START();
    EXPECT_EQ(in_child(setuid_root_start, USER, GROUP), "");
}

TEST(Privileges, SetcapStartKeepsNoCapability)
{
    SKIP_UNLESS_USER_START();
    EXPECT_EQ(in_child(setcap_start, USER, GROUP), "");
    EXPECT_EQ(in_child(package_start, USER, GROUP), "");
}

// What CAP_DAC_READ_SEARCH opened for the program before the drop, no
// user can read through it after: a file of root's alone is refused.
TEST(Privileges, PackageStartReadsNoRootFileAfterTheDrop)
{
    SKIP_UNLESS_USER_START();
    const std::string secret = temp_dir() + "/root-only";
    write_file(secret, "root's\n");
    ASSERT_EQ(chmod(secret.c_str(), 0400), 0);
    EXPECT_EQ(output_of_child([&secret]() {
                  package_start();
                  const int before = open(secret.c_str(), O_RDONLY | O_CLOEXEC);
                  const char *failed = "";
                  if (drop_privileges(&failed) != 0)
                      return std::string("drop failed: ") + failed;
                  const int after = open(secret.c_str(), O_RDONLY | O_CLOEXEC);
                  return std::string(before >= 0 ? "read before" : "refused before") + ", " +
                         (after >= 0 ? std::string("read") : std::string(std::strerror(errno))) + " after";
              }),
              "read before, Permission denied after");
    unlink(secret.c_str());
    rmdir(secret.substr(0, secret.rfind('/')).c_str());
}

// A copy given CAP_SETUID as well, by setcap or as ambient capabilities
// (systemd's AmbientCapabilities=): the capabilities go before root is
// tried, so the try never becomes root, and the start ends as that user.
TEST(Privileges, StartThatCouldRegainRootEndsAsTheUser)
{
    SKIP_UNLESS_USER_START();
    EXPECT_EQ(in_child(setcap_start_with_setuid, USER, GROUP), "");
    EXPECT_EQ(in_child(ambient_setuid_start, USER, GROUP), "");
}

// setresgid answering success without changing anything: the group IDs
// read back tell, and the drop stops.
TEST(Privileges, GroupIdsLeftAsTheyWereStopTheDrop)
{
    SKIP_UNLESS_USER_START();
    EXPECT_EQ(output_of_child([]() {
                  setuid_root_start();
                  if (!setresgid_does_nothing())
                      return std::string("cannot filter setresgid");
                  const char *failed = "";
                  const int result = drop_privileges(&failed);
                  return std::to_string(result) + " " + failed + ": " + std::strerror(errno);
              }),
              "-1 checking that the IDs were set: Operation not permitted");
}

TEST(Privileges, RootKeepsItsIdsButNoCapability)
{
    SKIP_UNLESS_ROOT();
    EXPECT_EQ(in_child(root_start, 0, 0), "");
}

TEST(Privileges, OrdinaryUserHasNothingToLose)
{
    // Root plays the user; root that cannot is no ordinary user either.
    if (geteuid() == 0)
        SKIP_UNLESS_USER_START();
    EXPECT_EQ(in_child(geteuid() == 0 ? setcap_start : root_start, geteuid() == 0 ? USER : getuid(),
                       geteuid() == 0 ? GROUP : getgid()),
              "");
}
