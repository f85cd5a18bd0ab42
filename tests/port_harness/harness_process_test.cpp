// SPDX-License-Identifier: GPL-2.0-or-later
// The traced program as a process, as it would be without the harness: its
// descriptors are its own, it may be started through a shell that execs
// it, and it stops and goes on as the kernel's signals say.  The harness's
// own files never keep it waiting.
// Ahead of GoogleTest's headers, so that pid_t is declared by this one.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <signal.h> // NOLINT(modernize-deprecated-headers): kill is POSIX's
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/background_run.h"
#include "tests/support/case_printer.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/traced_programs.h"

namespace {
const std::string MISBEHAVING = MISBEHAVING_PROGRAM;

constexpr int HARNESS_FAILED = 125;
const char GRANTED[] = "ioperm(0x295, 2, 1): 0\n";
// What `registers` prints and traces on a chip whose 0x20 holds 0x5c.
const char REGISTERS_OUT[] = "inb 0x296: 0x1234565c\ninb 0x295: 0x12345620\ninw 0x295: 0x12341128\n";
const char REGISTERS_TRACE[] = "out 0x295 0xa0\nin 0x296 0x5c\nin 0x295 0x20\noutw 0x295 0x11a8\ninw 0x295 0x1128\n";
const char CHIP[] = "0x20 = 0x5c\n";

// The misbehaving program of either width; "" with `why` set when the
// i686 one is not here.
std::string misbehaving(bool i686, std::string &why)
{
    if (!i686)
        return MISBEHAVING;
    why = i686_missing("tests/misbehaving-program");
    return why.empty() ? I686 + "/tests/misbehaving-program" : "";
}

class Traced : public TempDirTest {
protected:
    std::vector<std::string> env()
    {
        write_file(dir + "/chip.state", CHIP);
        return {"W83627HF_SIM_STATE=" + dir + "/chip.state", "W83627HF_SIM_TRACE=" + dir + "/trace",
                UNDER_PTRACE_ASAN_OPTIONS};
    }
    std::string trace() { return read_file(dir + "/trace"); }
};

// The harness's state, trace and log are never waited for: a FIFO is one
// line and status 125 at once (a run that hangs is killed after 20 s).
TEST_F(Traced, NoFileOfTheHarnessIsWaitedFor)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string state, trace, log, err;
    } cases[] = {
        {fifo, "", "", fifo + ": not a regular file"},
        {"", fifo, "", fifo + ": a FIFO that nothing reads"},
        {"", "", fifo, fifo + ": a FIFO that nothing reads"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-s", "KILL", "20", HARNESS_PATH, "--timeout", "5"};
        if (!c.log.empty())
            args.insert(args.end(), {"--log", c.log});
        args.insert(args.end(), {MISBEHAVING, "grant"});
        const ProgramRun run = run_program(
            "/usr/bin/timeout", {args, {"W83627HF_SIM_STATE=" + c.state, "W83627HF_SIM_TRACE=" + c.trace}});
        EXPECT_EQ(run.err, "port-harness: " + c.err + "\n");
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.status, HARNESS_FAILED) << c.err;
    }
}

// Nothing of the harness's own reaches the program: with the trace and the
// log open, it holds what it holds when started without the harness.
TEST_F(Traced, InheritsNoFileOfTheHarness)
{
    const ProgramRun alone = run_program(MISBEHAVING, {{"fds"}, {}});
    ASSERT_EQ(alone.out.rfind("fds: 0 1 2", 0), 0U) << alone.out;
    const ProgramRun run = run_program(HARNESS_PATH, {{"--log", dir + "/log", MISBEHAVING, "fds"}, env()});
    EXPECT_EQ(run.out, alone.out);
    EXPECT_EQ(run.status, 0) << run.err;
}

// The log's privileges are the kernel's values with single blanks between
// them, and whether the program is dumpable where its effective user is
// not root: supplementary groups as words, without the blank the kernel
// leaves after the last; root's effective user with another group, still
// root's; a user whose number no other base reads as 0.
TEST_F(Traced, LogsPrivilegesAsTheKernelShowsThem)
{
    const char setpriv[] = "/usr/bin/setpriv";
    if (geteuid() != 0 || access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and " << setpriv << " to start the program with other groups";
    const struct {
        std::vector<std::string> command; // up to the harness's options
        std::string head, tail;           // of the line at the grant
    } cases[] = {
        {{setpriv, "--groups", "5,7", HARNESS_PATH}, "uid 0 0 0 0 gid 0 0 0 0 groups 5 7 capinh ", " dumpable -"},
        {{setpriv, "--regid", "5", "--clear-groups", HARNESS_PATH}, "uid 0 0 0 0 gid 5 5 5 5 groups - capinh ",
         " dumpable -"},
        {{HARNESS_PATH, "--user", "9"}, "uid 9 9 9 9 gid 9 9 9 9 groups - capinh ", " nonewprivs 0 dumpable 1"},
    };
    // a copy uid 9 can reach, wherever the build tree is
    const std::string program = dir + "/misbehaving-program";
    write_file(program, read_file(MISBEHAVING));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    for (const auto &c : cases) {
        std::vector<std::string> args(c.command.begin() + 1, c.command.end());
        args.insert(args.end(), {"--log", dir + "/log", program, "grant"});
        const ProgramRun run = run_program(c.command[0], {args, env()});
        const std::string log = read_file(dir + "/log");
        if (log.rfind("<missing", 0) == 0)
            GTEST_SKIP() << "cannot start the program so here: " << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string prefix = "privileges at ioperm: ";
        const std::size_t at = log.find(prefix);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size());
        EXPECT_EQ(line.substr(0, c.head.size()), c.head) << line;
        EXPECT_GE(line.size(), c.tail.size()) << line;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.tail.size())), c.tail) << line;
    }
}

// With stdout closed the trace is not the program's stdout: what the
// program prints is lost, and the trace holds its port lines alone.
TEST_F(Traced, TraceIsNotAClosedStdout)
{
    const ProgramRun run =
        run_program(HARNESS_PATH, {{"--log", dir + "/log", MISBEHAVING, "grant", "registers"}, env(), Stdout::CLOSED});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(trace(), REGISTERS_TRACE);
}

// The log names the program it runs in full, at the longest path an exec
// takes: PATH_MAX less its NUL.  One run from deeper still, by a relative
// path, is a program /proc cannot name: "?".
TEST_F(Traced, ExecLoggedAtTheLongestPath)
{
    constexpr std::size_t LONGEST = 4095;
    std::string deep = dir;
    while (LONGEST - deep.size() > 256) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
    }
    const std::string program = deep + "/" + std::string(LONGEST - deep.size() - 1, 'p');
    write_file(program, read_file(MISBEHAVING));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // further down than any path reaches: entered, and left, one step at a time
    const std::string deeper(200, 'e');
    const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    for (int level = 0; level < 2; ++level) {
        ASSERT_EQ(mkdir(deeper.c_str(), 0755), 0);
        ASSERT_EQ(chdir(deeper.c_str()), 0);
    }
    ASSERT_EQ(link(program.c_str(), "p"), 0);

    const struct {
        std::string program, exec;
    } cases[] = {{program, program}, {"./p", "?"}};
    for (const auto &c : cases) {
        const ProgramRun run = run_program(HARNESS_PATH, {{"--log", dir + "/log", c.program, "grant"}, env()});
        EXPECT_EQ(run.out, GRANTED) << c.exec.size();
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string log = read_file(dir + "/log");
        EXPECT_EQ(log.rfind("exec " + c.exec + "\n", 0), 0U) << log.substr(0, 80);
    }
    EXPECT_EQ(unlink("p"), 0);
    for (int level = 0; level < 2; ++level) {
        EXPECT_EQ(chdir(".."), 0);
        EXPECT_EQ(rmdir(deeper.c_str()), 0);
    }
    EXPECT_EQ(fchdir(back), 0);
    close(back);
}

// A trace or log that cannot be written is the harness's failure, whatever
// the program's own end.
TEST_F(Traced, UnwritableFileFails)
{
    write_file(dir + "/chip.state", CHIP);
    const struct {
        std::vector<std::string> options;
        std::string trace, err;
    } cases[] = {
        {{}, "/dev/full", "port-harness: /dev/full: cannot write the trace\n"},
        {{"--log", "/dev/full"}, dir + "/trace", "port-harness: /dev/full: cannot write the log\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {MISBEHAVING, "grant", "registers"});
        const ProgramRun run = run_program(HARNESS_PATH, {args,
                                                          {"W83627HF_SIM_STATE=" + dir + "/chip.state",
                                                           "W83627HF_SIM_TRACE=" + c.trace, UNDER_PTRACE_ASAN_OPTIONS}});
        EXPECT_EQ(run.out, std::string(GRANTED) + REGISTERS_OUT);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, HARNESS_FAILED);
    }
}

struct ExecCase {
    const char *name;
    bool i686;
    std::vector<std::string> steps;
    std::string out;
    std::string trace;
    int status;
};
PRINT_CASE_BY_NAME(ExecCase)

class ThroughAShell : public Traced, public ::testing::WithParamInterface<ExecCase> {};

// `sh -c 'exec PROGRAM'`: the program that the shell becomes is traced as
// if the harness had started it, whatever its width.
TEST_P(ThroughAShell, ExecIsFollowed)
{
    const ExecCase &c = GetParam();
#if !defined(__x86_64__)
    if (read_file("/bin/sh").compare(4, 1, "\x01") != 0)
        GTEST_SKIP() << "a 32-bit harness traces 32-bit programs only, and /bin/sh is not one";
#endif
    std::string why;
    const std::string program = misbehaving(c.i686, why);
    if (program.empty())
        GTEST_SKIP() << why;
    std::vector<std::string> args = {"--log", dir + "/log", "/bin/sh", "-c", "exec \"$0\" \"$@\"", program};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    const ProgramRun run = run_program(HARNESS_PATH, {args, env()});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(trace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    Execs, ThroughAShell,
    ::testing::Values(ExecCase{"PortsServed", false, {"grant", "registers"}, std::string(GRANTED) + REGISTERS_OUT,
                               REGISTERS_TRACE, 0},
                      ExecCase{"PortsServedIn32Bit", true, {"grant", "registers"},
                               std::string(GRANTED) + REGISTERS_OUT, REGISTERS_TRACE, 0},
                      ExecCase{"CrashStillDelivered", false, {"grant", "crash"}, GRANTED, "", 128 + SIGSEGV}),
    [](const auto &p) { return std::string(p.param.name); });

// SIGSTOP stops the run where it is (a traced process shows 't',
// an untraced one 'T'), with its input waiting; SIGCONT lets it go on to
// its end exactly as it would have gone, SIGKILL ends it there, the
// harness following it through its exit.  The log has the stop, once.
TEST_F(Traced, StoppedUntilContinued)
{
    const struct {
        int sig;
        std::string out, trace;
        int status;
    } cases[] = {
        {SIGCONT, REGISTERS_OUT, REGISTERS_TRACE, 0},
        {SIGKILL, "", "", 128 + SIGKILL},
    };
    for (const auto &c : cases) {
        BackgroundRun run({HARNESS_PATH, "--log", dir + "/log", MISBEHAVING, "grant", "stdin-line", "registers"},
                          env(), dir + "/err");
        ASSERT_EQ(run.read_out(10000, GRANTED), GRANTED);
        const std::vector<pid_t> programs = children_of(run.pid());
        ASSERT_EQ(programs.size(), 1U);
        const pid_t program = programs[0];
        const auto stopped = [program] {
            const char s = process_state(program);
            return s == 't' || s == 'T';
        };

        ASSERT_EQ(kill(program, SIGSTOP), 0);
        EXPECT_TRUE(within(2000, stopped)) << "state " << process_state(program);
        run.send("go\n");
        EXPECT_EQ(run.read_out(300), "") << "it went on while stopped";
        EXPECT_TRUE(stopped()) << "state " << process_state(program);

        ASSERT_EQ(kill(program, c.sig), 0);
        EXPECT_EQ(run.read_out(10000), c.out) << c.sig;
        EXPECT_EQ(run.wait(10000), c.status) << read_file(dir + "/err");
        EXPECT_EQ(read_file(dir + "/err"), "") << c.sig;
        EXPECT_EQ(trace(), c.trace) << c.sig;
        const std::string log = read_file(dir + "/log");
        EXPECT_NE(log.find("\nstopped by signal " + std::to_string(SIGSTOP) + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("stopped by"), log.rfind("stopped by")) << log;
    }
}

} // namespace
