// SPDX-License-Identifier: GPL-2.0-or-later
#include "failing_fstat.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/bpf_common.h>
#include <linux/filter.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr int NO_FLAGS = -1;

// A call that looks at a file: its number and, for the calls that take a
// path or a descriptor alike, the argument whose AT_EMPTY_PATH makes it a
// look through the descriptor (or, with BPF_JEQ, the argument that must
// equal `k`).
struct Look {
    std::uint32_t nr;
    int flags_arg;
    std::uint16_t test = BPF_JSET;
    std::uint32_t k = AT_EMPTY_PATH;
};

// fstat as glibc makes it, in each ABI: the old calls, and the *at and
// statx forms with an empty path.
constexpr Look X86_64_LOOKS[] = {{5, NO_FLAGS}, {262, 3}, {332, 2}};
constexpr Look I386_LOOKS[] = {{28, NO_FLAGS}, {108, NO_FLAGS}, {197, NO_FLAGS}, {300, 3}, {383, 2}};

sock_filter statement(std::uint16_t code, std::uint32_t k) { return sock_filter{code, 0, 0, k}; }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf)
{
    return sock_filter{code, jt, jf, k};
}

constexpr std::uint32_t arg_low_word(int arg)
{
    // Little-endian: the low 32 bits of a 64-bit argument come first.
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(arg));
}

// The checks of one ABI, skipped as a block for any other.
void add_arch(std::vector<sock_filter> &prog, std::uint32_t arch, const Look *looks, std::size_t count,
              std::uint32_t fail)
{
    std::vector<sock_filter> block;
    for (std::size_t i = 0; i < count; ++i) {
        block.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (looks[i].flags_arg == NO_FLAGS) {
            block.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, looks[i].nr, 0, 1));
        } else {
            block.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, looks[i].nr, 0, 3));
            block.push_back(statement(BPF_LD | BPF_W | BPF_ABS, arg_low_word(looks[i].flags_arg)));
            block.push_back(jump(static_cast<std::uint16_t>(BPF_JMP | looks[i].test | BPF_K), looks[i].k, 0, 1));
        }
        block.push_back(statement(BPF_RET | BPF_K, fail));
    }
    prog.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    prog.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, static_cast<std::uint8_t>(block.size())));
    prog.insert(prog.end(), block.begin(), block.end());
}
} // namespace

namespace {
// fcntl(fd, F_GETFL), in each ABI (fcntl and fcntl64 on i386).
const Look X86_64_GETFL[] = {{72, 1, BPF_JEQ, F_GETFL}};
const Look I386_GETFL[] = {{55, 1, BPF_JEQ, F_GETFL}, {221, 1, BPF_JEQ, F_GETFL}};

std::string fail_from_now(const Look *x86_64, std::size_t x86_64_count, const Look *i386, std::size_t i386_count,
                          int error)
{
    const std::uint32_t fail = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
    std::vector<sock_filter> prog;
    add_arch(prog, AUDIT_ARCH_X86_64, x86_64, x86_64_count, fail);
    add_arch(prog, AUDIT_ARCH_I386, i386, i386_count, fail);
    prog.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog fprog{static_cast<unsigned short>(prog.size()), prog.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::string("no-new-privs: ") + std::strerror(errno);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0)
        return std::string("seccomp: ") + std::strerror(errno);
    return "";
}
} // namespace

std::string fail_fstat_from_now(int error)
{
    return fail_from_now(X86_64_LOOKS, std::size(X86_64_LOOKS), I386_LOOKS, std::size(I386_LOOKS), error);
}

std::string fail_getfl_from_now(int error)
{
    return fail_from_now(X86_64_GETFL, std::size(X86_64_GETFL), I386_GETFL, std::size(I386_GETFL), error);
}
