// SPDX-License-Identifier: GPL-2.0-or-later
// The port harness when a system call of its own fails or is interrupted
// (made to, by the preloaded fail_call library): a failure is the
// harness's, with its message and status 125, never a program's verdict or
// a success; an interrupted call is made again, and the run ends exactly
// as it ends without the interruption.
// Ahead of GoogleTest's headers, so that pid_t is declared by this one.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/prctl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): SIGKILL is POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here
#include <sys/poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/traced_programs.h"

namespace {
const std::string MISBEHAVING = MISBEHAVING_PROGRAM;
const std::string READER = REGISTER_READER;

constexpr int HARNESS_FAILED = 125;

// What each run of a pair leaves in its directory; nullptr: not looked at.
struct RunFiles {
    const char *status, *out, *err, *trace;
};
// A pair of `register-reader 20` runs, one after the other.
constexpr RunFiles READ = {"0\n", "0x20 = 0x5c\n", "", "out 0x295 0x20\nin 0x296 0x5c\n"};
constexpr RunFiles UNSEEN = {nullptr, nullptr, nullptr, nullptr};
// The run's harness never started: its child gave up before the exec.
constexpr RunFiles NOT_STARTED = {"125\n", "", "", ""};
// Its harness gave up, with the accesses it had served.
constexpr RunFiles gave_up(const char *err, const char *trace = "") { return {"125\n", "", err, trace}; }
// Served the reader's out, and gave up waiting for the answer to its in.
const char OUT_ONLY[] = "out 0x295 0x20\n";

// How the harness ended, and what it left.
struct Want {
    int status;
    const char *err; // the harness's own stderr; "@" stands for the case's directory
    RunFiles runs[2];
    const char *chip_trace; // nullptr: not looked at
    const char *out = "";   // the harness's stdout (a single run's program's); nullptr: not looked at
};
Want harness_failed(const char *err) { return {HARNESS_FAILED, err, {UNSEEN, UNSEEN}, nullptr}; }
Want runs_ended(const RunFiles &first, const RunFiles &second, const char *chip_trace)
{
    return {0, "", {first, second}, chip_trace};
}
// Both runs read their register: a pair as it ends with nothing made to fail.
const Want AS_WITHOUT =
    runs_ended(READ, READ, "1 out 0x295 0x20\n1 in 0x296 0x5c\n2 out 0x295 0x20\n2 in 0x296 0x5c\n");

struct Given {
    const char *fail;           // W83627HF_FAIL_CALL; nullptr: no call made to fail, but...
    const char *file = nullptr; // ...this file of the case's directory is a symbolic link...
    const char *to = nullptr;   // ...to this
    const char *never = nullptr; // a SPEC given too, for a call the run must not make
};

enum class Mode : std::uint8_t { SINGLE, PAIR };

struct FailCase {
    const char *name;
    Given given;
    Mode mode;
    std::vector<std::string> options; // the single harness's, before its program; the pair's (--hold)
    Want want;
    bool root_only = false;
};
PRINT_CASE_BY_NAME(FailCase)

std::string in_dir(const std::string &text, const std::string &dir)
{
    std::string s;
    for (const char c : text)
        s += c == '@' ? dir : std::string(1, c);
    return s;
}

class HarnessFailure : public TempDirTest, public ::testing::WithParamInterface<FailCase> {
protected:
    struct Outcome {
        int status = -1;
        std::string out, err;
    };

    // The harness with the failure preloaded.  Every process it starts
    // holds the write end of a pipe as its stdin: the run is over, and the
    // directory free to go, when the last of them has ended.
    Outcome run(const std::vector<std::string> &args, const Given &c)
    {
        std::vector<std::string> env = {"W83627HF_SIM_STATE=" + dir + "/chip.state",
                                        "W83627HF_SIM_TRACE=" + dir + "/trace",
                                        // under ptrace, and the preload ahead of the sanitizer's runtime
                                        "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
        if (c.fail)
            env.insert(env.end(), {std::string("LD_PRELOAD=") + FAIL_CALL_LIBRARY,
                                   std::string("W83627HF_FAIL_CALL=") + c.fail + (c.never ? "," : "") +
                                       (c.never ? c.never : ""),
                                   "W83627HF_FAIL_NOTE=" + dir + "/fired"});
        std::vector<std::string> argv_s = {HARNESS_PATH};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char *> argv, envp;
        // cppcheck-suppress constVariableReference ; execve takes char *, which data() of a non-const string gives
        for (std::string &a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // cppcheck-suppress constVariableReference ; as above
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = dir + "/out", err = dir + "/err";

        int linger[2];
        EXPECT_EQ(pipe2(linger, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(linger[1], 0) < 0)
                _exit(126);
            execve(HARNESS_PATH.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(linger[1]);
        Outcome r;
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pollfd p{linger[0], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 30000), 1) << "a process of the run is still there after 30 s";
        close(linger[0]);
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }
};

TEST_P(HarnessFailure, IsTheHarnesss)
{
    const FailCase &c = GetParam();
    if (c.root_only && geteuid() != 0)
        GTEST_SKIP() << "only a harness run as root makes this call";
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    std::vector<std::string> args;
    if (c.mode == Mode::SINGLE) {
        for (const std::string &o : c.options)
            args.push_back(in_dir(o, dir));
        args.insert(args.end(), {MISBEHAVING, "fds"});
    } else {
        // The second run, unless the case says otherwise, after the first.
        args = {"--pair", "--timeout", "10"};
        const std::vector<std::string> hold = {"--hold", "1000000"};
        args.insert(args.end(), c.options.empty() ? hold.begin() : c.options.begin(),
                    c.options.empty() ? hold.end() : c.options.end());
        for (const char *run : {"/run1", "/run2"}) {
            ASSERT_EQ(mkdir((dir + run).c_str(), 0755), 0);
            args.insert(args.end(), {dir + run, "--timeout", "5", READER, "20"});
            if (run[4] == '1')
                args.emplace_back("--and");
        }
    }
    if (c.given.file) {
        ASSERT_EQ(symlink(c.given.to, (dir + "/" + c.given.file).c_str()), 0);
    }
    const Outcome r = run(args, c.given);

    // Each process that made a call fail notes it once.
    const std::string fired = read_file(dir + "/fired");
    for (std::string specs = c.given.fail ? c.given.fail : ""; !specs.empty();) {
        const std::size_t comma = specs.find(',');
        const std::string spec = specs.substr(0, comma);
        ASSERT_NE(fired.find("fired: " + spec + "\n"), std::string::npos) << spec << " did not fire: " << fired;
        specs = comma == std::string::npos ? "" : specs.substr(comma + 1);
    }
    if (c.given.never) {
        EXPECT_EQ(fired.find(std::string("fired: ") + c.given.never + "\n"), std::string::npos) << fired;
    }
    const Want &want = c.want;
    EXPECT_EQ(r.err, in_dir(want.err, dir));
    EXPECT_EQ(r.status, want.status);
    // A program the harness gave up on never ran; a pair's runs print to their own files.
    if (want.out) {
        EXPECT_EQ(r.out, want.out);
    }
    const auto expect_file = [](const std::string &path, const char *text) {
        if (text) {
            EXPECT_EQ(read_file(path), text) << path;
        }
    };
    for (int n = 0; n < 2; ++n) {
        const std::string run_dir = dir + "/run" + std::to_string(n + 1);
        const RunFiles &f = want.runs[n];
        expect_file(run_dir + "/status", f.status);
        expect_file(run_dir + "/stdout", f.out);
        expect_file(run_dir + "/stderr", f.err);
        expect_file(run_dir + "/trace", f.trace);
    }
    expect_file(dir + "/trace", want.chip_trace);
}

// A child the harness could not trace, or whose first stop it could not
// wait for, is killed and reaped before the harness ends: none is left
// over for whoever reaps orphans (this test).
using HarnessFailureAlone = HarnessFailure;
TEST_F(HarnessFailureAlone, LeavesNoChild)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    const struct {
        const char *fail, *err;
    } cases[] = {
        {"single/ptrace.PTRACE_SEIZE:1:EPERM", "port-harness: PTRACE_SEIZE: Operation not permitted\n"},
        {"single/waitpid:1:ECHILD", "port-harness: the program did not start\n"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const Outcome r = run({MISBEHAVING, "fds"}, {c.fail});
        const pid_t left = waitpid(-1, nullptr, WNOHANG);
        const int why = errno;
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, HARNESS_FAILED);
        EXPECT_EQ(left, -1) << c.fail;
        EXPECT_EQ(why, ECHILD) << c.fail;
    }
}

const std::vector<std::string> NONE;
const char LINK_RESET[] = "port-harness: the chip link: Connection reset by peer\n";
const char ASK_FAILED[] = "port-harness: the chip link: No buffer space available\n";
const char WAIT_FAILED[] = "port-harness: the chip link: Cannot allocate memory\n";
const char NO_CLOSE_ON_EXEC[] = "port-harness: --chip-fd: Bad file descriptor\n";
const char BOTH_OUTS[] = "1 out 0x295 0x20\n2 out 0x295 0x20\n";

INSTANTIATE_TEST_SUITE_P(
    Calls, HarnessFailure,
    ::testing::Values(
        // One run: the child's set-up, and the seize, each refused.
        FailCase{"SeizeRefused", {"single/ptrace.PTRACE_SEIZE:1:EPERM"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: PTRACE_SEIZE: Operation not permitted\n")},
        FailCase{"UserNotBecome", {"single/setgroups:1:EPERM"}, Mode::SINGLE, {"--user", "65534"},
                 harness_failed("port-harness: cannot become the --user: Operation not permitted\n")},
        FailCase{"IoportsNamespaceRefused", {"single/unshare:1:EPERM"}, Mode::SINGLE, {"--ioports", "@/chip.state"},
                 harness_failed("port-harness: cannot make a mount namespace for --ioports, --sysfs, --cmdline "
                                "or --acpi-tables: Operation not permitted\n")},
        // uid 0 is a user to become too (its groups are dropped as anyone's),
        // and so is the largest uid taken
        FailCase{"RootUserNotBecome", {"single/setgroups:1:EPERM"}, Mode::SINGLE, {"--user", "0"},
                 harness_failed("port-harness: cannot become the --user: Operation not permitted\n")},
        FailCase{"LargestUserNotBecome", {"single/setgroups:1:EPERM"}, Mode::SINGLE, {"--user", "2147483647"},
                 harness_failed("port-harness: cannot become the --user: Operation not permitted\n")},
        FailCase{"InheritableNotSet", {"single/capset:1:EPERM"}, Mode::SINGLE, {"--inheritable", "20000"},
                 harness_failed("port-harness: cannot set the --inheritable capabilities: Operation not permitted\n")},
        FailCase{"ProcNotMadePrivate", {"single/mount./proc:1:EINVAL"}, Mode::SINGLE, {"--ioports", "@/chip.state"},
                 harness_failed("port-harness: cannot make the /proc mount private: Invalid argument\n"), true},
        // a file that is not there cannot stand for /proc/ioports
        FailCase{"IoportsNotBound", {nullptr}, Mode::SINGLE, {"--ioports", "@/missing"},
                 harness_failed("port-harness: cannot bind @/missing over /proc/ioports: No such file or directory\n"),
                 true},
        // the set-up held past --timeout, before there is a program to kill
        FailCase{"SetUpOverTime", {"single/fork:1:hang"}, Mode::SINGLE, {"--timeout", "1"},
                 harness_failed("port-harness: the set-up did not end in time\n")},
        // the harness gone before it traces its child: the child, untraced,
        // never runs the program (which would reach the real ports)
        FailCase{"GoneBeforeTheSeize", {"single/ptrace.PTRACE_SEIZE:1:killed"}, Mode::SINGLE, NONE,
                 {128 + SIGKILL, "", {UNSEEN, UNSEEN}, nullptr}},
        // ...and its end of file is no interruption, whatever errno says
        FailCase{"GoneBeforeTheSeizeWithStaleEintr", {"single/fork:1:~EINTR,single/ptrace.PTRACE_SEIZE:1:killed"},
                 Mode::SINGLE, NONE, {128 + SIGKILL, "", {UNSEEN, UNSEEN}, nullptr}},
        // the program's first resume after its exec, and its first stop, each refused
        FailCase{"ResumeRefused", {"single/ptrace.PTRACE_SYSCALL:1:EPERM"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: PTRACE_SYSCALL: Operation not permitted\n")},
        FailCase{"WaitFails", {"single/waitpid:2:ECHILD"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: waitpid: No child processes\n")},
        // The harness's own pipes, fork, start of its child and first look at
        // a system call.
        FailCase{"PipeFails", {"single/pipe2:1:EMFILE"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: pipe: Too many open files\n")},
        FailCase{"ForkFails", {"single/fork:1:EAGAIN"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: fork: Resource temporarily unavailable\n")},
        FailCase{"StartNotWritten", {"single/write:1:EPIPE"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: cannot start the program: Broken pipe\n")},
        // (the program's own steps, ahead of the table's: its grant's ioperm
        // is answered by setting its registers)
        FailCase{"RegistersNotSet", {"single/ptrace.PTRACE_SETREGS:1:ESRCH"}, Mode::SINGLE, {"--", MISBEHAVING, "grant"},
                 harness_failed("port-harness: PTRACE_SETREGS: No such process\n")},
        FailCase{"SyscallInfoFails", {"single/ptrace.PTRACE_GET_SYSCALL_INFO:1:ESRCH"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: PTRACE_GET_SYSCALL_INFO (Linux 5.3 or later): No such process\n")},
        // The child stopped before its exec is continued, and its own reason
        // comes through (one that a signal ends has none); one the harness
        // cannot continue is killed and seen to its end (its wait there
        // interrupted once), never waited for at the report; a wait before
        // the exec interrupted is made again.
        FailCase{"StoppedBeforeExec", {"single/setgroups:1:EPERM+SIGSTOP"}, Mode::SINGLE, {"--user", "65534"},
                 harness_failed("port-harness: cannot become the --user: Operation not permitted\n")},
        // (a child seen to its end is signalled no more: its pid may be
        // another process's by then)
        FailCase{"EndedBeforeExec",
                 {"single/setgroups:1:EPERM+SIGTERM", nullptr, nullptr, "single/kill:*:ESRCH"},
                 Mode::SINGLE,
                 {"--user", "65534"},
                 harness_failed("port-harness: the program did not start\n")},
        FailCase{"StoppedBeforeExecNotContinued",
                 {"single/setgroups:1:EPERM+SIGSTOP,single/ptrace.PTRACE_CONT:1:EPERM,single/waitpid:2:EINTR"},
                 Mode::SINGLE,
                 {"--user", "65534", "--timeout", "0"},
                 harness_failed("port-harness: the program did not start\n")},
        FailCase{"WaitBeforeExecInterrupted", {"single/waitpid:1:EINTR"}, Mode::SINGLE, NONE,
                 {0, "", {UNSEEN, UNSEEN}, nullptr, nullptr}},
        // The clock: 30 s unless --timeout says, and stopped once the run
        // has ended, before the harness closes its files.
        FailCase{"ClockSetAndStopped", {"single/alarm.30:1:~EINTR,single/alarm.0:1:~EINTR"}, Mode::SINGLE, NONE,
                 {0, "", {UNSEEN, UNSEEN}, nullptr, nullptr}},
        // The program's executable not to be named: its run ends as any other.
        FailCase{"ExecutableUnnamed", {"single/readlink./exe:1:EACCES"}, Mode::SINGLE, NONE,
                 {0, "", {UNSEEN, UNSEEN}, nullptr, nullptr}},
        // The harness killed at its seize: its child, never traced, ends
        // without running the program.
        FailCase{"KilledBeforeTheSeize", {"single/ptrace.PTRACE_SEIZE:1:EPERM+SIGKILL"}, Mode::SINGLE, NONE,
                 {128 + 9, "", {UNSEEN, UNSEEN}, nullptr}},
        // Its trace opened, but the flags of its descriptor not to be read.
        FailCase{"TraceFlagsUnread", {"single/fcntl.F_GETFL:1:EBADF"}, Mode::SINGLE, NONE,
                 harness_failed("port-harness: @/trace: Bad file descriptor\n")},
        // the registers of a program that asks for the grant (its steps, then
        // the usual ones, which it never gets to) not read
        FailCase{"RegistersNotRead", {"single/ptrace.PTRACE_GETREGS:1:EPERM"}, Mode::SINGLE, {MISBEHAVING, "grant"},
                 harness_failed("port-harness: PTRACE_GETREGS: Operation not permitted\n")},

        // The pair's own calls and files.
        FailCase{"PairSocketpairFails", {"pair/socketpair:1:EMFILE"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: socketpair: Too many open files\n")},
        FailCase{"PairForkFails", {"pair/fork:1:EAGAIN"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: fork: Resource temporarily unavailable\n")},
        FailCase{"PairNetworkNamespaceRefused", {"pair/unshare:1:EPERM"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: cannot make a network namespace: Operation not permitted\n"), true},
        FailCase{"PairPollFails", {"pair/poll:1:ENOMEM"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: poll: Cannot allocate memory\n")},
        FailCase{"PairWaitFails", {"pair/waitpid:1:ECHILD"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: waitpid: No child processes\n")},
        FailCase{"PairLineBufferNotMade", {"pair/fmemopen:1:ENOMEM"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: fmemopen: Cannot allocate memory\n")},
        FailCase{"PairStatusUnwritable", {"pair/fopen./run1/status:1:EACCES"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: @/run1/status: cannot write it\n")},
        // Its trace files on a full disk, or one that is a directory.
        FailCase{"PairRunTraceUnwritable", {nullptr, "run1/trace", "/dev/full"}, Mode::PAIR, NONE,
                 harness_failed("port-harness: @/run1/trace: cannot write it\n")},
        FailCase{"PairRunTraceNotMade", {nullptr, "run1/trace", "."}, Mode::PAIR, NONE,
                 harness_failed("port-harness: @/run1/trace: Is a directory\n")},
        FailCase{"PairChipTraceUnwritable", {nullptr, "trace", "/dev/full"}, Mode::PAIR, NONE,
                 {HARNESS_FAILED, "port-harness: cannot write the chip's trace\n", {READ, READ}, nullptr}},
        FailCase{"PairChipTraceNotMade", {nullptr, "trace", "."}, Mode::PAIR, NONE,
                 harness_failed("port-harness: @/trace: Is a directory\n")},
        // A run's child that cannot set up its files and link runs nothing
        // (each run's child counts its calls afresh: both fail).
        FailCase{"RunStdoutNotMade", {"pair/dup2:1:EBADF"}, Mode::PAIR, NONE, runs_ended(NOT_STARTED, NOT_STARTED, "")},
        FailCase{"RunStderrNotMade", {"pair/dup2:2:EBADF"}, Mode::PAIR, NONE, runs_ended(NOT_STARTED, NOT_STARTED, "")},
        FailCase{"RunLinkNotKept", {"pair/fcntl.F_SETFD:1:EBADF"}, Mode::PAIR, NONE,
                 runs_ended(NOT_STARTED, NOT_STARTED, "")},
        FailCase{"RunHarnessNotStarted", {"pair/execv:1:ENOMEM"}, Mode::PAIR, NONE,
                 runs_ended(NOT_STARTED, NOT_STARTED, "")},
        // A run whose access the pair could not take: its link is closed
        // with the access unread, its harness gives up; the other run goes on.
        FailCase{"PairLosesAnAccess", {"pair/recv.port:1:ECONNRESET"}, Mode::PAIR, NONE,
                 runs_ended(gave_up(LINK_RESET), READ, "2 out 0x295 0x20\n2 in 0x296 0x5c\n")},
        // The pair gone while the first run is held at its first access
        // (the second cannot start), and each read of that run's link
        // leaving errno at EINTR: its harness sees the end, not a wait.
        FailCase{"RunLinkEndsWithStaleEintr", {"pair/socketpair:2:EMFILE,run/recv:*:~EINTR"}, Mode::PAIR,
                 {"--hold", "0"},
                 {HARNESS_FAILED, "port-harness: socketpair: Too many open files\n",
                  {{nullptr, "", "port-harness: the chip link: Broken pipe\n", ""}, UNSEEN}, ""}},
        // Interrupted, or a run's end read with errno left at EINTR: as if nothing happened.
        FailCase{"PairPollInterrupted", {"pair/poll:1:EINTR"}, Mode::PAIR, NONE, AS_WITHOUT},
        FailCase{"PairRecvInterrupted", {"pair/recv:1:EINTR"}, Mode::PAIR, NONE, AS_WITHOUT},
        FailCase{"PairEndWithStaleEintr", {"pair/recv:*:~EINTR"}, Mode::PAIR, NONE, AS_WITHOUT},
        FailCase{"PairWaitInterrupted", {"pair/waitpid:1:EINTR"}, Mode::PAIR, NONE, AS_WITHOUT},

        // Each run's harness on its chip link (both runs' harnesses).
        FailCase{"RunLinkNotClosedOnExec", {"run/fcntl.F_SETFD:1:EBADF"}, Mode::PAIR, NONE,
                 runs_ended(gave_up(NO_CLOSE_ON_EXEC), gave_up(NO_CLOSE_ON_EXEC), "")},
        FailCase{"RunSyscallNoticeFails", {"run/send:1:ENOBUFS"}, Mode::PAIR, NONE,
                 runs_ended(gave_up(ASK_FAILED), gave_up(ASK_FAILED), "")},
        FailCase{"RunAskFails", {"run/send.port:1:ENOBUFS"}, Mode::PAIR, NONE,
                 runs_ended(gave_up(ASK_FAILED), gave_up(ASK_FAILED), "")},
        FailCase{"RunAnswerWaitFails", {"run/poll:1:ENOMEM"}, Mode::PAIR, NONE,
                 runs_ended(gave_up(WAIT_FAILED, OUT_ONLY), gave_up(WAIT_FAILED, OUT_ONLY), BOTH_OUTS)},
        FailCase{"RunAnswerReadFails", {"run/recv:1:ECONNRESET"}, Mode::PAIR, NONE,
                 runs_ended(gave_up(LINK_RESET, OUT_ONLY), gave_up(LINK_RESET, OUT_ONLY), BOTH_OUTS)},
        FailCase{"RunSendInterrupted", {"run/send:1:EINTR"}, Mode::PAIR, NONE, AS_WITHOUT},
        FailCase{"RunAnswerWaitInterrupted", {"run/poll:1:EINTR"}, Mode::PAIR, NONE, AS_WITHOUT},
        FailCase{"RunAnswerReadInterrupted", {"run/recv:1:EINTR"}, Mode::PAIR, NONE, AS_WITHOUT}),
    [](const auto &p) { return std::string(p.param.name); });
} // namespace
