// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated program's own files: a state or trace file it must not
// wait for, descriptors it must not take from a closed stdin, stdout or
// stderr, the mode of a trace it makes, a file that cannot be looked at
// once open, and a state file too large for the memory it is given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/poll.h>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): the pseudo-terminal calls are POSIX's
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/child_output.h"
#include "failing_fstat.h"
#include "tests/support/run_program.h"
#include "sim/chip_files.h"
#include "tests/support/temp_dir_test.h"

namespace {
const std::string SIM = SIM_PROGRAM;
const std::string EXPECTED = std::string(TESTS_DIR) + "/expected/";
const std::string SAMPLE_REPORT = read_file(EXPECTED + "sample-report.txt");
const std::string SAMPLE_TRACE = read_file(EXPECTED + "sample-trace.txt");

constexpr int BAD_SETUP = 2;

// The simulated program under a shell that sets up its descriptors and
// limits first (`shell` ends in `exec "$0"`); a run that hangs is killed
// after 20 s instead of holding up the suite.
ProgramRun run_sim(const std::string &shell, const std::vector<std::string> &env)
{
    return run_program("/usr/bin/timeout", {{"-s", "KILL", "20", "/bin/sh", "-c", shell, SIM}, env});
}

using SimFiles = TempDirTest;

// Only what can be read to its end, or written, without waiting for
// someone else: anything else is one line and status 2, before any output.
TEST_F(SimFiles, NeverWaitedFor)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // a socket's name: a file of a kind that is neither read nor written
    const std::string socket_file = dir + "/socket";
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    ASSERT_LT(socket_file.size(), sizeof name.sun_path);
    std::memcpy(name.sun_path, socket_file.c_str(), socket_file.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr *>(&name), sizeof name), 0) // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        << std::strerror(errno);
    close(sock);
    const struct {
        std::string state, trace, err;
    } cases[] = {
        {fifo, "", fifo + ": not a regular file"},
        {"/dev/null", "", "/dev/null: not a regular file"},
        {dir, "", dir + ": Is a directory"},
        {"", fifo, fifo + ": a FIFO that nothing reads"},
        {"", dir, dir + ": Is a directory"},
        {"", socket_file, socket_file + ": not a regular file, character device or pipe"},
    };
    for (const auto &c : cases) {
        const ProgramRun run =
            run_sim("exec \"$0\"", {"W83627HF_SIM_STATE=" + c.state, "W83627HF_SIM_TRACE=" + c.trace});
        EXPECT_EQ(run.err, "w83627hf-monitor-sim: " + c.err + "\n");
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.status, BAD_SETUP) << c.err;
    }
}

// A trace to a device or to a pipe that is read is still written.
TEST_F(SimFiles, TraceToADeviceOrAReadPipe)
{
    ProgramRun run = run_sim("exec \"$0\"", {"W83627HF_SIM_TRACE=/dev/null"});
    EXPECT_EQ(run.out, SAMPLE_REPORT);
    EXPECT_EQ(run.status, 0) << run.err;

    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    run = run_sim("exec \"$0\"", {"W83627HF_SIM_TRACE=" + fifo});
    EXPECT_EQ(run.out, SAMPLE_REPORT);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string trace(SAMPLE_TRACE.size() + 1, '\0');
    const ssize_t got = read(reader, trace.data(), trace.size());
    close(reader);
    EXPECT_EQ(trace.substr(0, got > 0 ? static_cast<std::size_t>(got) : 0), SAMPLE_TRACE);
}

// The trace never takes the place of a closed standard descriptor: the
// report and its messages fail as they would without a trace, and the
// trace holds its port lines alone.
TEST_F(SimFiles, TraceTakesNoStandardDescriptor)
{
    const struct {
        const char *shell;
        const char *err;
    } cases[] = {
        {"exec \"$0\" >&-", "w83627hf-monitor-sim: cannot write the report: Bad file descriptor\n"},
        {"exec \"$0\" 2>&- >/dev/full", ""},
        {"exec \"$0\" <&- >&- 2>&-", ""},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_sim(c.shell, {"W83627HF_SIM_TRACE=" + dir + "/trace"});
        EXPECT_EQ(run.err, c.err) << c.shell;
        EXPECT_EQ(run.status, 1) << c.shell;
        EXPECT_EQ(read_file(dir + "/trace"), SAMPLE_TRACE) << c.shell;
    }
}

// With stdin closed, the trace takes the first descriptor above stderr:
// room for one more is enough, and without it the trace is refused rather
// than given descriptor 0 (descriptor 3, whatever the run inherited there,
// closed as well).
TEST_F(SimFiles, TraceTakesTheFirstDescriptorAboveStderr)
{
    const std::string trace = dir + "/trace";
    ProgramRun run = run_sim("exec <&- 3>&- && ulimit -n 4 && exec \"$0\"", {"W83627HF_SIM_TRACE=" + trace});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, SAMPLE_REPORT);
    EXPECT_EQ(read_file(trace), SAMPLE_TRACE);

#if !defined(__SANITIZE_ADDRESS__)
    // (a sanitizer's runtime hangs at its start with descriptors 0 to 2 alone)
    run = run_sim("exec <&- 3>&- && ulimit -n 3 && exec \"$0\"", {"W83627HF_SIM_TRACE=" + trace});
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: " + trace + ": Invalid argument\n");
    EXPECT_EQ(run.status, BAD_SETUP);
    EXPECT_EQ(run.out, "");
#endif
}

// A trace to a terminal whose output is stopped (Ctrl-S) waits for it to
// go on, as a report written there would: no line is lost, nothing fails.
TEST_F(SimFiles, TraceWaitsForAStoppedTerminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        if (master >= 0)
            close(master);
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    const std::string terminal = ptsname(master);
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0) << terminal;
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw); // the trace's bytes as written, no CR added
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);

    BackgroundRun run({SIM}, {"W83627HF_SIM_TRACE=" + terminal}, dir + "/err");
    within(10000, [&run] {
        const char state = process_state(run.pid());
        return state == 'S' || state == 'Z' || state == '?';
    });
    EXPECT_EQ(process_state(run.pid()), 'S') << "not waiting at its trace";
    ASSERT_EQ(tcflow(slave, TCOON), 0);

    std::string trace;
    pollfd ready = {master, POLLIN, 0};
    while (trace.size() < SAMPLE_TRACE.size() && poll(&ready, 1, 10000) > 0) {
        char buf[1024];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        trace.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(run.wait(20000), 0);
    EXPECT_EQ(read_file(dir + "/err"), "");
    EXPECT_EQ(trace, SAMPLE_TRACE);
    close(slave);
    close(master);
}

// A trace made afresh may be read and written by everyone the umask lets,
// and run by no one.
TEST_F(SimFiles, NewTraceTakesTheUmask)
{
    const struct {
        const char *umask;
        mode_t mode;
    } cases[] = {{"000", 0666}, {"027", 0640}};
    for (const auto &c : cases) {
        const std::string trace = dir + "/trace-" + c.umask;
        const ProgramRun run = run_sim(std::string("umask ") + c.umask + " && exec \"$0\"",
                                       {"W83627HF_SIM_TRACE=" + trace});
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat st {};
        ASSERT_EQ(stat(trace.c_str(), &st), 0) << trace;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "umask " << c.umask;
    }
}

// A file that stat() showed but that cannot be looked at once it is open
// (swapped meanwhile, or on a file system whose server has gone) is not
// taken on trust: it is refused as a file of the wrong kind, and its
// descriptor closed; so is a trace whose flags cannot be read.
TEST_F(SimFiles, FileNotToBeLookedAtOnceOpen)
{
    const std::string path = dir + "/file";
    write_file(path, "0x27 = 41\n");
    const struct {
        std::string (*fail)(int);
        std::FILE *(*open)(const char *, std::string &);
        std::string error;
    } cases[] = {
        {fail_fstat_from_now, sim_open_input, path + ": not a regular file"},
        {fail_fstat_from_now, sim_open_output, path + ": not a regular file, character device or pipe"},
        {fail_getfl_from_now, sim_open_output, path + ": Input/output error"},
    };
    for (const auto &c : cases) {
        const std::string got = output_of_child([&path, &c]() -> std::string {
            const std::string why = c.fail(EIO);
            if (!why.empty())
                return "skip: " + why;
            // The lowest free descriptor, before and after: the same when none is left open.
            const auto lowest_free = [] {
                const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
                close(fd);
                return fd;
            };
            const int before = lowest_free();
            std::string error;
            if (c.open(path.c_str(), error))
                return "opened";
            return lowest_free() == before ? error : error + " (its descriptor left open)";
        });
        if (got.compare(0, 6, "skip: ") == 0)
            GTEST_SKIP() << "no system call can be made to fail here: " << got.substr(6);
        EXPECT_EQ(got, c.error);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

class ShortOfMemory : public TempDirTest {
protected:
    ProgramRun run_limited(unsigned kib, const std::string &state)
    {
        return run_sim("ulimit -v " + std::to_string(kib) + " && exec \"$0\"", {"W83627HF_SIM_STATE=" + state});
    }

    // The least address space (in steps of 64 KiB) in which the sample
    // board's report comes out whole.
    unsigned least_for_the_sample_board()
    {
        unsigned enough = 64 * 1024, short_of = 64;
        while (enough - short_of > 64) {
            const unsigned mid = (short_of + enough) / 2 / 64 * 64;
            const ProgramRun run = run_limited(mid, "");
            (run.status == 0 && run.out == SAMPLE_REPORT ? enough : short_of) = mid;
        }
        return enough;
    }
};

// A state file of 1 MiB, at the size limit, is read in about its own size
// on top of what the program needs anyway; in less, the program says so in
// one line instead of aborting.
TEST_F(ShortOfMemory, LargestStateFile)
{
    if (SANITIZED)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit leaves";
    const std::string state = dir + "/chip.state";
    write_file(state, "0x27 = 41\n" + std::string((1 << 20) - 10, '\n'));
    const unsigned least = least_for_the_sample_board();

    ProgramRun run = run_limited(least + 4096, state);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0) << "within " << least + 4096 << " KiB";
    EXPECT_NE(run.out.find("\tMB temperature\t: 41"), std::string::npos) << run.out;

    run = run_limited(least + 256, state);
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: " + state + ": Cannot allocate memory\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, BAD_SETUP) << "within " << least + 256 << " KiB";
}
} // namespace
