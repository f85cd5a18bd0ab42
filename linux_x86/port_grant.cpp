// SPDX-License-Identifier: GPL-2.0-or-later
// Asks the kernel for exactly the monitor's two ports (ioperm), never for
// the whole port space (iopl): a fault in this program then cannot reach
// any other device.
#include "port_grant.h"

#include <linux/capability.h>
#include <linux/prctl.h>
#include <sys/io.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "../hw/lm78.h"

static_assert(LM78_DATA_PORT == LM78_ADDRESS_PORT + 1, "one grant covers the address and data ports");

namespace {
bool granted = false;

// The effective set as the kernel judges ioperm by it; the raw call, as
// the program links statically and needs nothing of libcap.
bool holds_rawio()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

// The kernel grants ports for CAP_SYS_RAWIO over the initial user namespace
// only; the capabilities of another namespace's root are its namespace's.
// The initial namespace's file has a fixed inode number (Linux 3.8 on);
// without /proc this cannot be told, and the namespace is taken to be it.
bool in_initial_user_namespace()
{
    constexpr ino_t INITIAL_USER_NAMESPACE = 0xEFFFFFFDU;
    struct stat st {};
    return stat("/proc/self/ns/user", &st) != 0 || st.st_ino == INITIAL_USER_NAMESPACE;
}

// The program's own file installed for users: setuid, or with file
// capabilities (setcap).  A plain copy is told how to install it instead.
bool installed_for_users()
{
    struct stat st {};
    return (stat("/proc/self/exe", &st) == 0 && (st.st_mode & S_ISUID) != 0) ||
           getxattr("/proc/self/exe", "security.capability", nullptr, 0) >= 0;
}

// no_new_privs (systemd's NoNewPrivileges=, setpriv --no-new-privs): an exec
// honours no setuid bit and no file capability.  A kernel before 3.5 has no
// such flag and answers EINVAL.
bool no_new_privs() { return prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1; }

// The program's file on a nosuid mount: its setuid bit and file
// capabilities were ignored at the exec.
bool on_a_nosuid_mount()
{
    struct statvfs fs {};
    return statvfs("/proc/self/exe", &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0;
}

// A seccomp filter (mode 2, as /proc/self/status shows it too) can refuse
// ioperm with EPERM whatever the process holds.
bool under_a_seccomp_filter() { return prctl(PR_GET_SECCOMP, 0, 0, 0, 0) == 2; }
} // namespace

int request_ports()
{
    if (ioperm(LM78_ADDRESS_PORT, LM78_DATA_PORT - LM78_ADDRESS_PORT + 1, 1) != 0)
        return errno;
    granted = true;
    return 0;
}

bool ports_granted() { return granted; }

const char *port_grant_remedy(int why)
{
    switch (why) {
    case EPERM:
        // Refused to a holder of CAP_SYS_RAWIO (root, a setcap copy) as
        // well: lockdown or a security module says no.
        if (holds_rawio() && in_initial_user_namespace())
            return under_a_seccomp_filter()
                       ? "a seccomp filter may refuse ioperm here (a container's policy, a service's "
                         "SystemCallFilter=): let it allow ioperm; else lockdown or a security module forbids it"
                       : "this kernel forbids raw port access (lockdown or a security module)";
        if (geteuid() == 0 && !in_initial_user_namespace())
            return "root of a user namespace has no CAP_SYS_RAWIO over the machine's ports: run it as the machine's "
                   "root";
        // Root in a default container: its bounding set lacks the capability.
        if (geteuid() == 0)
            return "root here lacks CAP_SYS_RAWIO: grant it that capability (for a container: SYS_RAWIO)";
        // An install that the start did not honour: how it was started says
        // why.  (Outside the bounding set a setcap copy does not start at
        // all: the kernel refuses the exec of a file whose capabilities it
        // cannot grant in full.)
        if (installed_for_users()) {
            if (no_new_privs())
                return "no_new_privs is set (NoNewPrivileges=, setpriv --no-new-privs), so its setcap or setuid "
                       "install is not honoured: start it without";
            if (on_a_nosuid_mount())
                return "its file system is mounted nosuid, so its setcap or setuid install is not honoured: install "
                       "it on one mounted without nosuid";
        }
        return "run it as root, or install it with 'setcap cap_sys_rawio,cap_dac_read_search+ep'";
    case ENOSYS:
        return "this kernel has no ioperm; the program needs one built with it";
    default:
        return "this kernel does not grant raw port access here";
    }
}
