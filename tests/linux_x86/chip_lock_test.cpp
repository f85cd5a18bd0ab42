// SPDX-License-Identifier: GPL-2.0-or-later
// The chip lock as the kernel keeps it: held by a process until it lets go
// or ends, gone when the process ends however it ends, kept by a stopped process
// (whose waiters give up after their bound), and an error of its own when
// the lock cannot be had at all; and its two parts, the name a network
// namespace's runs meet and the lock on the file every run opens, which a
// run in another network namespace meets.  Each check runs in a child with
// a network namespace and a file of its own, so that it never holds up
// this machine's real runs, nor they it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill and the signals are POSIX's
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): clock_gettime is POSIX's
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/case_printer.h"
#include "tests/support/child_output.h"
#include "linux_x86/chip_lock.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {
const char NO_NAMESPACE[] = "no network namespace";

// The file every run of a check opens for itself, as every run of the
// program opens /proc/ioports: its own open file, whose lock is its own.
class LockFile : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path = dir + "/ioports";
        write_file(path, "");
    }
    int open_it() const { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }
    std::string path;
};

void on_alarm(int) {}

bool own_network()
{
    return unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
}

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

const char *name(ChipLock l)
{
    switch (l) {
    case ChipLock::TAKEN:
        return "taken";
    case ChipLock::BUSY_NAME:
        return "busy (name)";
    case ChipLock::BUSY_FILE:
        return "busy (file)";
    case ChipLock::FAILED_NAME:
        return "failed (name)";
    case ChipLock::FAILED_FILE:
        return "failed (file)";
    }
    return "?";
}

enum class HolderEnd : std::uint8_t { EXITS, KILLED, STOPPED, EXITS_LATER, RELEASES };

struct EndCase {
    const char *name;
    HolderEnd end;
    const char *then; // what a run waiting up to 300 ms gets
    long long least_ms, most_ms;
    bool signalled = false; // the waiter's sleep is cut by a handled signal
    bool elsewhere = false; // the holder in a network namespace of its own
};
PRINT_CASE_BY_NAME(EndCase)

class HolderEnds : public LockFile, public ::testing::WithParamInterface<EndCase> {};

TEST_P(HolderEnds, WaiterGets)
{
    const EndCase &c = GetParam();
    const std::string got = output_of_child([this, &c]() -> std::string {
        if (!own_network())
            return NO_NAMESPACE;
        int held[2], told[2];
        if (pipe(held) != 0 || pipe(told) != 0)
            return "pipe failed";
        const pid_t holder = fork();
        if (holder == 0) {
            if (c.elsewhere && unshare(CLONE_NEWNET) != 0)
                _exit(1);
            if (take_chip_lock(open_it(), 0) != ChipLock::TAKEN)
                _exit(1);
            char what = 0;
            if (write(held[1], "h", 1) != 1 || read(told[0], &what, 1) != 1)
                _exit(1);
            if (what == 'l')
                usleep(100 * 1000);
            if (what == 'r') {
                release_chip_lock();
                pause(); // alive until killed
            }
            _exit(0);
        }
        char h = 0;
        if (read(held[0], &h, 1) != 1)
            return "the holder did not take the lock";
        const int file = open_it();
        std::string result = std::string("while held: ") + name(take_chip_lock(file, 0));
        switch (c.end) {
        case HolderEnd::EXITS:
            result += write(told[1], "x", 1) == 1 ? "" : " (not told)";
            waitpid(holder, nullptr, 0);
            break;
        case HolderEnd::KILLED:
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
            break;
        case HolderEnd::STOPPED:
            kill(holder, SIGSTOP);
            break;
        case HolderEnd::EXITS_LATER:
            result += write(told[1], "l", 1) == 1 ? "" : " (not told)";
            break;
        case HolderEnd::RELEASES:
            result += write(told[1], "r", 1) == 1 ? "" : " (not told)";
            break;
        }
        if (c.signalled) {
            struct sigaction sa {};
            sa.sa_handler = on_alarm; // no SA_RESTART: the sleep ends with EINTR
            sigaction(SIGALRM, &sa, nullptr);
            const itimerval once{{0, 0}, {0, 100000}}; // 100 ms
            setitimer(ITIMER_REAL, &once, nullptr);
        }
        const long long start = now_ms();
        const ChipLock then = take_chip_lock(file, 300);
        const long long waited = now_ms() - start;
        result += std::string(", then: ") + name(then);
        if (waited < c.least_ms || waited > c.most_ms)
            result += " after " + std::to_string(waited) + " ms";
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        return result;
    });
    if (got == NO_NAMESPACE)
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, std::string("while held: busy (") + (c.elsewhere ? "file" : "name") + "), then: " + c.then);
}

INSTANTIATE_TEST_SUITE_P(
    Lock, HolderEnds,
    ::testing::Values(EndCase{"Exits", HolderEnd::EXITS, "taken", 0, 50},
                      EndCase{"Killed", HolderEnd::KILLED, "taken", 0, 50},
                      // the waiter takes it as soon as the holder is gone
                      EndCase{"ExitsWhileWaitedFor", HolderEnd::EXITS_LATER, "taken", 90, 250},
                      // done with the chip, the process itself lives on
                      EndCase{"ReleasesAndLivesOn", HolderEnd::RELEASES, "taken", 0, 50},
                      // Ctrl-Z: held on; the waiter gives up at its bound
                      EndCase{"Stopped", HolderEnd::STOPPED, "busy (name)", 300, 600},
                      // a signal the process handles neither ends the wait early nor makes it endless
                      EndCase{"StoppedWhileTheWaiterIsSignalled", HolderEnd::STOPPED, "busy (name)", 300, 600, true},
                      // the same with the holder where the name is another's: the file keeps them apart
                      EndCase{"ExitsElsewhere", HolderEnd::EXITS, "taken", 0, 50, false, true},
                      EndCase{"KilledElsewhere", HolderEnd::KILLED, "taken", 0, 50, false, true},
                      EndCase{"ExitsWhileWaitedForElsewhere", HolderEnd::EXITS_LATER, "taken", 90, 250, false, true},
                      EndCase{"ReleasesAndLivesOnElsewhere", HolderEnd::RELEASES, "taken", 0, 50, false, true},
                      EndCase{"StoppedElsewhere", HolderEnd::STOPPED, "busy (file)", 300, 600, false, true}),
    [](const auto &p) { return std::string(p.param.name); });

// Binds the lock's name as a user would by hand; empty, or why not.
std::string bind_by_hand()
{
    const char lock_name[] = "w83627hf-monitor:0x295";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, lock_name, sizeof lock_name - 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&a),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof lock_name)) != 0)
        return std::string("cannot bind the name: ") + std::strerror(errno);
    return "";
}

// The lock is the name the README gives, "@w83627hf-monitor:0x295" for ss,
// exactly: another install or width of the program, or a user who binds it
// by hand, must meet this one there.
TEST_F(LockFile, HeldByWhoeverBindsItsName)
{
    const std::string got = output_of_child([this]() -> std::string {
        if (!own_network())
            return NO_NAMESPACE;
        const std::string why = bind_by_hand();
        return why.empty() ? name(take_chip_lock(open_it(), 0)) : why;
    });
    if (got == NO_NAMESPACE)
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, "busy (name)");
}

// And the file's lock is an exclusive flock(), which `flock FILE` or any
// process's own open of the file meets; the name is let go again then.
TEST_F(LockFile, HeldByWhoeverLocksTheFile)
{
    const std::string got = output_of_child([this]() -> std::string {
        if (!own_network())
            return NO_NAMESPACE;
        if (flock(open_it(), LOCK_SH) != 0)
            return std::string("cannot lock the file: ") + std::strerror(errno);
        const std::string result = name(take_chip_lock(open_it(), 0));
        const std::string why = bind_by_hand();
        return result + (why.empty() ? ", the name free" : ", " + why);
    });
    if (got == NO_NAMESPACE)
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, "busy (file), the name free");
}

// Let go, the lock is no longer this process's: both parts are another's
// for the taking, and taken by another meanwhile, busy for this one too.
TEST_F(LockFile, ReleasedForGood)
{
    const std::string got = output_of_child([this]() -> std::string {
        if (!own_network())
            return NO_NAMESPACE;
        const int file = open_it();
        std::string result = name(take_chip_lock(file, 0));
        release_chip_lock();
        result += flock(open_it(), LOCK_EX | LOCK_NB) == 0 ? ", the file free" : ", the file still locked";
        if (const std::string why = bind_by_hand(); !why.empty())
            return result + ", " + why;
        return result + ", then " + name(take_chip_lock(file, 0));
    });
    if (got == NO_NAMESPACE)
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, "taken, the file free, then busy (name)");
}

// Started with stdin closed, the socket is descriptor 0: a lock all the same.
TEST_F(LockFile, TakenOnDescriptorZero)
{
    const std::string got = output_of_child([this]() -> std::string {
        if (!own_network())
            return NO_NAMESPACE;
        const int file = open_it();
        close(0);
        return name(take_chip_lock(file, 0));
    });
    if (got == NO_NAMESPACE)
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, "taken");
}

// No descriptor left for the socket: an error, not a busy chip.
TEST_F(LockFile, FailsWithTheReason)
{
    const std::string got = output_of_child([this]() -> std::string {
        if (!own_network())
            return NO_NAMESPACE;
        const int file = open_it();
        const rlimit three = {3, 3}; // no descriptor after stderr
        if (setrlimit(RLIMIT_NOFILE, &three) != 0)
            return "setrlimit failed";
        const ChipLock l = take_chip_lock(file, 0);
        return std::string(name(l)) + ": " + std::strerror(errno);
    });
    if (got == NO_NAMESPACE)
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, std::string("failed (name): ") + std::strerror(EMFILE));
}

// A file that cannot be locked: an error of its own, and the name let go.
TEST_F(LockFile, FailsOnTheFileWithTheReason)
{
    const std::string got = output_of_child([]() -> std::string {
        if (!own_network())
            return NO_NAMESPACE;
        const ChipLock l = take_chip_lock(-1, 0);
        const std::string result = std::string(name(l)) + ": " + std::strerror(errno);
        const std::string why = bind_by_hand();
        return result + (why.empty() ? ", the name free" : ", " + why);
    });
    if (got == NO_NAMESPACE)
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, std::string("failed (file): ") + std::strerror(EBADF) + ", the name free");
}
} // namespace
