// SPDX-License-Identifier: GPL-2.0-or-later
// The port permission from ioperm stays with the process whatever happens to
// its IDs and capabilities afterwards, so once it has been asked for, the
// program can run as the user who started it with nothing else in hand.
#include "privileges.h"

#include <linux/capability.h>
#include <linux/prctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Capability sets are cleared with the raw system calls: the program links
// statically and needs nothing of libcap.
int capset_all(cap_user_data_t data)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return static_cast<int>(syscall(SYS_capset, &header, data));
}

int capget_all(cap_user_data_t data)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return static_cast<int>(syscall(SYS_capget, &header, data));
}

// The 64-bit sets of version 3 (Linux 2.6.26) only: no kernel older than
// that runs this program (glibc needs Linux 3.2), so a refusal of them is a
// failure, not an old kernel.
bool clear_capabilities()
{
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (capset_all(none) != 0)
        return false;
    __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3] = {};
    if (capget_all(now) != 0)
        return false;
    for (const __user_cap_data_struct &set : now) {
        if (set.effective || set.permitted || set.inheritable) {
            errno = EPERM;
            return false;
        }
    }
    return true;
}

// A kernel that predates a prctl option answers EINVAL: it has nothing of
// that kind to give up.
bool prctl_or_unknown(int option, unsigned long arg2, unsigned long arg3 = 0)
{
    return prctl(option, arg2, arg3, 0, 0) == 0 || errno == EINVAL;
}

int fail(const char **failed, const char *what)
{
    *failed = what;
    return -1;
}
} // namespace

int drop_privileges(const char **failed)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();

    // The bounding set can only shrink while CAP_SETPCAP is still held, so
    // it goes first; without CAP_SETPCAP it stays, and no-new-privs below
    // keeps it from ever mattering.
    for (unsigned long cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            break;

    if (setresgid(gid, gid, gid) != 0)
        return fail(failed, "setting the group IDs to the real group");
    if (setresuid(uid, uid, uid) != 0)
        return fail(failed, "setting the user IDs to the real user");

    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
        return fail(failed, "reading back the IDs");
    if (ruid != uid || euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid) {
        errno = EPERM;
        return fail(failed, "checking that the IDs were set");
    }
    // A start by a user keeps whatever capabilities it was handed (ambient
    // ones from systemd's AmbientCapabilities= or setpriv, a setcap copy's):
    // they go before root is tried, or CAP_SETUID among them would make the
    // probe itself become root.
    if (!prctl_or_unknown(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL))
        return fail(failed, "clearing the ambient capabilities");
    if (!clear_capabilities())
        return fail(failed, "clearing the capabilities");
    // A user who is not root must not be able to become root again.
    if (uid != 0 && setuid(0) == 0) {
        errno = EPERM;
        return fail(failed, "checking that root cannot be regained");
    }
    if (!prctl_or_unknown(PR_SET_NO_NEW_PRIVS, 1))
        return fail(failed, "refusing new privileges");

    // The port grant stays with the process: nobody may attach to it or
    // write its memory and so borrow the grant, whatever fs.suid_dumpable
    // allows.  After the change of IDs, which sets the flag back to that
    // setting.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return fail(failed, "making the process undumpable");
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
        errno = EPERM;
        return fail(failed, "checking that the process is undumpable");
    }
    return 0;
}
