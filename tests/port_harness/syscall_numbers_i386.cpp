// SPDX-License-Identifier: GPL-2.0-or-later
#include <asm/unistd_32.h>
#include <linux/net.h>
#include <linux/prctl.h>
#include <sys/socket.h>

#include "syscall_numbers.h"

// Builds the i386 call lists from the kernel's __NR_ constants, so no number is typed by hand.
// CALL turns one bare name into both the text and the number of a NamedSyscall: CALL(write) gives
// {"write", 4}. A name that asm/unistd_32.h lacks stops the build.
#define CALL(name) {#name, __NR_##name}

// The braces fill AbiSyscalls by position, so the lists must keep the struct's field order; writes
// and others share a type and would swap unnoticed. In the steps, a first argument other than -1
// tells apart entries with the same number: prctl by its option, socketcall by its sub-call.
AbiSyscalls i386_syscalls()
{
    // socketcall may be any socket call: it counts as a write
    AbiSyscalls calls = {__NR_ioperm,
            __NR_iopl,
            {CALL(write), CALL(pwrite64), CALL(writev), CALL(pwritev), CALL(pwritev2), CALL(sendfile),
             CALL(sendfile64), CALL(sendto), CALL(sendmsg), CALL(sendmmsg), CALL(splice), CALL(vmsplice),
             CALL(copy_file_range), CALL(socketcall)},
            {CALL(read), CALL(pread64), CALL(readv), CALL(recvfrom), CALL(recvmsg), CALL(tee), CALL(prctl)},
            // the ID calls in their 32-bit and their old 16-bit forms; the
            // socket calls direct and through socketcall
            {{"setresgid", CALL(setresgid32), -1},
             {"setresgid", CALL(setresgid), -1},
             {"setresuid", CALL(setresuid32), -1},
             {"setresuid", CALL(setresuid), -1},
             {"getresuid", CALL(getresuid32), -1},
             {"getresuid", CALL(getresuid), -1},
             {"getresgid", CALL(getresgid32), -1},
             {"getresgid", CALL(getresgid), -1},
             {"setuid", CALL(setuid32), -1},
             {"setuid", CALL(setuid), -1},
             {"capset", CALL(capset), -1},
             {"capset-v3", CALL(capset), -1},
             {"capget", CALL(capget), -1},
             {"capbset-drop", CALL(prctl), PR_CAPBSET_DROP},
             {"ambient", CALL(prctl), PR_CAP_AMBIENT},
             {"no-new-privs", CALL(prctl), PR_SET_NO_NEW_PRIVS},
             {"dumpable", CALL(prctl), PR_SET_DUMPABLE},
             {"socket", CALL(socket), AF_UNIX},
             {"socket", CALL(socketcall), SYS_SOCKET},
             {"bind", CALL(bind), -1},
             {"bind", CALL(socketcall), SYS_BIND},
             {nullptr, CALL(exit), -1},
             {nullptr, CALL(write), -1},
             {nullptr, CALL(socket), AF_INET},
             {nullptr, CALL(socketcall), SYS_CONNECT},
             {nullptr, CALL(prctl), PR_GET_DUMPABLE}},
            {CALL(open)},
            {CALL(openat), CALL(openat2)}};
    // The names point to string literals, so they outlive the returned lists.
    return calls;
}
