// SPDX-License-Identifier: GPL-2.0-or-later
// chip-server as the QEMU device meets it: a scripted client on its
// socket, byte for byte, and what it leaves behind (trace, snapshots,
// status, the one stderr line).
// Ahead of GoogleTest's headers, so that pid_t is declared by this one.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill is POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here when it comes first
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {
const std::string SERVER = CHIP_SERVER;

struct Request {
    char op;
    std::uint16_t port;
    std::uint8_t value;  // written, or 0 for a read
    std::uint8_t reply;  // expected
    std::uint8_t cpl = 3; // the accessing vCPU's privilege level
};

class ChipServer : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The socket's scratch name must fit a socket address.
        if ((dir + "/chip.sock.new").size() >= sizeof(sockaddr_un{}.sun_path))
            GTEST_SKIP() << dir << ": too long a path for a Unix socket (set TMPDIR shorter)";
    }

    // Starts the server on dir/chip.sock with the steps text; waits until
    // it listens.
    void start(const std::string &steps)
    {
        write_file(dir + "/steps", steps);
        mkdir((dir + "/snap").c_str(), 0755);
        socket_path = dir + "/chip.sock";
        const std::string stderr_path = dir + "/stderr", steps_path = dir + "/steps", trace_path = dir + "/trace",
                          snap = dir + "/snap";
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0)
                _exit(127);
            execl(SERVER.c_str(), "chip-server", "--socket", socket_path.c_str(), "--steps", steps_path.c_str(),
                  "--trace", trace_path.c_str(), "--snapshots", snap.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // Connects as QEMU's chardev does, again until the server listens
        // (a stale socket file may be there before it).
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
        int connected = -1;
        for (int i = 0; i < 1000 && connected != 0; ++i) {
            if (conn >= 0)
                close(conn);
            conn = socket(AF_UNIX, SOCK_STREAM, 0);
            connected = connect(conn, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
            if (connected != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (connected != 0)
            kill(pid, SIGKILL); // no waiting for a server that never listened
        ASSERT_EQ(connected, 0) << std::strerror(errno) << "\n" << read_file(dir + "/stderr");
    }

    void send_bytes(const std::vector<std::uint8_t> &bytes)
    {
        ASSERT_EQ(write(conn, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void exchange(const std::vector<Request> &script)
    {
        for (std::size_t i = 0; i < script.size(); ++i) {
            const Request &r = script[i];
            send_bytes({static_cast<std::uint8_t>(r.op), static_cast<std::uint8_t>(r.port & 0xff),
                        static_cast<std::uint8_t>(r.port >> 8), r.value, r.cpl});
            std::uint8_t reply = 0;
            ASSERT_EQ(read(conn, &reply, 1), 1) << "no reply to request " << i;
            EXPECT_EQ(reply, r.reply) << "request " << i;
        }
    }

    // Ends the connection; the server's status.
    int finish()
    {
        close(conn);
        int status = 0;
        waitpid(pid, &status, 0);
        err = read_file(dir + "/stderr");
        trace = read_file(dir + "/trace");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string snapshot(int step) { return read_file(dir + "/snap/before-" + std::to_string(step) + ".state"); }

    std::string socket_path;
    pid_t pid = -1;
    int conn = -1;
    std::string err;
    std::string trace;
};

bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}
} // namespace

// The sample board through the socket: replies as the chip gives them,
// the port's high byte used, the trace in the simulated program's format
// with each access's privilege level, and the socket file gone at the end.
TEST_F(ChipServer, RepliesAndTrace)
{
    start("");
    exchange({{'o', 0x295, 0x20, 0x20},
              {'i', 0x296, 0, 92},
              {'i', 0x295, 0, 0x20, 0},
              {'o', 0x2e, 0x87, 0x87, 0},
              {'i', 0x2f, 0, 0xff, 0},
              {'o', 0x2e, 0x87, 0x87},
              {'o', 0x2e, 0x20, 0x20},
              {'i', 0x2f, 0, 0x52, 1},
              {'o', 0x2e, 0xaa, 0xaa, 2},
              {'i', 0x1296, 0, 0xff},
              {'i', 0x80, 0, 0xff}});
    EXPECT_EQ(finish(), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(trace, "out 0x295 0x20 cpl3\nin 0x296 0x5c cpl3\nin 0x295 0x20 cpl0\nout 0x02e 0x87 cpl0\n"
                     "in 0x02f 0xff cpl0\nout 0x02e 0x87 cpl3\nout 0x02e 0x20 cpl3\nin 0x02f 0x52 cpl1\n"
                     "out 0x02e 0xaa cpl2\nin 0x1296 0xff cpl3\nin 0x080 0xff cpl3\n");
    EXPECT_NE(access(socket_path.c_str(), F_OK), 0);
}

// The program's accesses of the sample report, replayed by the device:
// every reply and the whole trace as the simulated program's own.
TEST_F(ChipServer, TheSampleReportsAccesses)
{
    const std::string expected = read_file(std::string(TESTS_DIR) + "/expected/sample-trace.txt");
    std::vector<Request> script;
    std::istringstream in(expected);
    for (std::string op, port, value; in >> op >> port >> value;) {
        const auto p = static_cast<std::uint16_t>(std::stoul(port, nullptr, 16));
        const auto v = static_cast<std::uint8_t>(std::stoul(value, nullptr, 16));
        script.push_back(op == "out" ? Request{'o', p, v, v} : Request{'i', p, 0, v});
    }
    ASSERT_EQ(script.size(), 65u);
    std::string line;
    start("");
    exchange(script);
    EXPECT_EQ(finish(), 0) << err;
    std::string at_cpl3;
    for (std::istringstream lines(expected); std::getline(lines, line);)
        at_cpl3 += line + " cpl3\n";
    EXPECT_EQ(trace, at_cpl3);
}

// A step: the snapshot of the chip as it stood, then the trace line, then
// the state of the steps file, with the configuration space (here a
// moved monitor) kept; "-" and an unlisted step keep the chip.
TEST_F(ChipServer, StepsSnapshotTraceThenLoad)
{
    write_file(dir + "/a.state", "0x28 = 77\n0x20 = 1 2\n");
    start("# two steps\n1 " + dir + "/a.state\n\n2 -   # kept\n");
    exchange({{'o', 0x295, 0x28, 0x28},
              {'i', 0x296, 0, 135},
              {'o', 0x2e, 0x87, 0x87},
              {'o', 0x2e, 0x87, 0x87},
              {'o', 0x2e, 0x07, 0x07},
              {'o', 0x2f, 0x0b, 0x0b},
              {'o', 0x2e, 0x61, 0x61},
              {'o', 0x2f, 0x10, 0x10},
              {'o', 0x2e, 0xaa, 0xaa},
              {'o', 0xe9, 1, 1},
              {'i', 0xe9, 0, 0xff},
              {'o', 0x215, 0x28, 0x28},
              {'i', 0x216, 0, 77},
              {'o', 0x215, 0x20, 0x20},
              {'i', 0x216, 0, 1},
              {'o', 0xe9, 2, 2},
              {'i', 0x216, 0, 2},
              {'o', 0xe9, 3, 3}});
    EXPECT_EQ(finish(), 0) << err;
    EXPECT_EQ(trace, "out 0x295 0x28 cpl3\nin 0x296 0x87 cpl3\nout 0x02e 0x87 cpl3\nout 0x02e 0x87 cpl3\n"
                     "out 0x02e 0x07 cpl3\nout 0x02f 0x0b cpl3\nout 0x02e 0x61 cpl3\nout 0x02f 0x10 cpl3\n"
                     "out 0x02e 0xaa cpl3\nstep 1\nout 0x215 0x28 cpl3\nin 0x216 0x4d cpl3\n"
                     "out 0x215 0x20 cpl3\nin 0x216 0x01 cpl3\nstep 2\nin 0x216 0x02 cpl3\nstep 3\n");
    EXPECT_TRUE(has_line(snapshot(1), "0x28 = 0x87")) << snapshot(1);
    EXPECT_TRUE(has_line(snapshot(2), "0x28 = 0x4d")) << snapshot(2);
    EXPECT_TRUE(has_line(snapshot(2), "0x20 = 0x02")) << snapshot(2); // the sequence as it stood
    EXPECT_TRUE(has_line(snapshot(3), "0x28 = 0x4d")) << snapshot(3);
}

// What ends a session early: one line on stderr, status 2, and the trace
// as far as it went.
TEST_F(ChipServer, BadRequest)
{
    start("");
    exchange({{'o', 0x295, 0x27, 0x27}});
    send_bytes({'x', 0x95, 0x02, 0x00, 3});
    EXPECT_EQ(finish(), 2);
    EXPECT_EQ(err, "chip-server: bad request at access 2: op 0x78, not 'i' or 'o'\n");
    EXPECT_EQ(trace, "out 0x295 0x27 cpl3\n");
}

// A privilege level no x86 vCPU has (the device's 0xff: no vCPU made it).
TEST_F(ChipServer, BadPrivilegeLevel)
{
    start("");
    exchange({{'i', 0x296, 0, 0x00, 0}});
    send_bytes({'o', 0x95, 0x02, 0x27, 0xff});
    EXPECT_EQ(finish(), 2);
    EXPECT_EQ(err, "chip-server: bad request at access 2: privilege level 0xff, not 0 to 3\n");
    EXPECT_EQ(trace, "in 0x296 0x00 cpl0\n");
}

TEST_F(ChipServer, EndInsideARequest)
{
    start("");
    exchange({{'i', 0x295, 0, 0x00}});
    send_bytes({'i', 0x95, 0x02, 0x00});
    EXPECT_EQ(finish(), 2);
    EXPECT_EQ(err, "chip-server: the connection ended inside access 2 (4 of 5 bytes)\n");
    EXPECT_EQ(trace, "in 0x295 0x00 cpl3\n");
}

TEST_F(ChipServer, StateThatFailsToLoad)
{
    write_file(dir + "/bad.state", "0x28 = 1\nfan1 = 3\n");
    start("7 " + dir + "/bad.state\n");
    send_bytes({'o', 0xe9, 0x00, 7, 0}); // no reply: the server stops
    std::uint8_t reply = 0;
    EXPECT_EQ(read(conn, &reply, 1), 0);
    EXPECT_EQ(finish(), 2);
    EXPECT_EQ(err, "chip-server: " + dir + "/bad.state:2: unknown setting 'fan1'\n");
    EXPECT_EQ(trace, "step 7\n");
    EXPECT_TRUE(has_line(snapshot(7), "0x28 = 0x87"));
}

// A socket file left by an earlier run is replaced.
TEST_F(ChipServer, StaleSocketReplaced)
{
    const int old = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(old, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (dir + "/chip.sock").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(old, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    close(old);
    start("");
    EXPECT_EQ(finish(), 0) << err;
    EXPECT_EQ(trace, "");
}

// Errors found before it listens.
TEST_F(TempDirTest, ChipServerStartupErrors)
{
    write_file(dir + "/steps", "1 a.state\n");
    write_file(dir + "/file", "not a socket\n");
    write_file(dir + "/s.new", "not a socket either\n");
    mkdir((dir + "/snap").c_str(), 0755);
    const std::string steps = dir + "/steps", snap = dir + "/snap", trace = dir + "/trace";
    const struct {
        std::string steps_text;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"1 a.state\n", {"--socket", dir + "/s", "--steps", steps, "--trace", trace},
         "chip-server: usage: chip-server --socket PATH --steps FILE --trace FILE --snapshots DIR\n"},
        {"1 a.state\n", {"--socket", dir + "/s", "--steps", steps, "--trace", trace, "--snapshots", snap, "--x", "y"},
         "chip-server: unknown argument '--x'\n"},
        {"1 a.state\n", {"--socket", dir + "/s", "--socket", dir + "/t"}, "chip-server: --socket given twice\n"},
        {"1 a.state\n", {"--socket"}, "chip-server: --socket needs a value\n"},
        {"1 a.state\n2 b c\n", {"--socket", dir + "/s", "--steps", steps, "--trace", trace, "--snapshots", snap},
         "chip-server: " + steps + ":2: expected 'STEP STATEFILE', got 3 words\n"},
        {"256 a.state\n", {"--socket", dir + "/s", "--steps", steps, "--trace", trace, "--snapshots", snap},
         "chip-server: " + steps + ":1: bad step '256' (0 to 255)\n"},
        {"-1 a.state\n", {"--socket", dir + "/s", "--steps", steps, "--trace", trace, "--snapshots", snap},
         "chip-server: " + steps + ":1: bad step '-1' (0 to 255)\n"},
        {"3 a\n\n3 b\n", {"--socket", dir + "/s", "--steps", steps, "--trace", trace, "--snapshots", snap},
         "chip-server: " + steps + ":3: step 3 given twice\n"},
        {"", {"--socket", dir + "/s", "--steps", dir + "/none", "--trace", trace, "--snapshots", snap},
         "chip-server: " + dir + "/none: No such file or directory\n"},
        {"", {"--socket", dir + "/s", "--steps", steps, "--trace", trace, "--snapshots", dir + "/none"},
         "chip-server: " + dir + "/none: not a directory\n"},
        {"", {"--socket", dir + "/s", "--steps", steps, "--trace", dir + "/none/t", "--snapshots", snap},
         "chip-server: " + dir + "/none/t: No such file or directory\n"},
        {"", {"--socket", dir + "/file", "--steps", steps, "--trace", trace, "--snapshots", snap},
         "chip-server: " + dir + "/file: exists and is not a socket\n"},
        {"", {"--socket", dir + "/s", "--steps", steps, "--trace", trace, "--snapshots", snap},
         "chip-server: " + dir + "/s.new: exists and is not a socket\n"},
        {"", {"--socket", dir + "/" + std::string(120, 'x'), "--steps", steps, "--trace", trace, "--snapshots", snap},
         "chip-server: " + dir + "/" + std::string(120, 'x') + ": path too long for a socket\n"},
    };
    for (const auto &c : cases) {
        write_file(steps, c.steps_text);
        const ProgramRun run = run_program(SERVER, {c.args, {}});
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(read_file(dir + "/file"), "not a socket\n");
    EXPECT_EQ(read_file(dir + "/s.new"), "not a socket either\n");
}
