// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own descriptors, the /proc/ioports file and the chip lock's
// socket, when it is started with standard streams closed: none of them
// may take 0, 1 or 2, or the report would be written into it.  The same for
// the simulated chip's state file and trace, as its program and the port
// harness open them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>  // NOLINT(modernize-deprecated-headers): fileno is POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): mkstemp is POSIX's
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/child_output.h"
#include "linux_x86/chip_lock.h"
#include "linux_x86/descriptors.h"
#include "sim/chip_files.h"

namespace {
struct ClosedCase {
    const char *name;
    std::vector<int> closed; // at the start
};
PRINT_CASE_BY_NAME(ClosedCase)

// What `open_one` gave, then each of `closed` it took: "fd 3" is the lowest
// above the streams, where open puts a file when they are all open.
std::string with_closed(const std::vector<int> &closed, int (*open_one)())
{
    return output_of_child([&closed, open_one]() -> std::string {
        for (const int fd : closed)
            close(fd);
        const int fd = open_one();
        std::string result = "fd " + std::to_string(fd);
        if (fd > 2 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            result += " without close-on-exec";
        for (const int c : closed)
            if (fcntl(c, F_GETFD) >= 0)
                result += ", " + std::to_string(c) + " taken";
        return result;
    }, ChildDescriptors::STREAMS_ONLY);
}

int open_ioports() { return off_standard_streams(open("/proc/self/status", O_RDONLY | O_CLOEXEC)); }

// A stream's descriptor, left open as the program leaves it until its end.
int descriptor_of(std::FILE *f) { return f ? fileno(f) : -5; }

int sim_state_file()
{
    std::string error;
    return descriptor_of(sim_open_input("/proc/self/status", error));
}

int sim_trace_file()
{
    std::string error;
    return descriptor_of(sim_open_output("/dev/null", error));
}

int lock_socket()
{
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return -2;
    // The file to lock, a lock of this process's alone, well out of the
    // way of the descriptors looked at.
    char path[] = "/tmp/w83627hf-lock-XXXXXX";
    const int made = mkstemp(path);
    const int file = made >= 0 ? fcntl(made, F_DUPFD_CLOEXEC, 100) : -1;
    if (made >= 0) {
        close(made);
        unlink(path);
    }
    if (file < 0 || take_chip_lock(file, 0) != ChipLock::TAKEN)
        return -3;
    // The lock's socket is the one socket of this process.
    for (int fd = 0; fd < 64; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
            return fd;
    }
    return -4;
}
} // namespace

class StandardStreamsClosed : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(StandardStreamsClosed, FileOpenedAboveThem)
{
    EXPECT_EQ(with_closed(GetParam().closed, open_ioports), "fd 3");
}

TEST_P(StandardStreamsClosed, SimulatedChipFilesAboveThem)
{
    EXPECT_EQ(with_closed(GetParam().closed, sim_state_file), "fd 3");
    EXPECT_EQ(with_closed(GetParam().closed, sim_trace_file), "fd 3");
}

TEST_P(StandardStreamsClosed, LockSocketAboveThem)
{
    const std::string got = with_closed(GetParam().closed, lock_socket);
    if (got == "fd -2")
        GTEST_SKIP() << "cannot make a network namespace here (neither root nor user namespaces)";
    EXPECT_EQ(got, "fd 3");
}

INSTANTIATE_TEST_SUITE_P(Starts, StandardStreamsClosed,
                         ::testing::Values(ClosedCase{"NoneClosed", {}}, ClosedCase{"StdinClosed", {0}},
                                           ClosedCase{"StdoutClosed", {1}}, ClosedCase{"StderrClosed", {2}},
                                           ClosedCase{"AllThreeClosed", {0, 1, 2}}),
                         [](const auto &p) { return std::string(p.param.name); });

// No descriptor above 2 to be had: an error, not a descriptor among them.
TEST(StandardStreamsClosedWithNoRoom, OpenFails)
{
    const std::string got = output_of_child([]() -> std::string {
        close(1);
        const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC); // takes 1
        const rlimit limit = {3, 3};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return "setrlimit failed";
        const int moved = off_standard_streams(fd);
        return "fd " + std::to_string(moved) + (fcntl(1, F_GETFD) < 0 ? ", 1 closed" : ", 1 left open");
    });
    EXPECT_EQ(got, "fd -1, 1 closed");
}
