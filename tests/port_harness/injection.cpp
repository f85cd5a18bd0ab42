// SPDX-License-Identifier: GPL-2.0-or-later
#include "injection.h"

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {
struct Errno {
    const char *name;
    int value;
};

constexpr Errno ERRNOS[] = {
    {"EPERM", EPERM}, {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EAGAIN", EAGAIN},
    {"EFAULT", EFAULT}, {"EACCES", EACCES}, {"ENOMEM", ENOMEM}, {"EIO", EIO},
    {"ENOENT", ENOENT}, {"ENOLCK", ENOLCK},
};

constexpr long NOT_PRCTL = -1;

// A step by its calls' numbers in each ABI (i386 has a 16-bit and a 32-bit
// form of each ID call; 0 where there is none), and for prctl its option
// (for socket its first argument).
struct Step {
    const char *name;
    std::uint64_t x86_64;
    std::uint64_t i386;
    std::uint64_t i386_old;
    long option;
    std::uint32_t capset_version; // only a capset asking for this one; 0 for any
    long socketcall = NOT_PRCTL;  // i386_old is socketcall: its first argument for this call
};

constexpr std::uint64_t PRCTL_X86_64 = 157, PRCTL_I386 = 172;

constexpr Step STEPS[] = {
    {"setresgid", 119, 210, 170, NOT_PRCTL, 0},
    {"setresuid", 117, 208, 164, NOT_PRCTL, 0},
    {"getresuid", 118, 209, 165, NOT_PRCTL, 0},
    {"getresgid", 120, 211, 171, NOT_PRCTL, 0},
    {"setuid", 105, 213, 23, NOT_PRCTL, 0},
    {"capset", 126, 185, 0, NOT_PRCTL, 0},
    {"capget", 125, 184, 0, NOT_PRCTL, 0},
    {"capset-v3", 126, 185, 0, NOT_PRCTL, _LINUX_CAPABILITY_VERSION_3},
    {"capbset-drop", PRCTL_X86_64, PRCTL_I386, 0, PR_CAPBSET_DROP, 0},
    {"ambient", PRCTL_X86_64, PRCTL_I386, 0, PR_CAP_AMBIENT, 0},
    {"no-new-privs", PRCTL_X86_64, PRCTL_I386, 0, PR_SET_NO_NEW_PRIVS, 0},
    {"dumpable", PRCTL_X86_64, PRCTL_I386, 0, PR_SET_DUMPABLE, 0},
    // The chip lock's socket, after the drop: socket(AF_UNIX, ...), or on
    // i386 socketcall(SYS_SOCKET, ...); both first arguments are 1.
    {"socket", 41, 359, 102, 1, 0},
    // Its name bound: bind(fd, ...), whose first argument is no constant.
    {"bind", 49, 361, 102, NOT_PRCTL, 0, 2},
    // The lock on /proc/ioports that follows the name's.
    {"flock", 73, 143, 0, NOT_PRCTL, 0},
    // Every opening of a file (glibc's open is openat; i386's old open too)
    // and every read.
    {"openat", 257, 295, 5, NOT_PRCTL, 0},
    {"read", 0, 3, 0, NOT_PRCTL, 0},
};
constexpr int STEP_COUNT = sizeof STEPS / sizeof STEPS[0];

// x32 calls are 64-bit ones with this bit set.
constexpr std::uint64_t X32_BIT = 0x40000000;
} // namespace

bool parse_errno(const char *text, int &value)
{
    for (const Errno &e : ERRNOS) {
        if (std::strcmp(text, e.name) == 0) {
            value = e.value;
            return true;
        }
    }
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < 0 || v > 4095)
        return false;
    value = static_cast<int>(v);
    return true;
}

const char *errno_name(int value)
{
    if (value == 0)
        return "0";
    for (const Errno &e : ERRNOS)
        if (e.value == value)
            return e.name;
    return "an errno";
}

bool parse_step_failure(const char *text, StepFailure &out)
{
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return false;
    const auto length = static_cast<std::size_t>(colon - text);
    for (int i = 0; i < STEP_COUNT; ++i) {
        if (std::strlen(STEPS[i].name) == length && std::strncmp(text, STEPS[i].name, length) == 0) {
            out.step = i;
            return parse_errno(colon + 1, out.error);
        }
    }
    return false;
}

bool set_inheritable(std::uint64_t mask)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].inheritable = static_cast<std::uint32_t>(mask);
    data[1].inheritable = static_cast<std::uint32_t>(mask >> 32);
    return syscall(SYS_capset, &header, data) == 0;
}

const char *step_name(const StepFailure &f) { return f.step >= 0 ? STEPS[f.step].name : "none"; }

bool fails_only_after_the_grant(const StepFailure &f)
{
    return f.step >= 0 && (std::strcmp(STEPS[f.step].name, "openat") == 0 || std::strcmp(STEPS[f.step].name, "read") == 0);
}

bool fails_here(const StepFailure &f, std::uint32_t arch, std::uint64_t nr, const std::uint64_t *args,
                const std::function<std::uint32_t(std::uint64_t)> &peek, long &answer)
{
    if (f.step < 0)
        return false;
    const Step &s = STEPS[f.step];
    bool call = false;
    long option = s.option;
    if (arch == AUDIT_ARCH_X86_64)
        call = (nr & ~X32_BIT) == s.x86_64;
    else if (arch == AUDIT_ARCH_I386 && s.i386_old && nr == s.i386_old) {
        call = true;
        option = s.socketcall != NOT_PRCTL ? s.socketcall : s.option;
    } else if (arch == AUDIT_ARCH_I386)
        call = nr == s.i386;
    if (!call || (option != NOT_PRCTL && args[0] != static_cast<std::uint64_t>(option)))
        return false;
    // the header's first field is its version
    if (s.capset_version && peek(args[0]) != s.capset_version)
        return false;
    answer = -static_cast<long>(f.error);
    return true;
}
