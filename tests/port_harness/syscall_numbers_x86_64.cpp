// SPDX-License-Identifier: GPL-2.0-or-later
#include <asm/unistd_64.h>
#include <linux/prctl.h>
#include <sys/socket.h>

#include "syscall_numbers.h"

// Builds the 64-bit call lists from asm/unistd_64.h. The same names carry other numbers than on
// i386: CALL(write) becomes {"write", 1} here, not 4.
#define CALL(name) {#name, __NR_##name}

AbiSyscalls x86_64_syscalls()
{
    // Filled by position, in the struct's field order. Sockets have only their direct calls here,
    // so socket's first argument is the address family itself: AF_UNIX makes the step, while
    // AF_INET is listed with a null step. capset stands under two steps with one number, so the
    // number alone does not tell which.
    AbiSyscalls calls = {__NR_ioperm,
            __NR_iopl,
            {CALL(write), CALL(pwrite64), CALL(writev), CALL(pwritev), CALL(pwritev2), CALL(sendfile), CALL(sendto),
             CALL(sendmsg), CALL(sendmmsg), CALL(splice), CALL(vmsplice), CALL(copy_file_range)},
            {CALL(read), CALL(pread64), CALL(readv), CALL(recvfrom), CALL(recvmsg), CALL(tee), CALL(prctl),
             CALL(move_pages)},
            {{"setresgid", CALL(setresgid), -1},
             {"setresuid", CALL(setresuid), -1},
             {"getresuid", CALL(getresuid), -1},
             {"getresgid", CALL(getresgid), -1},
             {"setuid", CALL(setuid), -1},
             {"capset", CALL(capset), -1},
             {"capset-v3", CALL(capset), -1},
             {"capget", CALL(capget), -1},
             {"capbset-drop", CALL(prctl), PR_CAPBSET_DROP},
             {"ambient", CALL(prctl), PR_CAP_AMBIENT},
             {"no-new-privs", CALL(prctl), PR_SET_NO_NEW_PRIVS},
             {"dumpable", CALL(prctl), PR_SET_DUMPABLE},
             {"socket", CALL(socket), AF_UNIX},
             {"bind", CALL(bind), -1},
             {nullptr, CALL(exit), -1},
             {nullptr, CALL(write), -1},
             {nullptr, CALL(socket), AF_INET},
             {nullptr, CALL(prctl), PR_GET_DUMPABLE}},
            {CALL(open)},
            {CALL(openat), CALL(openat2)}};
    return calls;
}
