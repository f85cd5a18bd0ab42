// SPDX-License-Identifier: GPL-2.0-or-later
#include <asm/unistd_32.h>

#include "syscall_numbers.h"

#define CALL(name) {#name, __NR_##name}

AbiSyscalls i386_syscalls()
{
    // socketcall may be any socket call: it counts as a write
    return {__NR_ioperm,
            __NR_iopl,
            {CALL(write), CALL(pwrite64), CALL(writev), CALL(pwritev), CALL(pwritev2), CALL(sendfile),
             CALL(sendfile64), CALL(sendto), CALL(sendmsg), CALL(sendmmsg), CALL(splice), CALL(vmsplice),
             CALL(copy_file_range), CALL(socketcall)},
            {CALL(read), CALL(pread64), CALL(readv), CALL(recvfrom), CALL(recvmsg), CALL(tee), CALL(prctl)}};
}
