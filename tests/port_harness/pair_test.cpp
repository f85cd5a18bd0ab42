// SPDX-License-Identifier: GPL-2.0-or-later
// Two runs at once on one chip.  The pair mode of the port harness gives
// two traced programs one simulated chip and interleaves their port
// accesses one by one: bare two-step reads then mix, and the shipped
// program's runs must not, whatever the shift, user or chip; a run held
// at the chip makes the other give up after the bound, with no readings.
// Ahead of GoogleTest's headers, so that pid_t is declared by this one.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <signal.h> // NOLINT(modernize-deprecated-headers): kill is POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WNOHANG here
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): nanosleep is POSIX's
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/case_printer.h"
#include "pair_schedule.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/traced_programs.h"
#include "tests/support/user_switch.h"

namespace {
const std::string READER = REGISTER_READER;
const std::string MISBEHAVING = MISBEHAVING_PROGRAM;
const std::string SIM = SIM_PROGRAM;
const std::string REAL = REAL_PROGRAM;
const std::string TESTS = TESTS_DIR;

// A board's /proc/ioports with nothing on the monitor's ports.
const char QUIET_IOPORTS[] = "0000-0cf7 : PCI Bus 0000:00\n"
                             "  0290-0297 : pnp 00:08\n"
                             "  0cf8-0cff : PCI conf1\n";
// Whoever holds the lock's name: another run, or any process of any user.
const char BUSY_LINE[] = "w83627hf-monitor: the chip's lock (@w83627hf-monitor:0x295) is still held by another "
                         "process after 1 s; no readings taken\n";
// And for a run where that name is another's: the lock on the file they share.
const char BUSY_FILE_LINE[] = "w83627hf-monitor: the chip's lock (a lock on /proc/ioports) is still held by another "
                              "process after 1 s; no readings taken\n";

bool is_root() { return geteuid() == 0; }

// The inodes of `pid`'s sockets, as its /proc/PID/fd links name them.
std::set<std::string> sockets_of(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    if (!d)
        return inodes;
    while (const dirent *e = readdir(d)) {
        char target[128];
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string link(target, static_cast<std::size_t>(n));
        if (link.compare(0, 8, "socket:[") == 0 && link.back() == ']')
            inodes.insert(link.substr(8, link.size() - 9));
    }
    closedir(d);
    return inodes;
}

// Where `pid` holds the chip lock, seen from this process's namespaces:
// whether its socket is the one bound to the lock's name here (by
// /proc/net/unix, this network namespace's), and which file its flock is
// on (by /proc/locks).  Whoever else holds the name here, another run of
// this machine, changes nothing of it.
std::string where_held(pid_t pid, const std::string &pair_file)
{
    const std::set<std::string> sockets = sockets_of(pid);
    bool name_here = false;
    std::istringstream unix_sockets(read_file("/proc/net/unix"));
    for (std::string line; std::getline(unix_sockets, line);) {
        std::istringstream fields(line);
        std::string field[8];
        for (std::string &f : field)
            fields >> f;
        // Num RefCount Protocol Flags Type St Inode Path
        if (field[7] == "@w83627hf-monitor:0x295" && sockets.count(field[6]))
            name_here = true;
    }
    struct stat st {};
    if (stat(pair_file.c_str(), &st) != 0)
        return "no " + pair_file;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::string file = "no file";
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, holder, what;
        fields >> number >> kind >> advisory >> mode >> holder >> what;
        if (kind == "FLOCK" && holder == std::to_string(pid))
            file = what == id ? "the pair's file" : "file " + what;
    }
    return std::string(name_here ? "the name here" : "no name here") + ", " + file;
}

struct TurnCase {
    const char *name;
    RunState first, second;
    unsigned served_first, served_second, shift;
    int serve;
};
PRINT_CASE_BY_NAME(TurnCase)

class Turns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(Turns, Taken)
{
    const TurnCase &c = GetParam();
    EXPECT_EQ(next_to_serve(c.first, c.second, c.served_first, c.served_second, c.shift), c.serve);
}

constexpr RunState AT_PORT = RunState::AT_PORT;
INSTANTIATE_TEST_SUITE_P(
    Schedule, Turns,
    ::testing::Values(
        // lockstep: the first, then the second, access for access
        TurnCase{"LockstepFirstBegins", AT_PORT, AT_PORT, 0, 0, 0, 1},
        TurnCase{"LockstepThenTheSecond", AT_PORT, AT_PORT, 1, 0, 0, 2},
        TurnCase{"LockstepBackToTheFirst", AT_PORT, AT_PORT, 1, 1, 0, 1},
        // shifted by 2: the second's access 0 right after the first's access 2
        TurnCase{"ShiftedFirstGoesOn", AT_PORT, AT_PORT, 2, 0, 2, 1},
        TurnCase{"ShiftedSecondsTurn", AT_PORT, AT_PORT, 3, 0, 2, 2},
        // a run on its way to its next stop keeps its turn
        TurnCase{"TurnHolderRunningIsAwaited", RunState::RUNNING, AT_PORT, 0, 0, 0, 0},
        TurnCase{"SecondRunningIsAwaited", AT_PORT, RunState::RUNNING, 1, 0, 0, 0},
        // one that cannot come gives its turn away: no deadlock
        TurnCase{"AsleepGivesItsTurn", RunState::ASLEEP, AT_PORT, 0, 0, 0, 2},
        TurnCase{"SecondAsleepGivesItsTurn", AT_PORT, RunState::ASLEEP, 1, 0, 0, 1},
        TurnCase{"HeldGivesItsTurn", RunState::HELD, AT_PORT, 0, 0, 0, 2},
        TurnCase{"EndedGivesItsTurn", AT_PORT, RunState::DONE, 5, 3, 0, 1},
        TurnCase{"NotStartedGivesItsTurn", AT_PORT, RunState::NOT_STARTED, 1, 0, 0, 1},
        // and nothing to serve is nothing served
        TurnCase{"OtherNotAtAPort", RunState::ASLEEP, RunState::RUNNING, 0, 0, 0, 0},
        TurnCase{"BothAsleep", RunState::ASLEEP, RunState::ASLEEP, 0, 0, 0, 0}),
    [](const auto &p) { return std::string(p.param.name); });

class Pair : public TempDirTest {
protected:
    struct Result {
        ProgramRun harness;
        std::string chip_trace;
        struct {
            std::string out, err, status, trace;
            long elapsed_ms;
        } run[2];
    };

    // The harness's arguments for a pair.  Each run: its harness options,
    // program and arguments.
    std::vector<std::string> pair_args(const std::vector<std::string> &mode, const std::vector<std::string> &first,
                                       const std::vector<std::string> &second)
    {
        std::vector<std::string> args = {"--pair"};
        args.insert(args.end(), mode.begin(), mode.end());
        for (int n = 0; n < 2; ++n) {
            const std::string run_dir = dir + "/run" + std::to_string(n + 1);
            mkdir(run_dir.c_str(), 0755);
            args.push_back(run_dir);
            const auto &run = n == 0 ? first : second;
            args.insert(args.end(), run.begin(), run.end());
            if (n == 0)
                args.emplace_back("--and");
        }
        return args;
    }

    std::vector<std::string> pair_env(const std::string &state)
    {
        return {"W83627HF_SIM_STATE=" + state, "W83627HF_SIM_TRACE=" + dir + "/chip", UNDER_PTRACE_ASAN_OPTIONS};
    }

    // The harness's command line for a pair run in the background.
    std::vector<std::string> pair_command(const std::vector<std::string> &mode, const std::vector<std::string> &first,
                                          const std::vector<std::string> &second)
    {
        std::vector<std::string> argv = {HARNESS_PATH};
        const std::vector<std::string> args = pair_args(mode, first, second);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // The first run's program, once it is held and the second run's
    // program has started (it starts only then); -1 if that is not so
    // within 10 s.
    static pid_t held_program(const BackgroundRun &pair_run)
    {
        pid_t held = -1;
        const bool both = within(10000, [&] {
            const std::vector<pid_t> harnesses = children_of(pair_run.pid());
            if (harnesses.size() < 2)
                return false;
            const std::vector<pid_t> first = children_of(harnesses[0]);
            held = first.empty() ? -1 : first[0];
            return held > 0 && !children_of(harnesses[1]).empty();
        });
        return both ? held : -1;
    }

    Result pair(const std::vector<std::string> &mode, const std::string &state, const std::vector<std::string> &first,
                const std::vector<std::string> &second)
    {
        Result r;
        r.harness = run_program(HARNESS_PATH, {pair_args(mode, first, second), pair_env(state)});
        return results(r);
    }

    // What the runs left in their directories.
    Result results(Result r)
    {
        r.chip_trace = read_file(dir + "/chip");
        for (int n = 0; n < 2; ++n) {
            const std::string run_dir = dir + "/run" + std::to_string(n + 1);
            r.run[n] = {read_file(run_dir + "/stdout"), read_file(run_dir + "/stderr"),
                        read_file(run_dir + "/status"), read_file(run_dir + "/trace"),
                        std::strtol(read_file(run_dir + "/elapsed").c_str(), nullptr, 10)};
        }
        return r;
    }
};

using PairMisuse = TempDirTest;

// Bad arguments: the usage line and status 125, nothing run.
TEST_F(PairMisuse, UsageAndAStatus)
{
    const std::string usage = "usage: port-harness --pair [--shift N | --hold N] [--timeout SECONDS] DIR1 "
                              "[OPTION...] PROGRAM [ARG...] --and DIR2 [OPTION...] PROGRAM [ARG...]\n";
    const std::vector<std::vector<std::string>> cases = {
        {"--pair"},
        {"--pair", dir},
        {"--pair", dir, READER},
        {"--pair", dir, READER, "--and"},
        {"--pair", dir, READER, "--and", dir},
        {"--pair", "--shift", "-1", dir, READER, "--and", dir, READER},
        {"--pair", "--shift", "x", dir, READER, "--and", dir, READER},
        // decimal only: no digit of another base
        {"--pair", "--shift", "1a", dir, READER, "--and", dir, READER},
        // an option without its value
        {"--pair", "--shift"},
        {"--pair", "--hold", "1000001", dir, READER, "--and", dir, READER},
        {"--pair", "--later", "1", dir, READER, "--and", dir, READER},
    };
    for (const auto &args : cases) {
        const ProgramRun run = run_program(HARNESS_PATH, {args, {}});
        EXPECT_EQ(run.err, usage) << args.size();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 125);
        EXPECT_EQ(read_file(dir + "/status"), "<missing " + dir + "/status>");
    }
}

// Neither run's program inherits a file of the pair's or of its harness's:
// each holds what it holds when started alone.
TEST_F(Pair, RunsInheritNoFileOfTheHarnesses)
{
    const ProgramRun alone = run_program(MISBEHAVING, {{"fds"}, {}});
    ASSERT_EQ(alone.out.rfind("fds: 0 1 2", 0), 0U) << alone.out;
    const Result r = pair({}, "", {"--log", dir + "/log1", MISBEHAVING, "fds"}, {MISBEHAVING, "fds"});
    ASSERT_EQ(r.harness.status, 0) << r.harness.err;
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(r.run[n].out, alone.out) << "run " << n + 1;
        EXPECT_EQ(r.run[n].status, "0\n") << "run " << n + 1;
    }
}

// Without W83627HF_SIM_TRACE the pair keeps no chip trace; each run still
// has its own.
TEST_F(Pair, NoChipTraceAskedFor)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    const ProgramRun run = run_program(HARNESS_PATH, {pair_args({}, {READER, "20"}, {READER, "20"}),
                                                      {"W83627HF_SIM_STATE=" + dir + "/chip.state", UNDER_PTRACE_ASAN_OPTIONS}});
    ASSERT_EQ(run.status, 0) << run.err;
    const Result r = results({});
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(r.run[n].out, "0x20 = 0x5c\n") << "run " << n + 1;
        EXPECT_EQ(r.run[n].trace, "out 0x295 0x20\nin 0x296 0x5c\n") << "run " << n + 1;
    }
    EXPECT_EQ(r.chip_trace, "<missing " + dir + "/chip>");
}

// Each look at a run in a system call gives back what it opened: a first
// run of a few hundred calls leaves the pair, held to 64 descriptors, room
// for the second's link.
TEST_F(Pair, ManySystemCallsLeaveNothingOpen)
{
    const char prlimit[] = "/usr/bin/prlimit";
    if (access(prlimit, X_OK) != 0)
        GTEST_SKIP() << "no " << prlimit << " to hold the pair to a few descriptors";
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    std::vector<std::string> args = {"--nofile=64", HARNESS_PATH};
    const std::vector<std::string> sleeps(200, "sleep-1"); // one system call each
    std::vector<std::string> first = {MISBEHAVING};
    first.insert(first.end(), sleeps.begin(), sleeps.end());
    for (const std::string &a : pair_args({"--hold", "1000000"}, first, {READER, "20"}))
        args.push_back(a);
    const ProgramRun run = run_program(prlimit, {args, pair_env(dir + "/chip.state")});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const Result r = results({});
    EXPECT_EQ(r.run[0].status, "0\n") << r.run[0].err;
    EXPECT_EQ(r.run[1].out, "0x20 = 0x5c\n") << r.run[1].err;
}

// Started with stdin closed, the pair's first link is descriptor 0: it is
// heard as any other.
TEST_F(Pair, StdinClosed)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" <&-", HARNESS_PATH};
    for (const std::string &a : pair_args({"--timeout", "5"}, {READER, "20"}, {READER, "20"}))
        args.push_back(a);
    const ProgramRun run = run_program("/bin/sh", {args, pair_env(dir + "/chip.state")});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const Result r = results({});
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(r.run[n].out, "0x20 = 0x5c\n") << "run " << n + 1 << ": " << r.run[n].err;
        EXPECT_EQ(r.run[n].status, "0\n") << "run " << n + 1;
    }
}

// A state the pair cannot load starts no run: its one line, status 125.
TEST_F(Pair, BadStateStartsNoRun)
{
    write_file(dir + "/bad.state", "0x28 = 300\n");
    const Result r = pair({}, dir + "/bad.state", {READER, "20"}, {READER, "20"});
    EXPECT_EQ(r.harness.err, "port-harness: " + dir + "/bad.state:1: number '300' out of range (0 to 255)\n");
    EXPECT_EQ(r.harness.status, 125);
    EXPECT_EQ(r.run[0].status, "<missing " + dir + "/run1/status>");
}

// Only "--" starts one of the pair's options: a run's directory named with
// one dash, given relative to the working directory, is a directory.
TEST_F(Pair, RunDirectoryWithALeadingDash)
{
    ASSERT_EQ(mkdir((dir + "/-run1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/run2").c_str(), 0755), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const ProgramRun run =
        run_program(HARNESS_PATH, {{"--pair", "-run1", READER, "20", "--and", "run2", READER, "20"}, pair_env("")});
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir + "/-run1/status"), "0\n");
    EXPECT_EQ(read_file(dir + "/run2/status"), "0\n");
}

// Each run ends on its own: one that cannot start leaves the other be.
TEST_F(Pair, EachRunHasItsOwnEnd)
{
    const Result r = pair({}, "", {dir + "/missing"}, {READER, "20"});
    ASSERT_EQ(r.harness.status, 0) << r.harness.err;
    EXPECT_EQ(r.run[0].status, "125\n");
    EXPECT_EQ(r.run[0].err, "port-harness: cannot run " + dir + "/missing: No such file or directory\n");
    EXPECT_EQ(r.run[0].trace, "");
    EXPECT_EQ(r.run[1].status, "0\n");
    EXPECT_EQ(r.run[1].out, "0x20 = 0x5c\n");
    EXPECT_EQ(r.run[1].trace, "out 0x295 0x20\nin 0x296 0x5c\n");
    EXPECT_EQ(r.chip_trace, "2 out 0x295 0x20\n2 in 0x296 0x5c\n");
}

// The chip's state is read once, by the pair: its file rewritten by the
// first run changes nothing for the second, which starts after it.
TEST_F(Pair, StateReadOnceByThePair)
{
    const std::string state = dir + "/chip.state";
    write_file(state, "0x20 = 0x5c\n");
    const Result r = pair({"--hold", "1000000"}, state, {"/bin/sh", "-c", "echo 'not a state' > " + state},
                          {READER, "20"});
    ASSERT_EQ(r.harness.status, 0) << r.harness.err;
    EXPECT_EQ(r.run[0].status, "0\n");
    EXPECT_EQ(read_file(state), "not a state\n");
    EXPECT_EQ(r.run[1].err, "");
    EXPECT_EQ(r.run[1].out, "0x20 = 0x5c\n");
    EXPECT_EQ(r.run[1].status, "0\n");
}

// A run whose harness a signal ends has the status a shell gives it,
// 128 + the signal; the other run goes on.
TEST_F(Pair, RunHarnessEndedBySignal)
{
    BackgroundRun pair_run(pair_command({"--hold", "1000000"}, {MISBEHAVING, "sleep-10000"}, {READER, "20"}),
                           pair_env(""), dir + "/pair.err");
    std::vector<pid_t> harnesses;
    ASSERT_TRUE(within(5000, [&] {
        harnesses = children_of(pair_run.pid());
        return harnesses.size() == 1;
    })) << read_file(dir + "/pair.err");
    ASSERT_EQ(kill(harnesses[0], SIGKILL), 0);
    EXPECT_EQ(pair_run.wait(10000), 0) << read_file(dir + "/pair.err");
    const Result r = results({});
    EXPECT_EQ(r.run[0].status, std::to_string(128 + SIGKILL) + "\n");
    EXPECT_EQ(r.run[1].out, "0x20 = 0x5c\n");
    EXPECT_EQ(r.run[1].status, "0\n");
}

// Served over the chip link as alone: AL or AX alone takes what was read,
// a word goes out whole.
TEST_F(Pair, RegistersAsTheCpuSetsThem)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    const Result r = pair({"--shift", "10"}, dir + "/chip.state", {MISBEHAVING, "grant", "registers", "low-bits"},
                            {READER, "20"});
    ASSERT_EQ(r.harness.status, 0) << r.harness.err;
    EXPECT_EQ(r.run[0].status, "0\n") << r.run[0].err;
    EXPECT_EQ(r.run[0].out, "ioperm(0x295, 2, 1): 0\ninb 0x296: 0x1234565c\ninb 0x295: 0x12345620\n"
                            "inw 0x295: 0x12341128\ninb 0x295: 0xffffff28\ninw 0x295: 0xffff1128\ninw 0x295: 0xffff1129\n");
    EXPECT_EQ(r.run[0].trace, "out 0x295 0xa0\nin 0x296 0x5c\nin 0x295 0x20\noutw 0x295 0x11a8\ninw 0x295 0x1128\n"
                              "in 0x295 0x28\ninw 0x295 0x1128\nout 0x295 0x21\noutw 0x295 0x1129\ninw 0x295 0x1129\n");
    EXPECT_EQ(r.run[1].out, "0x20 = 0x5c\n");
}

// Whether `pid` has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid)
{
    const char s = process_state(pid);
    return s == '?' || s == 'Z' || s == 'X';
}

// Past its --timeout the pair kills the harness of each run left, and with
// it its program, and says so; a run left gets no status.  The second run
// ends first, while the first sleeps: the pair, with nothing left but to
// wait, still wakes at its deadline.
TEST_F(Pair, TimeOutKillsTheRunLeft)
{
    // the first run's own harness would give up only after 5 s
    BackgroundRun pair_run(pair_command({"--timeout", "1"},
                                        {"--timeout", "5", MISBEHAVING, "sleep-10000", "grant"},
                                        {MISBEHAVING, "sleep-300"}),
                           pair_env(""), dir + "/pair.err");
    std::vector<pid_t> harnesses;
    ASSERT_TRUE(within(5000, [&] {
        harnesses = children_of(pair_run.pid());
        return harnesses.size() == 2;
    })) << read_file(dir + "/pair.err");
    EXPECT_EQ(pair_run.wait(20000), 125);
    EXPECT_EQ(read_file(dir + "/pair.err"), "port-harness: the programs did not end in time; killed them\n");
    EXPECT_TRUE(within(2000, [&] { return ended(harnesses[0]); })) << "state " << process_state(harnesses[0]);
    const Result r = results({});
    EXPECT_EQ(r.run[0].status, "<missing " + dir + "/run1/status>");
    EXPECT_EQ(r.run[0].out, "");
    EXPECT_EQ(r.run[1].status, "0\n");
}

// Past its --timeout with the second run never started (the first never
// reaches the access it is to be held at): the first run's harness is
// killed, and no process else, though the second run has no harness.
TEST_F(Pair, TimeOutBeforeTheSecondRunStarts)
{
    const pid_t bystander = fork();
    if (bystander == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(bystander, 0);
    BackgroundRun pair_run(pair_command({"--timeout", "1", "--hold", "1"},
                                        {"--timeout", "5", MISBEHAVING, "sleep-10000", "grant"},
                                        {MISBEHAVING, "sleep-300"}),
                           pair_env(""), dir + "/pair.err");
    EXPECT_EQ(pair_run.wait(20000), 125);
    EXPECT_EQ(read_file(dir + "/pair.err"), "port-harness: the programs did not end in time; killed them\n");
    int st = 0;
    EXPECT_EQ(waitpid(bystander, &st, WNOHANG), 0) << "a process the pair never started was killed";
    kill(bystander, SIGKILL);
    waitpid(bystander, &st, 0);
    const Result r = results({});
    EXPECT_EQ(r.run[0].status, "<missing " + dir + "/run1/status>");
    EXPECT_EQ(r.run[1].status, "<missing " + dir + "/run2/status>");
}

// The pair gone while a run waits at the chip for its answer: that run's
// harness ends with the reason, its program with it, and nothing more of
// the program runs.
TEST_F(Pair, ChipOwnerGoneEndsTheWaitingRun)
{
    std::vector<std::string> argv = {HARNESS_PATH};
    for (const std::string &a :
         pair_args({"--hold", "1"}, {READER, "20", "21"}, {"--timeout", "3", MISBEHAVING, "sleep-10000"}))
        argv.push_back(a);
    BackgroundRun pair_run(argv, pair_env(""), dir + "/pair.err");
    // the second run starts only once the first is held at its read
    std::vector<pid_t> harnesses;
    ASSERT_TRUE(within(10000, [&] {
        harnesses = children_of(pair_run.pid());
        return harnesses.size() == 2;
    })) << read_file(dir + "/pair.err");
    ASSERT_EQ(kill(pair_run.pid(), SIGKILL), 0);
    EXPECT_EQ(pair_run.wait(5000), 128 + SIGKILL);
    EXPECT_TRUE(within(5000, [&] { return ended(harnesses[0]); })) << "state " << process_state(harnesses[0]);
    EXPECT_EQ(read_file(dir + "/run1/stderr"), "port-harness: the chip link: Broken pipe\n");
    EXPECT_EQ(read_file(dir + "/run1/stdout"), "");
    // the second, asleep, ends by its own bound
    EXPECT_TRUE(within(10000, [&] { return ended(harnesses[1]); })) << "state " << process_state(harnesses[1]);
}

// A signal the held run's program handles is taken at once, not after the
// other run: the access it was held at is asked again once the handler
// returns, and answered by the chip as it would have been.
TEST_F(Pair, HandledSignalWhileHeld)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    BackgroundRun pair_run(pair_command({"--hold", "1"},
                                        {MISBEHAVING, "handled-signal", "grant", "registers"},
                                        {MISBEHAVING, "sleep-1000"}),
                           pair_env(dir + "/chip.state"), dir + "/pair.err");
    // the second run starts only once the first is held at its first in
    const pid_t held = held_program(pair_run);
    ASSERT_GT(held, 0) << read_file(dir + "/pair.err");
    ASSERT_EQ(kill(held, SIGUSR1), 0);
    ASSERT_EQ(pair_run.wait(20000), 0) << read_file(dir + "/pair.err");
    const Result r = results({});
    EXPECT_EQ(r.run[0].status, "0\n") << r.run[0].err;
    EXPECT_EQ(r.run[0].out, "handled signals: 1\nioperm(0x295, 2, 1): 0\ninb 0x296: 0x1234565c\ninb 0x295: 0x12345620\n"
                            "inw 0x295: 0x12341128\n");
    EXPECT_EQ(r.run[0].trace, "out 0x295 0xa0\nin 0x296 0x5c\nin 0x295 0x20\noutw 0x295 0x11a8\ninw 0x295 0x1128\n");
    EXPECT_EQ(r.run[1].status, "0\n") << r.run[1].err;
}

// A program held at an access, stopped and continued meanwhile, makes the
// same access again when it runs on: the chip is asked it once, and the
// run's trace holds it once.
TEST_F(Pair, HeldRunStoppedAndContinued)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    // the second run, started once the first is held, holds it for 1.5 s
    BackgroundRun pair_run(pair_command({"--hold", "1"}, {READER, "20"}, {MISBEHAVING, "sleep-1500"}),
                           pair_env(dir + "/chip.state"), dir + "/pair.err");
    const pid_t held = held_program(pair_run);
    ASSERT_GT(held, 0) << read_file(dir + "/pair.err");
    ASSERT_EQ(kill(held, SIGSTOP), 0);
    const timespec stopped{0, 300000000L}; // 300 ms
    nanosleep(&stopped, nullptr);
    ASSERT_EQ(kill(held, SIGCONT), 0);

    ASSERT_EQ(pair_run.wait(20000), 0) << read_file(dir + "/pair.err");
    const Result r = results({});
    EXPECT_EQ(r.run[0].out, "0x20 = 0x5c\n");
    EXPECT_EQ(r.run[0].status, "0\n");
    EXPECT_EQ(r.run[0].trace, "out 0x295 0x20\nin 0x296 0x5c\n");
    EXPECT_EQ(r.chip_trace, "1 out 0x295 0x20\n1 in 0x296 0x5c\n");
}

// A signal handler's access while the program's own is held, and another
// signal while the handler's waits: the handler's access waits on, after
// the other handler ran, and is served once the held one is answered (the
// chip did that one; the program asks it again when the handler returns).
TEST_F(Pair, HandlersAccessWhileOneIsHeld)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    BackgroundRun pair_run(pair_command({"--hold", "1"},
                                        {MISBEHAVING, "grant", "in-handler"},
                                        {MISBEHAVING, "sleep-1500"}),
                           pair_env(dir + "/chip.state"), dir + "/pair.err");
    const pid_t held = held_program(pair_run);
    ASSERT_GT(held, 0) << read_file(dir + "/pair.err");
    const timespec a_while{0, 300000000L}; // 300 ms
    ASSERT_EQ(kill(held, SIGUSR1), 0);
    nanosleep(&a_while, nullptr);
    ASSERT_EQ(kill(held, SIGUSR2), 0);
    nanosleep(&a_while, nullptr);

    ASSERT_EQ(pair_run.wait(20000), 0) << read_file(dir + "/pair.err");
    const Result r = results({});
    EXPECT_EQ(r.run[0].out, "ioperm(0x295, 2, 1): 0\n0x295: 0x20, 0x296 in the handler: 0x5c\n");
    EXPECT_EQ(r.run[0].status, "0\n") << r.run[0].err;
    EXPECT_EQ(r.run[0].trace, "out 0x295 0x20\nin 0x295 0x20\nin 0x296 0x5c\nin 0x295 0x20\n");
}

struct ReaderCase {
    const char *name;
    std::vector<std::string> mode; // --shift N or --hold N
    std::string chip_trace;
    std::string first_out, second_out;
};
PRINT_CASE_BY_NAME(ReaderCase)

class Interleaving : public Pair, public ::testing::WithParamInterface<ReaderCase> {};

// The harness really interleaves: two programs that read the two-step way
// and take no turns read each other's registers, exactly where the shift
// or the hold puts the other's select between a select and its read.
TEST_P(Interleaving, MixesBareTwoStepReads)
{
    const ReaderCase &c = GetParam();
    write_file(dir + "/chip.state", "0x20 = 0x11\n0x21 = 0x12\n0x28 = 0x22\n0x29 = 0x23\n");
    const Result r = pair(c.mode, dir + "/chip.state", {READER, "20", "21"}, {READER, "28", "29"});
    ASSERT_EQ(r.harness.status, 0) << r.harness.err;
    EXPECT_EQ(r.chip_trace, c.chip_trace);
    EXPECT_EQ(r.run[0].out, c.first_out);
    EXPECT_EQ(r.run[1].out, c.second_out);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(r.run[n].status, "0\n") << r.run[n].err;
        // each run's trace is its own lines of the chip's
        std::istringstream in(c.chip_trace);
        std::string own;
        for (std::string line; std::getline(in, line);)
            if (line[0] == '1' + n)
                own += line.substr(2) + "\n";
        EXPECT_EQ(r.run[n].trace, own) << "run " << n + 1;
    }
}

const char LOCKSTEP[] = "1 out 0x295 0x20\n2 out 0x295 0x28\n1 in 0x296 0x22\n2 in 0x296 0x22\n"
                       "1 out 0x295 0x21\n2 out 0x295 0x29\n1 in 0x296 0x23\n2 in 0x296 0x23\n";

INSTANTIATE_TEST_SUITE_P(
    Orders, Interleaving,
    ::testing::Values(
        ReaderCase{"Lockstep", {"--shift", "0"}, LOCKSTEP, "0x20 = 0x22\n0x21 = 0x23\n", "0x28 = 0x22\n0x29 = 0x23\n"},
        // no shift is a shift of 0
        ReaderCase{"LockstepByDefault", {}, LOCKSTEP, "0x20 = 0x22\n0x21 = 0x23\n", "0x28 = 0x22\n0x29 = 0x23\n"},
        ReaderCase{"ShiftedByOne", {"--shift", "1"},
                   "1 out 0x295 0x20\n1 in 0x296 0x11\n2 out 0x295 0x28\n1 out 0x295 0x21\n"
                   "2 in 0x296 0x12\n1 in 0x296 0x12\n2 out 0x295 0x29\n2 in 0x296 0x23\n",
                   "0x20 = 0x11\n0x21 = 0x12\n", "0x28 = 0x12\n0x29 = 0x23\n"},
        ReaderCase{"ShiftedByTwo", {"--shift", "2"},
                   "1 out 0x295 0x20\n1 in 0x296 0x11\n1 out 0x295 0x21\n2 out 0x295 0x28\n"
                   "1 in 0x296 0x22\n2 in 0x296 0x22\n2 out 0x295 0x29\n2 in 0x296 0x23\n",
                   "0x20 = 0x11\n0x21 = 0x22\n", "0x28 = 0x22\n0x29 = 0x23\n"},
        // the second starts after the first has done all four
        ReaderCase{"ShiftedPastTheEnd", {"--shift", "3"},
                   "1 out 0x295 0x20\n1 in 0x296 0x11\n1 out 0x295 0x21\n1 in 0x296 0x12\n"
                   "2 out 0x295 0x28\n2 in 0x296 0x22\n2 out 0x295 0x29\n2 in 0x296 0x23\n",
                   "0x20 = 0x11\n0x21 = 0x12\n", "0x28 = 0x22\n0x29 = 0x23\n"},
        // held at its access 3, the read of 0x21: the second runs whole, then
        // the first reads what the second selected last
        ReaderCase{"HeldAtTheThirdAccess", {"--hold", "3"},
                   "1 out 0x295 0x20\n1 in 0x296 0x11\n1 out 0x295 0x21\n2 out 0x295 0x28\n"
                   "2 in 0x296 0x22\n2 out 0x295 0x29\n2 in 0x296 0x23\n1 in 0x296 0x23\n",
                   "0x20 = 0x11\n0x21 = 0x23\n", "0x28 = 0x22\n0x29 = 0x23\n"},
        // a first run that ends before its hold starts the second then
        ReaderCase{"HeldPastTheEnd", {"--hold", "100"},
                   "1 out 0x295 0x20\n1 in 0x296 0x11\n1 out 0x295 0x21\n1 in 0x296 0x12\n"
                   "2 out 0x295 0x28\n2 in 0x296 0x22\n2 out 0x295 0x29\n2 in 0x296 0x23\n",
                   "0x20 = 0x11\n0x21 = 0x12\n", "0x28 = 0x22\n0x29 = 0x23\n"}),
    [](const auto &p) { return std::string(p.param.name); });

// Who starts each run: the test's own user (root or not) with the program
// as built, or a user other than root with a setuid-root copy.
constexpr uid_t OWN = static_cast<uid_t>(-1);

// Which run, if either, has a network namespace of its own, where the
// other's lock name is not to be met: as unshare -n and systemd's
// PrivateNetwork=yes start one.
enum class Apart : std::uint8_t { NEITHER, FIRST, SECOND };

struct SerialCase {
    const char *name;
    const char *dump; // null for the sample board
    uid_t first, second;
    Apart apart = Apart::NEITHER;
};
PRINT_CASE_BY_NAME(SerialCase)

const SerialCase SERIAL[] = {
    {"SampleBoard", nullptr, OWN, OWN},
    {"SampleBoardSetuidByTwoUsers", nullptr, 1000, 1001},
    {"SampleBoardOwnAndSetuid", nullptr, OWN, 1000},
    {"BankedDump", "tyan-i7505-banks", OWN, OWN},
    {"BankedDumpSetuidByTwoUsers", "tyan-i7505-banks", 1000, 1001},
    {"BankedDumpOwnAndSetuid", "tyan-i7505-banks", OWN, 1000},
    // one run in a network namespace of its own, the other outside it:
    // each waits for the other all the same
    {"SampleBoardFirstInItsOwnNetwork", nullptr, OWN, OWN, Apart::FIRST},
    {"SampleBoardSecondInItsOwnNetwork", nullptr, OWN, OWN, Apart::SECOND},
    {"BankedDumpFirstInItsOwnNetwork", "tyan-i7505-banks", OWN, OWN, Apart::FIRST},
    {"BankedDumpSecondInItsOwnNetworkSetuid", "tyan-i7505-banks", 1000, 1001, Apart::SECOND},
};

class Serialized : public Pair, public ::testing::WithParamInterface<SerialCase> {
protected:
    std::string program_;
    std::string setuid_copy_;

    // The harness options and program of one run.
    std::vector<std::string> run_as(uid_t who, bool apart)
    {
        std::vector<std::string> run;
        if (is_root()) {
            write_file(dir + "/ioports", QUIET_IOPORTS);
            run = {"--ioports", dir + "/ioports"};
        }
        if (apart)
            run.insert(run.end(), {"--network", "own"});
        if (who == OWN) {
            run.push_back(program_);
        } else {
            run.insert(run.end(), {"--user", std::to_string(who), setuid_copy_});
        }
        return run;
    }

    void check(const std::string &program)
    {
        const SerialCase &c = GetParam();
        if ((c.first != OWN || c.second != OWN) && !is_root())
            GTEST_SKIP() << "needs root: setuid-root copies started by uids " << c.first << " and " << c.second;
        if (c.apart != Apart::NEITHER && !is_root())
            GTEST_SKIP() << "needs root: a network namespace for one run, and a /proc/ioports the two share";
        for (const uid_t who : {c.first, c.second})
            if (who != OWN)
                if (const std::string why = cannot_become(who); !why.empty())
                    GTEST_SKIP() << "needs root that can become uid " << who << ": " << why;
#if defined(__SANITIZE_ADDRESS__)
        if (c.first != OWN || c.second != OWN)
            GTEST_SKIP() << "a sanitizer's runtime takes no settings in a setuid start";
#endif
        program_ = program;
        setuid_copy_ = dir + "/w83627hf-monitor";
        if (is_root()) {
            write_file(setuid_copy_, read_file(program));
            ASSERT_EQ(chown(setuid_copy_.c_str(), 0, 0), 0);
            ASSERT_EQ(chmod(setuid_copy_.c_str(), 04755), 0);
        }
        const std::string state = c.dump ? TESTS + "/fixtures/dumps/" + c.dump + ".isadump" : "";
        const ProgramRun alone =
            run_program(SIM, {{}, {"W83627HF_SIM_STATE=" + state, "W83627HF_SIM_TRACE=" + dir + "/alone"}});
        const std::string alone_trace = read_file(dir + "/alone");
        ASSERT_EQ(alone.status, 0);

        for (unsigned shift = 0; shift <= 12; ++shift) {
            SCOPED_TRACE("shift " + std::to_string(shift));
            const Result r = pair({"--shift", std::to_string(shift)}, state, run_as(c.first, c.apart == Apart::FIRST),
                                  run_as(c.second, c.apart == Apart::SECOND));
            ASSERT_EQ(r.harness.status, 0) << r.harness.err;
            // Only root can show the programs a /proc/ioports of their own.
            if (!is_root() && left_to_a_driver(r.run[0].err))
                GTEST_SKIP() << "a kernel driver holds this machine's ports 0x295-0x296: " << r.run[0].err;
            for (int n = 0; n < 2; ++n) {
                EXPECT_EQ(r.run[n].out, alone.out) << "run " << n + 1;
                EXPECT_EQ(r.run[n].err, "") << "run " << n + 1;
                EXPECT_EQ(r.run[n].status, "0\n") << "run " << n + 1;
                EXPECT_EQ(r.run[n].trace, alone_trace) << "run " << n + 1;
            }
            // one run at the chip from its first access to its last, then
            // the other: nothing of one between two steps of the other
            std::istringstream in(r.chip_trace);
            std::string runs;
            for (std::string line; std::getline(in, line);)
                if (runs.empty() || runs.back() != line[0])
                    runs += line[0];
            EXPECT_TRUE(runs == "12" || runs == "21") << "turns at the chip: " << runs;
        }
    }
};

TEST_P(Serialized, NeverMixed) { check(REAL); }

#if defined(__x86_64__)
// The 64-bit harness and the board's 32-bit program.
TEST_P(Serialized, I686ProgramNeverMixed)
{
    if (const std::string why = i686_missing("w83627hf-monitor"); !why.empty())
        GTEST_SKIP() << why;
    check(I686 + "/w83627hf-monitor");
}
#endif

INSTANTIATE_TEST_SUITE_P(Starts, Serialized, ::testing::ValuesIn(SERIAL),
                         [](const auto &p) { return std::string(p.param.name); });

class Bound : public Pair {
protected:
    // `apart`: the waiting run in a network namespace of its own, where
    // only the lock on the file they share holds it off.
    void check(const std::string &program, bool apart = false)
    {
        if (!is_root())
            GTEST_SKIP() << "needs root: a run held at the chip for a second would hold up this machine's other "
                            "runs; only root's pairs get a network namespace and a /proc/ioports of their own";
        write_file(dir + "/ioports", QUIET_IOPORTS);
        const std::vector<std::string> run = {"--ioports", dir + "/ioports", program};
        std::vector<std::string> waiting = {"--ioports", dir + "/ioports"};
        if (apart)
            waiting.insert(waiting.end(), {"--network", "own"});
        waiting.push_back(program);
        // held at access 29: in bank 1, between reading 0x52 and 0x50
        const Result r = pair({"--hold", "29"}, "", run, waiting);
        ASSERT_EQ(r.harness.status, 0) << r.harness.err;
        EXPECT_EQ(r.run[1].out, "");
        EXPECT_EQ(r.run[1].err, apart ? BUSY_FILE_LINE : BUSY_LINE);
        EXPECT_EQ(r.run[1].status, "1\n");
        EXPECT_EQ(r.run[1].trace, "");
        EXPECT_GE(r.run[1].elapsed_ms, 1000);
        EXPECT_LT(r.run[1].elapsed_ms, 3000);
        // and the held run, let go, finishes as if alone
        EXPECT_EQ(r.run[0].out, read_file(TESTS + "/expected/sample-report.txt"));
        EXPECT_EQ(r.run[0].err, "");
        EXPECT_EQ(r.run[0].status, "0\n");
        EXPECT_EQ(r.run[0].trace, read_file(TESTS + "/expected/sample-trace.txt"));
    }
};

TEST_F(Bound, BusyRunGivesUpAfterTheBound) { check(REAL); }

TEST_F(Bound, BusyRunInItsOwnNetworkGivesUpAfterTheBound) { check(REAL, true); }

#if defined(__x86_64__)
TEST_F(Bound, I686BusyRunGivesUpAfterTheBound)
{
    if (const std::string why = i686_missing("w83627hf-monitor"); !why.empty())
        GTEST_SKIP() << why;
    check(I686 + "/w83627hf-monitor");
}
#endif
struct KillCase {
    const char *name;
    int sig;
};
PRINT_CASE_BY_NAME(KillCase)

// A run killed while it holds the chip ends at once, as the signal says,
// without waiting for the other run; the other, waiting for its turn, then
// gets it and reports in full.
class KilledHolder : public Pair, public ::testing::WithParamInterface<KillCase> {
protected:
    void check(const std::string &program)
    {
        if (!is_root())
            GTEST_SKIP() << "needs root: a run held at the chip would hold up this machine's other runs; only "
                            "root's pairs get a network namespace of their own";
        write_file(dir + "/ioports", QUIET_IOPORTS);
        const std::vector<std::string> run = {"--ioports", dir + "/ioports", program};
        BackgroundRun pair_run(pair_command({"--hold", "29"}, run, run), pair_env(""), dir + "/pair.err");

        // Held in bank 1, the first run's program holds the chip; the
        // second's is started only then, and is given time to wait.
        const pid_t holder = held_program(pair_run);
        ASSERT_GT(holder, 0) << read_file(dir + "/pair.err");
        const timespec waiting{0, 300000000L}; // 300 ms
        nanosleep(&waiting, nullptr);
        // the lock it holds is the pair's own: not the name of this
        // machine's runs, and its file the pair's
        EXPECT_EQ(where_held(holder, dir + "/ioports"), "no name here, the pair's file");
        ASSERT_EQ(kill(holder, GetParam().sig), 0);

        ASSERT_EQ(pair_run.wait(20000), 0) << read_file(dir + "/pair.err");
        const Result r = results({});
        EXPECT_EQ(r.run[0].status, std::to_string(128 + GetParam().sig) + "\n");
        EXPECT_EQ(r.run[0].err, "");
        EXPECT_EQ(r.run[1].out, read_file(TESTS + "/expected/sample-report.txt"));
        EXPECT_EQ(r.run[1].err, "");
        EXPECT_EQ(r.run[1].status, "0\n");
        EXPECT_EQ(r.run[1].trace, read_file(TESTS + "/expected/sample-trace.txt"));
    }
};

TEST_P(KilledHolder, OtherRunGetsItsTurn) { check(REAL); }

#if defined(__x86_64__)
TEST_P(KilledHolder, I686OtherRunGetsItsTurn)
{
    if (const std::string why = i686_missing("w83627hf-monitor"); !why.empty())
        GTEST_SKIP() << why;
    check(I686 + "/w83627hf-monitor");
}
#endif

// A driver that loads while a run waits for its turn is seen all the
// same: the run looks at /proc/ioports once the turn is its own, right
// before its first port access, and leaves the chip to the driver.
class DriverWhileWaiting : public Pair {
protected:
    void check(const std::string &program)
    {
        if (!is_root())
            GTEST_SKIP() << "needs root: a run held at the chip would hold up this machine's other runs; only "
                            "root's pairs get a network namespace and a /proc/ioports of their own";
        struct stat root {}, sys {};
        if (stat("/", &root) != 0 || stat("/sys", &sys) != 0 || root.st_dev == sys.st_dev)
            GTEST_SKIP() << "/sys is no mount here (a chroot without sysfs): the runs cannot be shown a driver";
        for (const char *d : {"/sys", "/sys/bus", "/sys/bus/platform", "/sys/bus/platform/drivers",
                              "/sys/bus/platform/drivers/w83627hf"})
            mkdir((dir + d).c_str(), 0755);
        write_file(dir + "/ioports", QUIET_IOPORTS);
        const std::vector<std::string> run = {"--ioports", dir + "/ioports", "--sysfs", dir + "/sys", program};
        BackgroundRun pair_run(pair_command({"--hold", "29"}, run, run), pair_env(""), dir + "/pair.err");
        const pid_t holder = held_program(pair_run);
        ASSERT_GT(holder, 0) << read_file(dir + "/pair.err");
        const timespec waiting{0, 300000000L}; // 300 ms
        nanosleep(&waiting, nullptr);
        // the driver loads: the same file, which both runs see as /proc/ioports
        write_file(dir + "/ioports", std::string(QUIET_IOPORTS) + "    0295-0296 : w83627hf\n");
        ASSERT_EQ(kill(holder, SIGTERM), 0);

        ASSERT_EQ(pair_run.wait(20000), 0) << read_file(dir + "/pair.err");
        const Result r = results({});
        EXPECT_EQ(r.run[0].status, std::to_string(128 + SIGTERM) + "\n");
        EXPECT_EQ(r.run[1].out, "");
        EXPECT_EQ(r.run[1].err, "w83627hf-monitor: ports 0x295-0x296 are claimed by the kernel driver 'w83627hf' "
                                "(/proc/ioports); the chip is left alone: unload the driver (modprobe -r "
                                "w83627hf), or read its values with 'sensors'\n");
        EXPECT_EQ(r.run[1].status, "1\n");
        EXPECT_EQ(r.run[1].trace, "");
    }
};

TEST_F(DriverWhileWaiting, SeenOnceTheTurnIsTaken) { check(REAL); }

#if defined(__x86_64__)
TEST_F(DriverWhileWaiting, I686SeenOnceTheTurnIsTaken)
{
    if (const std::string why = i686_missing("w83627hf-monitor"); !why.empty())
        GTEST_SKIP() << why;
    check(I686 + "/w83627hf-monitor");
}
#endif

INSTANTIATE_TEST_SUITE_P(Signals, KilledHolder,
                         ::testing::Values(KillCase{"Sigterm", SIGTERM}, KillCase{"Sigint", SIGINT}),
                         [](const auto &p) { return std::string(p.param.name); });
} // namespace
