// SPDX-License-Identifier: GPL-2.0-or-later
#include "syscall_kind.h"

#include <linux/audit.h>

#include <cstddef>
#include <cstdint>

namespace {
struct Number {
    std::uint64_t nr;
    SyscallKind kind;
};

// Every call that writes to a file descriptor counts as a write: write,
// pwrite64, writev, pwritev, pwritev2, sendfile, sendto, sendmsg, sendmmsg,
// splice, vmsplice, copy_file_range; on i386 also sendfile64 and
// socketcall, which may be any socket call but here errs on the safe side.
// The opens, for the paths the harness answers itself.
constexpr Number X86_64[] = {
    {173, SyscallKind::IOPERM}, {172, SyscallKind::IOPL},  {1, SyscallKind::WRITE},   {18, SyscallKind::WRITE},
    {20, SyscallKind::WRITE},   {296, SyscallKind::WRITE}, {328, SyscallKind::WRITE}, {40, SyscallKind::WRITE},
    {44, SyscallKind::WRITE},   {46, SyscallKind::WRITE},  {307, SyscallKind::WRITE}, {275, SyscallKind::WRITE},
    {278, SyscallKind::WRITE},  {326, SyscallKind::WRITE}, {2, SyscallKind::OPEN},    {257, SyscallKind::OPENAT},
    {437, SyscallKind::OPENAT},
};
constexpr Number I386[] = {
    {101, SyscallKind::IOPERM}, {110, SyscallKind::IOPL},  {4, SyscallKind::WRITE},   {146, SyscallKind::WRITE},
    {181, SyscallKind::WRITE},  {334, SyscallKind::WRITE}, {379, SyscallKind::WRITE}, {187, SyscallKind::WRITE},
    {239, SyscallKind::WRITE},  {102, SyscallKind::WRITE}, {369, SyscallKind::WRITE}, {370, SyscallKind::WRITE},
    {345, SyscallKind::WRITE},  {313, SyscallKind::WRITE}, {316, SyscallKind::WRITE}, {377, SyscallKind::WRITE},
    {5, SyscallKind::OPEN},     {295, SyscallKind::OPENAT}, {437, SyscallKind::OPENAT},
};
// x32 calls are 64-bit ones with this bit set.
constexpr std::uint64_t X32_BIT = 0x40000000;

template <std::size_t N>
SyscallKind look_up(const Number (&table)[N], std::uint64_t nr)
{
    for (const Number &n : table)
        if (n.nr == nr)
            return n.kind;
    return SyscallKind::OTHER;
}
} // namespace

SyscallKind syscall_kind(std::uint32_t arch, std::uint64_t nr)
{
    if (arch == AUDIT_ARCH_X86_64)
        return look_up(X86_64, nr & ~X32_BIT);
    if (arch == AUDIT_ARCH_I386)
        return look_up(I386, nr);
    return SyscallKind::OTHER;
}
