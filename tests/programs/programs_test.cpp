// SPDX-License-Identifier: GPL-2.0-or-later
// Both programs end to end: stdout, stderr, exit status and port trace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): SIGPIPE is POSIX's
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/user_switch.h"

namespace {
const std::string SIM = SIM_PROGRAM;
const std::string REAL = REAL_PROGRAM;
const std::string EXPECTED = std::string(TESTS_DIR) + "/expected/";

const std::string SAMPLE_REPORT = read_file(EXPECTED + "sample-report.txt");
const std::string NO_CHIP = read_file(EXPECTED + "no-chip.txt");

constexpr uid_t NOBODY = 65534;

// Runs the real program without port access: as an ordinary user.  As
// root, that is nobody, with a copy of the program where nobody can reach
// it (the build tree may sit in a private directory).  Root of a user
// namespace that does not map nobody runs it as itself: the ports take
// CAP_SYS_RAWIO in the initial namespace, which it lacks.
ProgramRun run_real_unprivileged(RunOptions options)
{
    if (geteuid() != 0 || !cannot_become(NOBODY).empty())
        return run_program(REAL, options);
    const std::string dir = temp_dir();
    const std::string copy = dir + "/w83627hf-monitor";
    write_file(copy, read_file(REAL));
    chmod(copy.c_str(), 0755);
    options.as_uid = NOBODY;
    ProgramRun run = run_program(copy, options);
    unlink(copy.c_str());
    rmdir(dir.c_str());
    return run;
}

class SimProgram : public TempDirTest {
protected:
    ProgramRun run_with_state(const std::string &state, const std::vector<std::string> &args = {})
    {
        write_file(dir + "/chip.state", state);
        return run_program(SIM, {args, {"W83627HF_SIM_STATE=" + dir + "/chip.state",
                                        "W83627HF_SIM_TRACE=" + dir + "/trace"}});
    }

    std::string trace() { return read_file(dir + "/trace"); }
};
} // namespace

TEST_F(SimProgram, SampleBoardByteForByte)
{
    const ProgramRun run = run_program(SIM, {{}, {"W83627HF_SIM_TRACE=" + dir + "/trace"}});
    EXPECT_EQ(run.out, SAMPLE_REPORT);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(trace(), read_file(EXPECTED + "sample-trace.txt"));
}

TEST_F(SimProgram, EmptyStateVariableMeansTheSampleBoard)
{
    const ProgramRun run = run_program(SIM, {{}, {"W83627HF_SIM_STATE=", "W83627HF_SIM_TRACE="}});
    EXPECT_EQ(run.out, SAMPLE_REPORT);
    EXPECT_EQ(run.status, 0);
}

TEST_F(SimProgram, ArgumentsOnlyGiveANotice)
{
    const ProgramRun run = run_program(SIM, {{"-h", "--verbose"}, {}});
    EXPECT_EQ(run.err, "\n No Arguments used in -h");
    EXPECT_EQ(run.out, SAMPLE_REPORT);
    EXPECT_EQ(run.status, 0);
}

TEST_F(SimProgram, NoChipIsAFailure)
{
    const struct {
        const char *state;
        const char *trace;
    } cases[] = {
        {"absent\n", "out 0x295 0x20\nin 0x296 0xff\nin 0x295 0xff\n"},
        // a busy chip: 0xa0 is 0x20 with the busy flag
        {"address-readback = 0xa0\n0x20 = 7\n", "out 0x295 0x20\nin 0x296 0x07\nin 0x295 0xa0\n"},
        {"address-readback = 0\n", "out 0x295 0x20\nin 0x296 0x00\nin 0x295 0x00\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_with_state(c.state, {"x"});
        EXPECT_EQ(run.out, NO_CHIP) << c.state;
        EXPECT_EQ(run.err, "\n No Arguments used in x") << c.state;
        EXPECT_EQ(run.status, 1) << c.state;
        EXPECT_EQ(trace(), c.trace) << c.state; // nothing after the presence test
    }
}

TEST_F(SimProgram, NoFansGivesTwoEmptyLinesBeforeTheBoard)
{
    const ProgramRun run = run_with_state("0x28 = 255\n0x29 = 255\n0x2a = 255\n0x27 = 20\nvendor = 0 0\n");
    EXPECT_EQ(run.out, "LMxx/Super-IO W83627hf monitor for EPoX 8RDA6+Pro mainboard\n"
                       "Version 0.06 (Jun  4 2007)\n\n"
                       "\n\tMB temperature\t: 20\370C /  68\370F\n"
                       "\n"
                       "\tVcore voltage  \t: [  0] =>  0.000 V\n"
                       "\tAGP voltage    \t: [  0] =>  0.000 V\n"
                       "\tChipset voltage\t: [  0] =>  0.000 V\n"
                       "\t+5V voltage    \t: [  0] =>  0.000 V\n"
                       "\tDIMM voltage   \t: [  0] =>  0.000 V\n"
                       "\tBatt voltage   \t: [  0] =>  0.000 V\n"
                       "\tStandby voltage\t: [  0] =>  0.000 V\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(SimProgram, BadSetupStopsBeforeAnyOutput)
{
    const struct {
        const char *state;
        const char *err;
    } cases[] = {
        {"0x28 = 1\nfans = 3\n", "/chip.state:2: unknown setting 'fans'"},
        {"0x28 = 300\n", "/chip.state:1: number '300' out of range (0 to 255)"},
        {"bank1 0x28 = 1\n", "/chip.state:1: register 0x28 is not banked: leave out 'bank1'"},
        {"0x50 = 1\n", "/chip.state:1: register 0x50 is banked: give its bank, as in 'bank1 0x50 = ...'"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = run_with_state(c.state);
        EXPECT_EQ(run.out, "") << c.state;
        // the trace asked for is not made: the run never started
        EXPECT_NE(access((dir + "/trace").c_str(), F_OK), 0) << c.state;
        EXPECT_EQ(run.err, "w83627hf-monitor-sim: " + dir + c.err + "\n");
        EXPECT_EQ(run.status, 2) << c.state;
    }

    ProgramRun run = run_program(SIM, {{}, {"W83627HF_SIM_STATE=" + dir + "/missing"}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: " + dir + "/missing: No such file or directory\n");
    EXPECT_EQ(run.status, 2);

    run = run_program(SIM, {{}, {"W83627HF_SIM_TRACE=" + dir + "/no/such/dir/trace"}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: " + dir + "/no/such/dir/trace: No such file or directory\n");
    EXPECT_EQ(run.status, 2);
}

TEST_F(SimProgram, TraceThatCannotBeWrittenFailsTheRun)
{
    ProgramRun run = run_program(SIM, {{}, {"W83627HF_SIM_TRACE=/dev/full"}});
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: /dev/full: cannot write the trace\n");
    EXPECT_EQ(run.status, 2);

    // The trace is checked after the report, and its status is the run's.
    run = run_program(SIM, {{}, {"W83627HF_SIM_TRACE=/dev/full"}, Stdout::DEV_FULL});
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: cannot write the report: No space left on device\n"
                       "w83627hf-monitor-sim: /dev/full: cannot write the trace\n");
    EXPECT_EQ(run.status, 2);
}

TEST_F(SimProgram, ReportThatCannotBeWrittenFails)
{
    ProgramRun run = run_program(SIM, {{}, {}, Stdout::DEV_FULL});
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: cannot write the report: No space left on device\n");
    EXPECT_EQ(run.status, 1);

    run = run_program(SIM, {{}, {}, Stdout::CLOSED});
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: cannot write the report: Bad file descriptor\n");
    EXPECT_EQ(run.status, 1);

    // a reader gone before the report comes: the write fails as above, no
    // SIGPIPE (the run starts with its default action, whatever this test's)
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    close(pipe_ends[0]);
    RunOptions to_a_gone_reader{{}, {}, Stdout::GIVEN};
    to_a_gone_reader.stdout_fd = pipe_ends[1];
    const auto was = std::signal(SIGPIPE, SIG_DFL);
    run = run_program(SIM, to_a_gone_reader);
    std::signal(SIGPIPE, was);
    close(pipe_ends[1]);
    EXPECT_EQ(run.err, "w83627hf-monitor-sim: cannot write the report: Broken pipe\n");
    EXPECT_EQ(run.status, 1);
}

// Without port access the real program must not fault on the in/out
// instructions: the ports read as an empty bus and the chip is not found.
TEST(RealProgram, WithoutPortAccessReportsNoChip)
{
    const ProgramRun run = run_real_unprivileged({{}, {}});
    if (left_to_a_driver(run.err))
        GTEST_SKIP() << "a kernel driver holds this machine's ports 0x295-0x296: " << run.err;
    EXPECT_EQ(run.out, NO_CHIP);
    // The reason is the kernel's: no privilege, or no ioperm at all.
    const std::string head = "w83627hf-monitor: cannot access I/O ports 0x295-0x296: ";
    EXPECT_EQ(run.err.substr(0, head.size()), head);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    if (run.err.find("Operation not permitted") != std::string::npos) {
        // Root refused all the same is root of a user namespace, or root
        // without CAP_SYS_RAWIO: told what it lacks.  A user is told the
        // ways to the privilege.
        const std::string remedy = geteuid() != 0 ? "; run it as root, or install it with 'setcap cap_sys_rawio,cap_dac_read_search+ep'\n"
                                   : run.err.find("user namespace") != std::string::npos
                                       ? "; root of a user namespace has no CAP_SYS_RAWIO over the machine's ports: "
                                         "run it as the machine's root\n"
                                       : "; root here lacks CAP_SYS_RAWIO: grant it that capability (for a "
                                         "container: SYS_RAWIO)\n";
        EXPECT_EQ(run.err.substr(run.err.find(';')), remedy) << run.err;
    }
    EXPECT_EQ(run.status, 1);
}

TEST(RealProgram, ReadsNoEnvironment)
{
    const ProgramRun run =
        run_real_unprivileged({{"arg"}, {"W83627HF_SIM_STATE=/nonexistent", "W83627HF_SIM_TRACE=/nonexistent/t"}});
    if (left_to_a_driver(run.err))
        GTEST_SKIP() << "a kernel driver holds this machine's ports 0x295-0x296: " << run.err;
    EXPECT_EQ(run.out, NO_CHIP);
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "\n No Arguments used in arg");
    EXPECT_EQ(run.status, 1);
}
