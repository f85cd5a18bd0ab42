// SPDX-License-Identifier: GPL-2.0-or-later
// The port harness's smaller parts on their own: which system calls it
// watches and which it fails on purpose, whether a stopped program has a
// signal to take, and the copy of a program's code that it reads once the
// program is undumpable.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): sigaction and kill are POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines the wait macros here
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "code_snapshot.h"
#include "injection.h"
#include "pending_signal.h"
#include "syscall_kind.h"
#include "tests/support/run_program.h"
#include "syscall_numbers.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/traced_programs.h"
#include "tests/support/user_switch.h"

namespace {

struct NamedAbi {
    const char *abi;
    std::uint32_t arch;
    AbiSyscalls calls;
};

std::vector<NamedAbi> both_abis()
{
    return {{"x86_64", AUDIT_ARCH_X86_64, x86_64_syscalls()}, {"i386", AUDIT_ARCH_I386, i386_syscalls()}};
}

// The kernel's numbers, not the harness's own table: a call missed is a
// write the harness does not see, a call misread is a grant it does not see.
TEST(SyscallKinds, AsTheKernelNumbersThem)
{
    constexpr std::uint64_t X32_BIT = 0x40000000;
    for (const NamedAbi &a : both_abis()) {
        EXPECT_EQ(syscall_kind(a.arch, a.calls.ioperm), SyscallKind::IOPERM) << a.abi;
        EXPECT_EQ(syscall_kind(a.arch, a.calls.iopl), SyscallKind::IOPL) << a.abi;
        for (const NamedSyscall &c : a.calls.writes)
            EXPECT_EQ(syscall_kind(a.arch, c.nr), SyscallKind::WRITE) << a.abi << " " << c.name;
        for (const NamedSyscall &c : a.calls.others)
            EXPECT_EQ(syscall_kind(a.arch, c.nr), SyscallKind::OTHER) << a.abi << " " << c.name;
        for (const NamedSyscall &c : a.calls.opens)
            EXPECT_EQ(syscall_kind(a.arch, c.nr), SyscallKind::OPEN) << a.abi << " " << c.name;
        for (const NamedSyscall &c : a.calls.openats)
            EXPECT_EQ(syscall_kind(a.arch, c.nr), SyscallKind::OPENAT) << a.abi << " " << c.name;
    }
    // x32 takes the 64-bit numbers with a bit set; i386 has no such bit
    const AbiSyscalls x86_64 = x86_64_syscalls();
    EXPECT_EQ(syscall_kind(AUDIT_ARCH_X86_64, x86_64.ioperm | X32_BIT), SyscallKind::IOPERM);
    EXPECT_EQ(syscall_kind(AUDIT_ARCH_X86_64, x86_64.writes[0].nr | X32_BIT), SyscallKind::WRITE);
    EXPECT_EQ(syscall_kind(AUDIT_ARCH_I386, i386_syscalls().ioperm | X32_BIT), SyscallKind::OTHER);
    // another architecture's numbers mean nothing here
    EXPECT_EQ(syscall_kind(AUDIT_ARCH_AARCH64, x86_64.ioperm), SyscallKind::OTHER);
}

// Each step that --fail names fails at every call that makes it, in both
// ABIs, by the kernel's numbers, and at no call of another step or of none;
// a call that takes any first argument is tried with every one that makes
// some call a step.
TEST(StepFailures, AtEveryCallOfTheStep)
{
    // a capset of the 64-bit sets is both capset and capset-v3
    const auto peek = [](std::uint64_t) { return std::uint32_t{_LINUX_CAPABILITY_VERSION_3}; };
    const auto same = [](const char *a, const char *b) {
        return std::strcmp(a, b) == 0 || (std::strncmp(a, "capset", 6) == 0 && std::strncmp(b, "capset", 6) == 0);
    };
    for (const NamedAbi &a : both_abis()) {
        std::vector<std::uint64_t> any = {3};
        for (const StepCall &c : a.calls.steps)
            if (c.step && c.first >= 0)
                any.push_back(static_cast<std::uint64_t>(c.first));
        for (const StepCall &c : a.calls.steps) {
            const std::vector<std::uint64_t> firsts =
                c.first >= 0 ? std::vector<std::uint64_t>{static_cast<std::uint64_t>(c.first)} : any;
            for (const std::uint64_t first : firsts) {
                const std::uint64_t args[6] = {first};
                for (const StepCall &step : a.calls.steps) {
                    if (!step.step)
                        continue;
                    StepFailure f;
                    ASSERT_TRUE(parse_step_failure((std::string(step.step) + ":EACCES").c_str(), f)) << step.step;
                    long answer = 0;
                    const bool fails = c.step && same(c.step, step.step);
                    EXPECT_EQ(fails_here(f, a.arch, c.call.nr, args, peek, answer), fails)
                        << a.abi << " " << c.call.name << "(" << first << ", ...) with --fail " << step.step
                        << ":EACCES";
                    if (fails) {
                        EXPECT_EQ(answer, -EACCES) << a.abi << " " << c.call.name;
                    }
                }
            }
        }
    }
}

// What --fail and --refuse-grant take as the error: a name the harness
// knows, or any number the kernel's errno can be.
TEST(StepFailures, ErrnoByNameOrNumber)
{
    const struct {
        const char *text;
        bool taken;
        int value;
    } cases[] = {
        {"EPERM", true, EPERM}, {"EIO", true, EIO},   {"0", true, 0},     {"4095", true, 4095},
        {"4096", false, 0},     {"-1", false, 0},     {"", false, 0},     {"13x", false, 0},
        {"eperm", false, 0},
    };
    for (const auto &c : cases) {
        int value = -7;
        EXPECT_EQ(parse_errno(c.text, value), c.taken) << c.text;
        EXPECT_EQ(value, c.taken ? c.value : -7) << c.text;
    }
}

// A child stopped as a tracee is while the harness waits for the chip:
// its signals stay pending until it runs again.
class StoppedChild {
public:
    explicit StoppedChild(bool block_usr1) : pid_(fork())
    {
        if (pid_ == 0) {
            // a handler, so that SIGUSR1 to a stopped child waits instead of killing it
            struct sigaction sa {};
            sa.sa_handler = [](int) {};
            sigaction(SIGUSR1, &sa, nullptr);
            // every signal blocked but, where asked, SIGUSR1
            sigset_t all;
            sigfillset(&all);
            if (!block_usr1)
                sigdelset(&all, SIGUSR1);
            sigprocmask(SIG_SETMASK, &all, nullptr);
            for (;;)
                raise(SIGSTOP);
        }
        int status = 0;
        if (pid_ > 0 && (waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)))
            pid_ = -1;
    }
    ~StoppedChild()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    StoppedChild(const StoppedChild &) = delete;
    StoppedChild &operator=(const StoppedChild &) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

TEST(SignalWaiting, PendingAndNotBlocked)
{
    enum class Send : std::uint8_t { NOTHING, TO_PROCESS, TO_THREAD };
    const struct {
        const char *what;
        bool blocked;
        Send send;
        bool waiting;
    } cases[] = {
        {"nothing sent", false, Send::NOTHING, false},
        {"sent, but blocked", true, Send::TO_PROCESS, false},
        {"sent to the process (ShdPnd)", false, Send::TO_PROCESS, true},
        {"sent to its one thread (SigPnd)", false, Send::TO_THREAD, true},
    };
    for (const auto &c : cases) {
        const StoppedChild child(c.blocked);
        ASSERT_GT(child.pid(), 0) << c.what;
        if (c.send == Send::TO_PROCESS) {
            ASSERT_EQ(kill(child.pid(), SIGUSR1), 0);
        } else if (c.send == Send::TO_THREAD) {
            ASSERT_EQ(syscall(SYS_tgkill, child.pid(), child.pid(), SIGUSR1), 0);
        }
        EXPECT_EQ(signal_waiting(child.pid()), c.waiting) << c.what;
    }
}

// A long wait for the chip asks every few milliseconds: each ask gives back
// what it opened, or the harness would soon take every stopped program for
// gone.
TEST(SignalWaiting, AskedWithoutEnd)
{
    const StoppedChild child(false);
    ASSERT_GT(child.pid(), 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit few = old;
    few.rlim_cur = static_cast<rlim_t>(lowest_free) + 4;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    int waiting = 0;
    for (int i = 0; i < 100; ++i)
        waiting += signal_waiting(child.pid()) ? 1 : 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(waiting, 0);
}

// A program that has ended runs on, to be reaped: nothing is pending then.
TEST(SignalWaiting, EndedOrGone)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    ASSERT_GT(pid, 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(signal_waiting(pid)) << "a zombie";
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_TRUE(signal_waiting(pid)) << "reaped";
}

constexpr std::size_t PAGE = 4096;
constexpr std::size_t LIMIT = std::size_t{64} << 20; // the largest mapping copied

// An executable mapping of this process's own, filled so that every byte
// tells where it came from, between two inaccessible pages that keep the
// kernel from merging it with a neighbour.
class Mapped {
public:
    Mapped(std::size_t size, int prot, std::uint8_t fill) : size_(size)
    {
        void *p = mmap(nullptr, size + 2 * PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        reserved_ = static_cast<std::uint8_t *>(p);
        std::uint8_t *inner = reserved_ + PAGE;
        if (mprotect(inner, size, PROT_READ | PROT_WRITE) != 0)
            return;
        std::memset(inner, fill, PAGE); // the rest stays 0: untouched, it costs no memory
        inner[0] = static_cast<std::uint8_t>(fill ^ 0xff);
        if (mprotect(inner, size, prot) == 0)
            at_ = inner;
    }
    ~Mapped()
    {
        if (reserved_)
            munmap(reserved_, size_ + 2 * PAGE);
    }
    Mapped(const Mapped &) = delete;
    Mapped &operator=(const Mapped &) = delete;
    std::uint8_t *at() const { return at_; }

private:
    std::uint8_t *reserved_ = nullptr;
    std::uint8_t *at_ = nullptr;
    std::size_t size_;
};

std::uint64_t address(const std::uint8_t *p) { return reinterpret_cast<std::uintptr_t>(p); }

// A file mapped readable alone, under a name that, from the 500th byte of
// its line of /proc/self/maps on, reads as an executable mapping of
// `fake`: where that line were cut to a buffer, its rest would pass for a
// line of its own.  MAP_FAILED where it cannot be made.
void *map_misleading_file(const std::string &dir, const std::uint8_t *fake)
{
    const std::string plain = dir + "/plain";
    write_file(plain, std::string(PAGE, 'f'));
    const int fd = open(plain.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return MAP_FAILED;
    void *p = mmap(nullptr, PAGE, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return p;
    // where the name starts in the file's line, then the name that lands as asked
    std::size_t at = std::string::npos;
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    char line[4096];
    while (maps && at == std::string::npos && std::fgets(line, sizeof line, maps))
        at = std::string(line).find(plain);
    if (maps)
        std::fclose(maps);
    constexpr std::size_t ZEROS_AT = 500, FIRST = 150, NAME_PAD = 20;
    const std::size_t before = at + dir.size() + 3 + FIRST + NAME_PAD; // three slashes
    if (at == std::string::npos || before > ZEROS_AT || ZEROS_AT - before > 250) {
        munmap(p, PAGE);
        return MAP_FAILED;
    }
    const std::string first = dir + "/" + std::string(FIRST, 'a'), second = first + "/" + std::string(ZEROS_AT - before, 'b');
    char name[128];
    std::snprintf(name, sizeof name, "%024x%llx-%llx r-xp", 0U, static_cast<unsigned long long>(address(fake)),
                  static_cast<unsigned long long>(address(fake)) + PAGE);
    if (mkdir(first.c_str(), 0700) != 0 || mkdir(second.c_str(), 0700) != 0 ||
        rename(plain.c_str(), (second + "/" + std::string(NAME_PAD, 'z') + name).c_str()) != 0) {
        munmap(p, PAGE);
        return MAP_FAILED;
    }
    return p;
}

// The descriptors this process holds, by number.
std::vector<std::string> open_descriptors()
{
    std::vector<std::string> found;
    DIR *fds = opendir("/proc/self/fd");
    while (const dirent *entry = fds ? readdir(fds) : nullptr)
        found.emplace_back(entry->d_name);
    if (fds)
        closedir(fds);
    std::sort(found.begin(), found.end());
    return found;
}

using Snapshot = TempDirTest;

// What the harness reads of an undumpable program: its executable mappings
// as they stood, each one alone, and nothing where none was.
TEST_F(Snapshot, ExecutableMappingsAsTheyStood)
{
    // two pages side by side with different protections: two mappings that meet
    const Mapped pair(2 * PAGE, PROT_READ | PROT_EXEC, 0xa5);
    ASSERT_NE(pair.at(), nullptr) << std::strerror(errno);
    ASSERT_EQ(mprotect(pair.at() + PAGE, PAGE, PROT_READ | PROT_WRITE | PROT_EXEC), 0) << std::strerror(errno);
    std::memset(pair.at() + PAGE, 0x5a, PAGE);
    pair.at()[PAGE] = 0xa5;
    const Mapped largest(LIMIT, PROT_READ | PROT_EXEC, 0x11);
    const Mapped too_large(LIMIT + PAGE, PROT_READ | PROT_EXEC, 0x22);
    const Mapped not_executable(PAGE, PROT_READ, 0x33);
    ASSERT_TRUE(largest.at() && too_large.at() && not_executable.at()) << std::strerror(errno);
    void *misleading = map_misleading_file(dir, not_executable.at());
    ASSERT_NE(misleading, MAP_FAILED) << std::strerror(errno);
    // a file's two pages mapped, of which it holds one: the second cannot be read
    const int file = memfd_create("one-page", MFD_CLOEXEC);
    ASSERT_GE(file, 0) << std::strerror(errno);
    ASSERT_EQ(write(file, std::string(PAGE, '\x44').data(), PAGE), static_cast<ssize_t>(PAGE));
    auto *const past_end =
        static_cast<std::uint8_t *>(mmap(nullptr, 2 * PAGE, PROT_READ | PROT_EXEC, MAP_PRIVATE, file, 0));
    close(file);
    ASSERT_NE(past_end, MAP_FAILED) << std::strerror(errno);

    const std::vector<std::string> descriptors = open_descriptors();
    CodeSnapshot code;
    code.take(getpid());
    EXPECT_EQ(open_descriptors(), descriptors) << "the snapshot keeps nothing open";
    // changed after the snapshot: not seen
    std::memset(pair.at() + PAGE + 8, 0x77, 8);

    const std::uint8_t *second = pair.at() + PAGE;
    const struct {
        const char *what;
        const std::uint8_t *at;
        std::size_t asked;
        std::vector<std::uint8_t> read;
    } cases[] = {
        {"a mapping's first bytes", pair.at(), 4, {0x5a, 0xa5, 0xa5, 0xa5}},
        {"cut at its end, where the next begins", second - 3, 16, {0xa5, 0xa5, 0xa5}},
        {"the next one's first bytes", second, 4, {0xa5, 0x5a, 0x5a, 0x5a}},
        {"as it was before the change", second + 6, 4, {0x5a, 0x5a, 0x5a, 0x5a}},
        {"the largest mapping copied", largest.at(), 2, {0xee, 0x11}},
        {"and its last byte", largest.at() + LIMIT - 1, 4, {0x00}},
        {"a mapping one page larger", too_large.at(), 4, {}},
        {"a mapping not executable, though a file's long name reads as one", not_executable.at(), 4, {}},
        {"a file's mapping, cut where the file ends", past_end + PAGE - 2, 16, {0x44, 0x44}},
        {"and nothing past it", past_end + PAGE, 4, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> out(c.asked, 0xcc);
        out.resize(code.read(address(c.at), out.data(), out.size()));
        EXPECT_EQ(out, c.read) << c.what;
    }
    munmap(misleading, PAGE);
    munmap(past_end, 2 * PAGE);
}

using UndumpableProgram = TempDirTest;

// The harness as an ordinary user, a program that makes itself undumpable
// more than once: every port access is still served from its code as it
// stood before the first time.  A program it execs is another's code, read
// afresh when that one makes itself undumpable.
TEST_F(UndumpableProgram, ServedByAUsersHarness)
{
    constexpr uid_t USER = 1000;
    if (const std::string why = cannot_become(USER); !why.empty())
        GTEST_SKIP() << "needs root that can become uid " << USER << ": " << why;
    std::vector<std::string> programs = {MISBEHAVING_PROGRAM};
#if defined(__x86_64__)
    if (i686_missing("tests/misbehaving-program").empty())
        programs.push_back(I686 + "/tests/misbehaving-program"); // i386's prctl
#endif
    // copies that user can reach, wherever the build tree is
    const std::string harness = dir + "/port-harness", program = dir + "/misbehaving-program";
    write_file(harness, read_file(HARNESS_PATH));
    ASSERT_EQ(chmod(harness.c_str(), 0755), 0);
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    const std::vector<std::vector<std::string>> runs = {
        {program, "undumpable", "undumpable", "grant", "registers"},
        {program, "undumpable", "exec", program, "undumpable", "grant", "registers"},
    };
    for (const std::string &built : programs) {
        write_file(program, read_file(built));
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        for (const std::vector<std::string> &args : runs) {
            const std::string what = built + (args[2] == "exec" ? ", execed" : "");
            RunOptions options{args,
                               {"W83627HF_SIM_STATE=" + dir + "/chip.state", "W83627HF_SIM_TRACE=" + dir + "/trace",
                                UNDER_PTRACE_ASAN_OPTIONS},
                               Stdout::CAPTURED,
                               USER};
            options.own_network = true;
            const ProgramRun run = run_program(harness, options);
            EXPECT_EQ(run.err, "") << what;
            EXPECT_EQ(run.out, "prctl(PR_SET_DUMPABLE, 0): 0\nprctl(PR_SET_DUMPABLE, 0): 0\nioperm(0x295, 2, 1): 0\n"
                               "inb 0x296: 0x1234565c\ninb 0x295: 0x12345620\ninw 0x295: 0x12341128\n")
                << what;
            EXPECT_EQ(run.status, 0) << what;
            EXPECT_EQ(read_file(dir + "/trace"),
                      "out 0x295 0xa0\nin 0x296 0x5c\nin 0x295 0x20\noutw 0x295 0x11a8\ninw 0x295 0x1128\n")
                << what;
        }
    }
}

} // namespace
