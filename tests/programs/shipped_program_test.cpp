// SPDX-License-Identifier: GPL-2.0-or-later
// The shipped w83627hf-monitor itself, unchanged, on the simulated chip:
// under the port harness its stdout, stderr, exit status and port trace
// must equal the simulated program's, its grant must be exactly the two
// ports, and its privileges must be gone before it writes or touches a
// port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): SIGPIPE is POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here when it comes first
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): clock_gettime is POSIX's
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/case_printer.h"
#include "tests/support/child_output.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/traced_programs.h"
#include "tests/support/user_switch.h"

namespace {
const std::string SIM = SIM_PROGRAM;
const std::string REAL = REAL_PROGRAM;
const std::string DUMPS = std::string(TESTS_DIR) + "/fixtures/dumps/";
const std::string EXPECTED = std::string(TESTS_DIR) + "/expected/";

constexpr uid_t USER = 1000;
const char NO_CAPABILITIES[] = "0000000000000000";

// A board's /proc/ioports with nothing on the monitor's ports.
const char QUIET_IOPORTS[] = "0000-0cf7 : PCI Bus 0000:00\n"
                             "  0000-001f : dma1\n"
                             "  0290-0297 : pnp 00:08\n"
                             "  0cf8-0cff : PCI conf1\n";

std::vector<std::string> log_lines(const std::string &log, const std::string &prefix)
{
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

// "uid 0 0 0 0 gid ... nonewprivs 1" as field -> value.
std::map<std::string, std::string> privilege_fields(const std::string &state)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(state);
    std::string word, field;
    while (in >> word) {
        if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
            field = word;
            fields[field];
        } else {
            std::string &v = fields[field];
            v += (v.empty() ? "" : " ") + word;
        }
    }
    return fields;
}

// The one state every privilege ends in: the real user's IDs, no
// capability, no new privileges, undumpable where the harness can tell
// (and no bounding set where the start had the right to shrink it).  Root's
// own /proc files are root's either way: the harness cannot tell, says "-".
void expect_given_up(const std::string &state, uid_t uid, gid_t gid, bool bounding_cleared)
{
    const auto f = privilege_fields(state);
    const std::string u = std::to_string(uid), g = std::to_string(gid);
    EXPECT_EQ(f.at("uid"), u + " " + u + " " + u + " " + u) << state;
    EXPECT_EQ(f.at("gid"), g + " " + g + " " + g + " " + g) << state;
    for (const char *set : {"capinh", "capprm", "capeff", "capamb"})
        EXPECT_EQ(f.at(set), NO_CAPABILITIES) << set << ": " << state;
    if (bounding_cleared) {
        EXPECT_EQ(f.at("capbnd"), NO_CAPABILITIES) << state;
    }
    EXPECT_EQ(f.at("nonewprivs"), "1") << state;
    EXPECT_EQ(f.at("dumpable"), uid != 0 ? "0" : "-") << state;
}

bool is_root() { return geteuid() == 0; }

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// util-linux's, to start root without a capability.
const char SETPRIV[] = "/usr/bin/setpriv";

// The one line of a run that leaves the chip to the kernel driver `module`.
std::string driver_refusal(const std::string &module)
{
    return "w83627hf-monitor: ports 0x295-0x296 are claimed by the kernel driver '" + module +
           "' (/proc/ioports); the chip is left alone: unload the driver (modprobe -r " + module +
           "), or read its values with 'sensors'\n";
}

// Only root can show the program a /proc/ioports of its own; anyone else's
// run sees this machine's, which may hold a driver's claim on the ports.
#define SKIP_IF_LEFT_TO_THIS_MACHINES_DRIVER(err)                                                                   \
    do {                                                                                                            \
        if (!is_root() && left_to_a_driver(err))                                                                    \
            GTEST_SKIP() << "a kernel driver holds this machine's ports 0x295-0x296: " << (err);                   \
    } while (false)

// Only root's runs get a lock of their own; anyone else's meets this
// machine's, which another process may hold.
#define SKIP_IF_THIS_MACHINES_LOCK_IS_HELD(err)                                                                     \
    do {                                                                                                            \
        if (!is_root() && (err).compare(0, 35, "w83627hf-monitor: the chip's lock (") == 0)                         \
            GTEST_SKIP() << "another process holds this machine's chip lock: " << (err);                           \
    } while (false)

struct ChipCase {
    const char *name;
    const char *state; // settings text; null for the sample board
    const char *dump;  // or a dump of a real chip
    std::vector<std::string> args;
};
PRINT_CASE_BY_NAME(ChipCase)

const ChipCase CHIPS[] = {
    {"SampleBoard", nullptr, nullptr, {}},
    {"Arguments", nullptr, nullptr, {"-h", "--verbose"}},
    {"Absent", "absent\n", nullptr, {"x"}},
    {"Busy", "address-readback = 0xa0\n0x20 = 7\n", nullptr, {}},
    {"ReadsBackZero", "address-readback = 0\n", nullptr, {}},
    {"ForeignVendorHigh", "0x27 = 35\nvendor = 0x12 0xa3\nbank1 0x50 = 48\n", nullptr, {}},
    {"ForeignVendorLow", "0x27 = 35\nvendor = 0x5c 0x34\nbank1 0x50 = 48\n", nullptr, {}},
    {"FansOf255", "0x28 = 255\n0x29 = 255\n0x2a = 255\n0x27 = 20\n", nullptr, {}},
    {"StoppedSensors", "0x27 = 35\nbank1 0x52 = 1\nbank2 0x52 = 0xff\nbank1 0x50 = 48\n", nullptr, {}},
    {"ChangingReadings", "0x20 = 100 101\n0x28 = 5 120\n0x47 = 0x50\n0x27 = 41 42\nbank1 0x50 = 1 2\n", nullptr,
     {}},
    {"StartsInBank7", "0x4e = 0x07\n0x27 = 40\nbank7 0x50 = 99\nbank1 0x50 = 41\nbank2 0x52 = 1\n", nullptr, {}},
    {"MsiK7n2DeltaL", nullptr, "msi-k7n2-delta-l", {}},
    {"AliM1563", nullptr, "ali-m1563", {}},
    {"AsrockP4i65gv", nullptr, "asrock-p4i65gv", {}},
    {"SupermicroServer", nullptr, "supermicro-server", {}},
    {"Gcu", nullptr, "gcu", {}},
    {"AdvantechPca6180f", nullptr, "advantech-pca6180f", {}},
    {"TyanI7505Banks", nullptr, "tyan-i7505-banks", {}},
    {"AbitAx8", nullptr, "abit-ax8", {}},
};

// Whether this machine's /sys is a mount of its own, which the harness can
// make private and show the program another tree on: not so in a chroot
// without sysfs.
bool sysfs_mounted()
{
    struct stat root {}, sys {};
    return stat("/", &root) == 0 && stat("/sys", &sys) == 0 && root.st_dev != sys.st_dev;
}

// The kernel drivers root's traced runs are told of, in a /sys of their
// own: the monitor's, two others of the field, one that no modprobe could
// name, and one with the longest name looked at.
const std::string LONGEST_DRIVER_NAME = std::string(63, 'n');
const std::vector<std::string> FAKE_DRIVERS = {"bus/platform/drivers/w83627hf", "bus/platform/drivers/it87",
                                               "bus/platform/drivers/lm78", "bus/platform/drivers/Super IO HWM",
                                               "bus/platform/drivers/" + LONGEST_DRIVER_NAME, "module/hwmon_vid",
                                               "bus/acpi/devices/PNP0C02:00"};

class Shipped : public TempDirTest {
protected:
    // A made-up /sys holding `paths` (directories), for --sysfs; empty
    // where this machine's /sys cannot be replaced.
    std::string fake_sysfs(const std::vector<std::string> &paths = FAKE_DRIVERS)
    {
        if (!sysfs_mounted())
            return "";
        std::string root = dir + "/sys";
        mkdir(root.c_str(), 0755);
        for (const std::string &path : paths)
            for (std::size_t slash = 0; slash != std::string::npos;) {
                slash = path.find('/', slash + 1);
                mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
            }
        return root;
    }

    struct Traced {
        ProgramRun run;
        std::string trace;
        std::string log;
    };

    // The chip's state file as both programs are given it.
    std::string state_path(const ChipCase &c)
    {
        if (c.dump)
            return DUMPS + c.dump + ".isadump";
        if (!c.state)
            return "";
        write_file(dir + "/chip.state", c.state);
        return dir + "/chip.state";
    }

    Traced simulated(const std::string &state, const std::vector<std::string> &args)
    {
        const std::string trace = dir + "/sim.trace";
        Traced t{run_program(SIM, {args, {"W83627HF_SIM_STATE=" + state, "W83627HF_SIM_TRACE=" + trace}}), "", ""};
        t.trace = read_file(trace);
        return t;
    }

    // The program under the harness, started by `wrapper` when one is
    // given.  As root it sees `ioports` as /proc/ioports and, where it can,
    // the FAKE_DRIVERS' /sys (or `sysfs`); otherwise the machine's own.
    Traced traced(const std::string &program, const std::string &state, const std::vector<std::string> &args,
                  const std::string &ioports = QUIET_IOPORTS, const std::vector<std::string> &options = {},
                  const std::vector<std::string> &wrapper = {}, std::string sysfs = "")
    {
        const std::string trace = dir + "/real.trace", log = dir + "/log";
        std::vector<std::string> argv = {"--log", log};
        if (is_root()) {
            write_file(dir + "/ioports", ioports);
            argv.insert(argv.end(), {"--ioports", dir + "/ioports"});
            if (sysfs.empty())
                sysfs = fake_sysfs();
            if (!sysfs.empty())
                argv.insert(argv.end(), {"--sysfs", sysfs});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        std::string command = HARNESS_PATH;
        if (!wrapper.empty()) {
            argv.insert(argv.begin(), command);
            argv.insert(argv.begin(), wrapper.begin() + 1, wrapper.end());
            command = wrapper[0];
        }
        RunOptions run{argv, {"W83627HF_SIM_STATE=" + state, "W83627HF_SIM_TRACE=" + trace, UNDER_PTRACE_ASAN_OPTIONS}};
        run.own_network = true;
        Traced t{run_program(command, run), "", ""};
        t.trace = read_file(trace);
        t.log = read_file(log);
        return t;
    }
};

class Twins : public Shipped, public ::testing::WithParamInterface<ChipCase> {
protected:
    void check(const std::string &program)
    {
        const ChipCase &c = GetParam();
        const std::string state = state_path(c);
        const Traced sim = simulated(state, c.args);
        const Traced real = traced(program, state, c.args);
        SKIP_IF_LEFT_TO_THIS_MACHINES_DRIVER(real.run.err);
        EXPECT_EQ(real.run.out, sim.run.out);
        EXPECT_EQ(real.run.err, sim.run.err);
        EXPECT_EQ(real.run.status, sim.run.status) << real.run.err;
        EXPECT_EQ(real.trace, sim.trace);
        EXPECT_NE(sim.trace, "");
        // asked once, for exactly the two ports, never for all of them
        EXPECT_EQ(log_lines(real.log, "ioperm "), std::vector<std::string>{"0x295 2 1"}) << real.log;
        EXPECT_EQ(log_lines(real.log, "iopl "), std::vector<std::string>{}) << real.log;
        EXPECT_EQ(log_lines(real.log, "refused: "), std::vector<std::string>{}) << real.log;
        EXPECT_EQ(log_lines(real.log, "injected: "), std::vector<std::string>{}) << real.log;
    }
};

TEST_P(Twins, SameAsTheSimulatedProgram) { check(REAL); }

#if defined(__x86_64__)
// The 64-bit harness and the board's 32-bit program.
TEST_P(Twins, I686ProgramSameAsTheSimulatedProgram)
{
    if (const std::string why = i686_missing("w83627hf-monitor"); !why.empty())
        GTEST_SKIP() << why;
    check(I686 + "/w83627hf-monitor");
}
#endif

// The real program of this build, and on x86-64 the i686 one where it was
// built too: the i386 system calls the harness watches for.
std::vector<std::string> both_widths()
{
    std::vector<std::string> programs = {REAL};
#if defined(__x86_64__)
    if (i686_missing("w83627hf-monitor").empty())
        programs.push_back(I686 + "/w83627hf-monitor");
#endif
    return programs;
}

INSTANTIATE_TEST_SUITE_P(Chips, Twins, ::testing::ValuesIn(CHIPS),
                         [](const auto &p) { return std::string(p.param.name); });

using ShippedStartUp = Shipped;

// Every privilege is given up before the first write to any file and the
// first port access, on a start-up that writes before it reads the chip:
// an argument.
TEST_F(ShippedStartUp, PrivilegesGoneBeforeTheFirstWriteAndPortAccess)
{
    const Traced t = traced(REAL, "", {"x"});
    SKIP_IF_LEFT_TO_THIS_MACHINES_DRIVER(t.run.err);
    EXPECT_EQ(t.run.err, "\n No Arguments used in x");
    EXPECT_EQ(t.run.out, read_file(EXPECTED + "sample-report.txt"));
    ASSERT_EQ(t.run.status, 0) << t.log;

    const auto at_ioperm = log_lines(t.log, "privileges at ioperm: ");
    const auto at_write = log_lines(t.log, "privileges at first write: ");
    const auto at_port = log_lines(t.log, "privileges at first port access: ");
    const auto at_exit = log_lines(t.log, "privileges at exit: ");
    ASSERT_EQ(at_ioperm.size(), 1U) << t.log;
    ASSERT_EQ(at_write.size(), 1U) << t.log;
    ASSERT_EQ(at_port.size(), 1U) << t.log;
    ASSERT_EQ(at_exit.size(), 1U) << t.log;
    expect_given_up(at_exit[0], getuid(), getgid(), is_root());
    // nothing left to give up after the first write or port access
    EXPECT_EQ(at_write[0], at_exit[0]);
    EXPECT_EQ(at_port[0], at_exit[0]);
    // and root's start had something to give up
    if (is_root()) {
        EXPECT_NE(privilege_fields(at_ioperm[0]).at("capeff"), NO_CAPABILITIES) << at_ioperm[0];
    }
}

// Started with stdout closed, the program has nothing to write its report
// to, whatever it opened for itself before the write.
TEST_F(ShippedStartUp, ClosedStdoutFailsTheWrite)
{
    std::vector<std::string> argv;
    if (is_root()) {
        write_file(dir + "/ioports", QUIET_IOPORTS);
        argv = {"--ioports", dir + "/ioports"};
    }
    argv.push_back(REAL);
    // no trace: a file of the harness's own would be there for the taking
    RunOptions options{argv, {UNDER_PTRACE_ASAN_OPTIONS}, Stdout::CLOSED};
    // the lock the run takes is its own: its name in a network namespace
    // of its own, its file the one given as /proc/ioports
    options.own_network = true;
    const ProgramRun run = run_program(HARNESS_PATH, options);
    SKIP_IF_LEFT_TO_THIS_MACHINES_DRIVER(run.err);
    SKIP_IF_THIS_MACHINES_LOCK_IS_HELD(run.err);
    EXPECT_EQ(run.err, "w83627hf-monitor: cannot write the report: Bad file descriptor\n");
    EXPECT_EQ(run.status, 1);
}

// A reader gone before the report comes (`| head -0`): the failed write
// is one line and status 1, as for a full disk, not a silent SIGPIPE.
TEST_F(ShippedStartUp, GoneReaderFailsTheWrite)
{
    std::vector<std::string> argv;
    if (is_root()) {
        write_file(dir + "/ioports", QUIET_IOPORTS);
        argv = {"--ioports", dir + "/ioports"};
    }
    // the run starts with SIGPIPE's default action, whatever this test's
    const auto was = std::signal(SIGPIPE, SIG_DFL);
    for (const std::string &program : both_widths()) {
        int pipe_ends[2];
        ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
        close(pipe_ends[0]);
        std::vector<std::string> args = argv;
        args.push_back(program);
        RunOptions run{args, {"W83627HF_SIM_TRACE=" + dir + "/trace", UNDER_PTRACE_ASAN_OPTIONS}, Stdout::GIVEN};
        run.own_network = true;
        run.stdout_fd = pipe_ends[1];
        const ProgramRun r = run_program(HARNESS_PATH, run);
        close(pipe_ends[1]);
        if (left_to_a_driver(r.err) && !is_root())
            continue;
        EXPECT_EQ(r.err, "w83627hf-monitor: cannot write the report: Broken pipe\n") << program;
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_EQ(read_file(dir + "/trace"), read_file(EXPECTED + "sample-trace.txt")) << program;
    }
    std::signal(SIGPIPE, was);
}

// A terminal that takes nothing more (its reader gone quiet, the program's
// stdout non-blocking) refuses each line of the report as it is written,
// so that nothing is left for the final flush: the run still says the
// report was not written, and why.
TEST_F(ShippedStartUp, FullTerminalFailsTheWrite)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: a /proc/ioports of its own";
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        if (master >= 0)
            close(master);
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    const int terminal = open(ptsname(master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    const std::string block(1024, 'x');
    for (int round = 0; round < 2; ++round) { // again once the kernel has moved what it could to the reader's side
        while (write(terminal, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        usleep(50 * 1000);
    }
    write_file(dir + "/ioports", QUIET_IOPORTS);
    const std::string failed = "w83627hf-monitor: cannot write the report: Resource temporarily unavailable\n";
    // with the chip, and without the ports: no lock is held at the end then
    const std::vector<std::vector<std::string>> starts = {{}, {"--refuse-grant", "EPERM"}};
    for (const auto &options : starts) {
        std::vector<std::string> argv = {"--ioports", dir + "/ioports"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(REAL);
        RunOptions run{argv, {UNDER_PTRACE_ASAN_OPTIONS}, Stdout::GIVEN};
        run.own_network = true;
        run.stdout_fd = terminal;
        const ProgramRun r = run_program(HARNESS_PATH, run);
        EXPECT_EQ(r.status, 1) << r.err;
        if (options.empty()) {
            EXPECT_EQ(r.err, failed);
            continue;
        }
        // the refusal, its remedy as this machine's root calls for it, then the failed write
        const std::string refusal = "w83627hf-monitor: cannot access I/O ports 0x295-0x296: Operation not permitted; ";
        const std::size_t eol = r.err.find('\n');
        EXPECT_EQ(r.err.compare(0, refusal.size(), refusal), 0) << r.err;
        EXPECT_EQ(eol == std::string::npos ? r.err : r.err.substr(eol + 1), failed);
    }
    close(terminal);
    close(master);
}

// Two descriptors beyond the standard streams are all a run needs: the
// /proc/ioports it holds its lock on and the lock's socket.  With one, the
// socket cannot be had, and the run takes no readings.
TEST_F(ShippedStartUp, TwoDescriptorsBeyondTheStreams)
{
    const std::vector<std::string> programs = both_widths();
    for (const std::string &program : programs) {
        const Traced t = traced("/bin/sh", "", {"-c", "ulimit -n 5 && exec \"$0\"", program});
        SKIP_IF_LEFT_TO_THIS_MACHINES_DRIVER(t.run.err);
        SKIP_IF_THIS_MACHINES_LOCK_IS_HELD(t.run.err);
        EXPECT_EQ(t.run.err, "") << program;
        EXPECT_EQ(t.run.out, read_file(EXPECTED + "sample-report.txt")) << program;
        EXPECT_EQ(t.run.status, 0) << program;
        EXPECT_EQ(t.trace, read_file(EXPECTED + "sample-trace.txt")) << program;

        const Traced one = traced("/bin/sh", "", {"-c", "ulimit -n 4 && exec \"$0\"", program});
        SKIP_IF_LEFT_TO_THIS_MACHINES_DRIVER(one.run.err);
        EXPECT_EQ(one.run.err, "w83627hf-monitor: cannot keep other runs off the chip (a Unix socket of the abstract "
                               "namespace): Too many open files; no readings taken\n")
            << program;
        EXPECT_EQ(one.run.out, "") << program;
        EXPECT_EQ(one.run.status, 1) << program;
        EXPECT_EQ(one.trace, "") << program;
    }
}

// The program's pid, the harness's one child; 0 when not there by then.
pid_t traced_child(pid_t harness, long long until_ms)
{
    const std::string task = "/proc/" + std::to_string(harness) + "/task/" + std::to_string(harness);
    const std::string children = task + "/children";
    while (now_ms() < until_ms) {
        if (const long pid = std::strtol(read_file(children).c_str(), nullptr, 10); pid > 0)
            return static_cast<pid_t>(pid);
        usleep(1000);
    }
    return 0;
}

// True once `pid` waits in a write to its stdout: write is system call 1
// of x86-64 and 4 of i386.
bool waits_writing_stdout(pid_t pid, long long until_ms)
{
    const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
    while (now_ms() < until_ms) {
        const std::string now = read_file(syscall);
        if (now.compare(0, 6, "1 0x1 ") == 0 || now.compare(0, 6, "4 0x1 ") == 0)
            return true;
        usleep(1000);
    }
    return false;
}

// Whether another process could take the chip's lock now: binds its name,
// as the README gives it, and lets go at once.
std::string lock_now()
{
    const char lock_name[] = "w83627hf-monitor:0x295";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, lock_name, sizeof lock_name - 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof lock_name);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&a), length) == 0;
    const int why = errno;
    if (fd >= 0)
        close(fd);
    return bound ? "free" : why == EADDRINUSE ? "held" : std::string("not bound: ") + std::strerror(why);
}

// `program` under the harness with stdout a full pipe that nobody reads
// until the program waits to write its report: the lock then, what was
// read, and the status.
std::string run_into_a_stalled_pipe(const std::string &program, const std::string &ioports, const std::string &trace,
                                    const std::string &report)
{
    if (unshare(CLONE_NEWNET) != 0)
        return "no network namespace";
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0 || fcntl(p[1], F_SETFL, O_NONBLOCK) != 0)
        return "no pipe";
    const std::string block(4096, '\0');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(p[1], block.data(), block.size())) > 0;)
        filled += static_cast<std::size_t>(n);
    if (fcntl(p[1], F_SETFL, 0) != 0)
        return "pipe left non-blocking";

    std::vector<std::string> argv_s = {HARNESS_PATH, "--ioports", ioports, program};
    std::vector<std::string> env_s = {"W83627HF_SIM_TRACE=" + trace, UNDER_PTRACE_ASAN_OPTIONS};
    std::vector<char *> argv, env;
    // cppcheck-suppress constVariableReference ; execve takes char *, which data() of a non-const string gives
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // cppcheck-suppress constVariableReference ; as above
    for (std::string &e : env_s)
        env.push_back(e.data());
    env.push_back(nullptr);
    const pid_t harness = fork();
    if (harness == 0) {
        dup2(p[1], 1);
        execve(argv[0], argv.data(), env.data());
        _exit(127);
    }
    close(p[1]);

    const long long until = now_ms() + 10000;
    const pid_t traced = traced_child(harness, until);
    std::string result = "the lock ";
    result += traced && waits_writing_stdout(traced, until) ? lock_now()
                                                            : "unknown: the program never waited on stdout";
    result += " while the report waits";

    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    int st = 0;
    waitpid(harness, &st, 0);
    const bool filler = out.size() >= filled && out.compare(0, filled, std::string(filled, '\0')) == 0;
    result += !filler                        ? "; then " + std::to_string(out.size()) + " bytes"
              : out.substr(filled) == report ? "; then the filler and the report"
                                             : "; then the filler and: " + out.substr(filled);
    return result + "; status " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
}

// A run whose stdout is a pipe nobody reads yet holds no lock once its
// last port access is done: another run may have the chip while this
// one's report waits for its reader.
TEST_F(ShippedStartUp, LetsGoOfTheChipBeforeItsReportIsRead)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: a network namespace and a /proc/ioports of its own";
    const std::string self = "/proc/self/task/" + std::to_string(getpid());
    if (access((self + "/children").c_str(), R_OK) != 0 || access((self + "/syscall").c_str(), R_OK) != 0)
        GTEST_SKIP() << "this kernel's /proc shows no task's children or system call, which tell when the program "
                        "waits on its stdout";
    write_file(dir + "/ioports", QUIET_IOPORTS);
    const std::vector<std::string> programs = both_widths();
    for (const std::string &program : programs) {
        const std::string got = output_of_child([&]() {
            return run_into_a_stalled_pipe(program, dir + "/ioports", dir + "/real.trace",
                                           read_file(EXPECTED + "sample-report.txt"));
        });
        EXPECT_EQ(got, "the lock free while the report waits; then the filler and the report; status 0") << program;
        EXPECT_EQ(read_file(dir + "/real.trace"), read_file(EXPECTED + "sample-trace.txt")) << program;
    }
}

// How an installed copy gets its right to the ports.
// SETCAP_PACKAGE is the package's: CAP_SYS_RAWIO and CAP_DAC_READ_SEARCH.
enum class Install : std::uint8_t { SETUID_ROOT, SETCAP_RAWIO, SETCAP_PACKAGE, PLAIN };

struct InstallCase {
    const char *name;
    Install how;
    const char *uid_at_grant;    // the IDs the kernel started it with
    const char *capeff_at_grant; // null: any but none
    bool bounding_cleared;       // only a start with CAP_SETPCAP can
    // The log's dumpable column then: "-" for a start whose effective user
    // is root (its /proc files are root's either way), "0" for one the exec
    // made undumpable (file capabilities), "1" for a plain start; null: not
    // looked at.
    const char *dumpable_at_grant;
    // Run by the harness to start the copy as that user, in place of
    // --user: what it hands down the copy starts with.
    std::vector<std::string> starter = {};
};
PRINT_CASE_BY_NAME(InstallCase)

// setcap cap_sys_rawio+ep (with `tables`, cap_dac_read_search too; without
// `effective`, +p alone), written as the kernel's extended attribute.
bool set_rawio_capability(const std::string &path, bool tables = false, bool effective = true)
{
    vfs_cap_data caps{};
    caps.magic_etc = VFS_CAP_REVISION_2 | (effective ? VFS_CAP_FLAGS_EFFECTIVE : 0);
    caps.data[0].permitted = 1U << CAP_SYS_RAWIO | (tables ? 1U << CAP_DAC_READ_SEARCH : 0U);
    return setxattr(path.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0) == 0;
}

// A copy of `program` in `dir` installed as `how` says; empty where this
// file system takes no file capabilities.
std::string install_copy(const std::string &program, const std::string &dir, Install how)
{
    std::string copy = dir + "/w83627hf-monitor";
    write_file(copy, read_file(program));
    if (how == Install::SETUID_ROOT) {
        EXPECT_EQ(chown(copy.c_str(), 0, 0), 0);
        EXPECT_EQ(chmod(copy.c_str(), 04755), 0);
        return copy;
    }
    EXPECT_EQ(chmod(copy.c_str(), 0755), 0);
    if ((how == Install::SETCAP_RAWIO || how == Install::SETCAP_PACKAGE) &&
        !set_rawio_capability(copy, how == Install::SETCAP_PACKAGE))
        return "";
    return copy;
}

class InstalledCopy : public Shipped, public ::testing::WithParamInterface<InstallCase> {};

// A copy installed for ordinary users, started by one: privileged at the
// grant, that user with nothing in hand from then on, and the same report.
TEST_P(InstalledCopy, StartedByAUser)
{
    if (const std::string why = cannot_become(USER); !why.empty())
        GTEST_SKIP() << "needs root that can become uid " << USER << ": an installed copy, started as that user: "
                     << why;
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's runtime takes no settings in a setuid or setcap start, and its leak "
                    "checker cannot run under ptrace";
#endif
    const InstallCase &c = GetParam();
    const std::string copy = install_copy(REAL, dir, c.how);
    if (copy.empty())
        GTEST_SKIP() << "this file system takes no file capabilities: " << std::strerror(errno);

    if (!c.starter.empty() && access(c.starter[0].c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << c.starter[0] << " to start the copy";
    std::vector<std::string> args = c.starter;
    if (!args.empty())
        args.insert(args.end(), {copy, "x"});
    const Traced t = c.starter.empty() ? traced(copy, "", {"x"}, QUIET_IOPORTS, {"--user", std::to_string(USER)})
                                       : traced(args[0], "", {args.begin() + 1, args.end()});
    if (!c.starter.empty() && t.run.err.rfind("setpriv: ", 0) == 0)
        GTEST_SKIP() << "this machine cannot start the copy so: " << t.run.err;
    EXPECT_EQ(t.run.out, read_file(EXPECTED + "sample-report.txt"));
    EXPECT_EQ(t.run.err, "\n No Arguments used in x");
    ASSERT_EQ(t.run.status, 0) << t.log;
    EXPECT_EQ(t.trace, read_file(EXPECTED + "sample-trace.txt"));

    const auto at_ioperm = log_lines(t.log, "privileges at ioperm: ");
    ASSERT_EQ(at_ioperm.size(), 1U) << t.log;
    const auto start = privilege_fields(at_ioperm[0]);
    EXPECT_EQ(start.at("uid"), c.uid_at_grant) << "the install did not take: " << at_ioperm[0];
    if (c.capeff_at_grant) {
        EXPECT_EQ(start.at("capeff"), c.capeff_at_grant) << at_ioperm[0];
    } else {
        EXPECT_NE(start.at("capeff"), NO_CAPABILITIES) << at_ioperm[0];
    }
    if (c.dumpable_at_grant) {
        EXPECT_EQ(start.at("dumpable"), c.dumpable_at_grant) << at_ioperm[0];
    }
    for (const char *when : {"privileges at first write: ", "privileges at first port access: ",
                             "privileges at exit: "}) {
        const auto state = log_lines(t.log, when);
        ASSERT_EQ(state.size(), 1U) << when << t.log;
        expect_given_up(state[0], USER, USER, c.bounding_cleared);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installs, InstalledCopy,
    ::testing::Values(InstallCase{"SetuidRoot", Install::SETUID_ROOT, "1000 0 0 0", nullptr, true, "-"},
                      InstallCase{"SetcapRawio", Install::SETCAP_RAWIO, "1000 1000 1000 1000", "0000000000020000",
                                  false, "0"},
                      // the package's: CAP_DAC_READ_SEARCH gone with the rest
                      InstallCase{"SetcapPackage", Install::SETCAP_PACKAGE, "1000 1000 1000 1000",
                                  "0000000000020004", false, "0"},
                      // nothing to give up, but still nobody to attach to it
                      InstallCase{"PlainCopy", Install::PLAIN, "1000 1000 1000 1000", NO_CAPABILITIES, false, "1"},
                      // ambient capabilities (systemd's AmbientCapabilities=), CAP_SETUID among them: gone
                      // before root is tried, so the try cannot become root
                      InstallCase{"PlainCopyWithAmbientSetuid", Install::PLAIN, "1000 1000 1000 1000",
                                  "0000000000020080", false, nullptr,
                                  {SETPRIV, "--reuid=1000", "--regid=1000", "--clear-groups",
                                   "--inh-caps=+setuid,+sys_rawio", "--ambient-caps=+setuid,+sys_rawio"}}),
    [](const auto &p) { return std::string(p.param.name); });

// setcap cap_sys_rawio+p, the effective bit forgotten: the copy holds the
// capability but not where ioperm looks, and its install was honoured, on
// no nosuid mount and without no-new-privs: it is told the +ep install.
TEST_F(ShippedStartUp, PermittedOnlyInstallIsToldTheEffectiveBit)
{
    if (const std::string why = cannot_become(USER); !why.empty())
        GTEST_SKIP() << "needs root that can become uid " << USER << ": " << why;
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's runtime takes no settings in a setcap start, and its leak checker cannot run under "
                    "ptrace";
#endif
    const std::string copy = install_copy(REAL, dir, Install::PLAIN);
    if (!set_rawio_capability(copy, false, false))
        GTEST_SKIP() << "this file system takes no file capabilities: " << std::strerror(errno);
    const Traced t = traced(copy, "", {}, QUIET_IOPORTS, {"--user", std::to_string(USER), "--refuse-grant", "EPERM"});
    EXPECT_EQ(t.run.err, "w83627hf-monitor: cannot access I/O ports 0x295-0x296: Operation not permitted; run it as "
                         "root, or install it with 'setcap cap_sys_rawio,cap_dac_read_search+ep'\n");
    EXPECT_EQ(t.run.out, read_file(EXPECTED + "no-chip.txt"));
    EXPECT_EQ(t.run.status, 1) << t.log;
    const auto at_ioperm = log_lines(t.log, "privileges at ioperm: ");
    ASSERT_EQ(at_ioperm.size(), 1U) << t.log;
    EXPECT_EQ(privilege_fields(at_ioperm[0]).at("capprm"), "0000000000020000") << "the install did not take";
}

// The harness as an ordinary user: it may not read the memory of the
// program once that has made itself undumpable, and serves its port
// accesses from the copy of its code taken before.
TEST_F(ShippedStartUp, HarnessRunByAUser)
{
    if (const std::string why = cannot_become(USER); !why.empty())
        GTEST_SKIP() << "needs root that can become uid " << USER << ": " << why;
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime is not the program's own code, and its leak checker cannot run under "
                    "ptrace";
#endif
    // copies that user can reach, wherever the build tree is
    const std::string harness = dir + "/port-harness";
    write_file(harness, read_file(HARNESS_PATH));
    ASSERT_EQ(chmod(harness.c_str(), 0755), 0);
    const std::vector<std::string> programs = both_widths();
    for (const std::string &built : programs) {
        const std::string program = install_copy(built, dir, Install::PLAIN);
        const std::string trace = dir + "/trace", log = dir + "/log";
        RunOptions options{{"--log", log, program},
                           {"W83627HF_SIM_TRACE=" + trace, UNDER_PTRACE_ASAN_OPTIONS},
                           Stdout::CAPTURED,
                           USER};
        options.own_network = true;
        write_file(dir + "/ioports", QUIET_IOPORTS);
        options.ioports = dir + "/ioports";
        const ProgramRun run = run_program(harness, options);
        SKIP_IF_LEFT_TO_THIS_MACHINES_DRIVER(run.err);
        EXPECT_EQ(run.err, "") << built;
        EXPECT_EQ(run.out, read_file(EXPECTED + "sample-report.txt")) << built;
        ASSERT_EQ(run.status, 0) << built << "\n" << read_file(log);
        EXPECT_EQ(read_file(trace), read_file(EXPECTED + "sample-trace.txt")) << built;
        const auto at_port = log_lines(read_file(log), "privileges at first port access: ");
        ASSERT_EQ(at_port.size(), 1U) << built;
        expect_given_up(at_port[0], USER, USER, false);
    }
}

struct ClaimCase {
    const char *name;
    const char *entries; // under the PCI bus
    std::string refusal; // the whole stderr; empty: no claim, the report
};
PRINT_CASE_BY_NAME(ClaimCase)

class DriverCheck : public Shipped, public ::testing::WithParamInterface<ClaimCase> {};

// The check as the shipped program runs it looks at 0x295-0x296 and
// nothing else; a claim leaves the chip untouched, with one line that
// names the claimant, written with every privilege given up.
TEST_P(DriverCheck, OnlyTheTwoPortsCount)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: /proc/ioports is replaced in a private mount namespace";
    if (!sysfs_mounted())
        GTEST_SKIP() << "/sys is no mount here (a chroot without sysfs): the program cannot be shown drivers of "
                        "its own";
    const ClaimCase &c = GetParam();
    const Traced t = traced(REAL, "", {"x"}, std::string("0000-0cf7 : PCI Bus 0000:00\n") + c.entries +
                                                 "  0cf8-0cff : PCI conf1\n");
    if (c.refusal.empty()) {
        EXPECT_EQ(t.run.err, "\n No Arguments used in x");
        EXPECT_EQ(t.run.out, read_file(EXPECTED + "sample-report.txt"));
        EXPECT_EQ(t.run.status, 0);
        return;
    }
    EXPECT_EQ(t.run.err, c.refusal);
    EXPECT_EQ(t.run.out, "");
    EXPECT_EQ(t.run.status, 1) << t.log;
    EXPECT_EQ(t.trace, "");
    EXPECT_EQ(log_lines(t.log, "privileges at first port access: "), std::vector<std::string>{}) << t.log;
    const auto at_write = log_lines(t.log, "privileges at first write: ");
    ASSERT_EQ(at_write.size(), 1U) << t.log;
    expect_given_up(at_write[0], 0, 0, true);
}

// A refused grant beside a claim: the claim's line alone, as with the
// grant; the refusal is what a user meets first once the driver is gone.
TEST_F(ShippedStartUp, GrantRefusedAndPortsClaimed)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: /proc/ioports is replaced in a private mount namespace";
    const Traced t = traced(REAL, "", {"x"}, "0000-0cf7 : PCI Bus 0000:00\n  0295-0296 : w83627hf\n",
                            {"--refuse-grant", "EPERM"});
    EXPECT_EQ(t.run.err, driver_refusal("w83627hf"));
    EXPECT_EQ(t.run.out, "");
    EXPECT_EQ(t.run.status, 1);
    EXPECT_EQ(t.trace, "");
}

// /proc/ioports as the kernel shows it to an ordinary user, every address
// zeroed: the kernel's own driver is still seen, by its name.
TEST_F(ShippedStartUp, ClaimSeenByNameWhereAddressesAreHidden)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: /proc/ioports is replaced in a private mount namespace";
    const Traced t =
        traced(REAL, "", {}, "0000-0000 : PCI Bus 0000:00\n  0000-0000 : pnp 00:08\n    0000-0000 : w83627hf\n");
    EXPECT_EQ(t.run.err, driver_refusal("w83627hf"));
    EXPECT_EQ(t.run.out, "");
    EXPECT_EQ(t.run.status, 1);
    EXPECT_EQ(t.trace, "");
}

struct ListingCase {
    const char *name;
    const char *fixture; // under tests/fixtures/ioports
    bool claimed;        // by w83627hf; else the report
};
PRINT_CASE_BY_NAME(ListingCase)

class KernelListing : public Shipped, public ::testing::WithParamInterface<ListingCase> {};

// /proc/ioports as Linux 6.1 and 7.3 show it to root and to an ordinary
// user, on a board whose firmware reserves 0x290-0x29f: the reservation,
// by either kernel's name for it, leaves the chip to the program; the
// driver nested inside it does not.
TEST_P(KernelListing, AsTheKernelShowsIt)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: /proc/ioports is replaced in a private mount namespace";
    const ListingCase &c = GetParam();
    const std::string listing = read_file(std::string(TESTS_DIR) + "/fixtures/ioports/" + c.fixture);
    ASSERT_NE(listing.compare(0, 9, "<missing "), 0) << listing;
    const Traced t = traced(REAL, "", {}, listing);
    EXPECT_EQ(t.run.err, c.claimed ? driver_refusal("w83627hf") : "");
    EXPECT_EQ(t.run.out, c.claimed ? "" : read_file(EXPECTED + "sample-report.txt"));
    EXPECT_EQ(t.run.status, c.claimed ? 1 : 0) << t.log;
    EXPECT_EQ(t.trace, c.claimed ? "" : read_file(EXPECTED + "sample-trace.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelListing,
    ::testing::Values(ListingCase{"Linux61Reserved", "linux-6.1.reserved", false},
                      ListingCase{"Linux61Driver", "linux-6.1.driver", true},
                      ListingCase{"Linux61HiddenDriver", "linux-6.1.hidden-driver", true},
                      ListingCase{"Linux73Reserved", "linux-7.3.reserved", false},
                      ListingCase{"Linux73Driver", "linux-7.3.driver", true},
                      ListingCase{"Linux73HiddenReserved", "linux-7.3.hidden-reserved", false},
                      ListingCase{"Linux73HiddenDriver", "linux-7.3.hidden-driver", true}),
    [](const auto &p) { return std::string(p.param.name); });

// Addresses hidden, a driver other than w83627hf on the chip is seen by
// the platform device it drives, named after the chip's base (656 = 0x290),
// which sysfs shows to anyone; one at another base is not.
TEST_F(ShippedStartUp, HiddenAddressesDriverSeenByItsDevice)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: /proc/ioports and /sys are replaced in a private mount namespace";
    if (!sysfs_mounted())
        GTEST_SKIP() << "/sys is no mount here (a chroot without sysfs): the program cannot be shown devices of "
                        "its own";
    const std::string listing = read_file(std::string(TESTS_DIR) + "/fixtures/ioports/linux-7.3.hidden-reserved");
    for (const char *device : {"w83627ehf.656", "w83627ehf.2576"}) {
        std::vector<std::string> paths = FAKE_DRIVERS;
        paths.emplace_back("bus/platform/drivers/w83627ehf");
        paths.emplace_back(std::string("bus/platform/devices/") + device);
        const std::string sysfs = fake_sysfs(paths);
        const std::string link = sysfs + "/bus/platform/devices/" + device + "/driver";
        ASSERT_EQ(symlink("../../../bus/platform/drivers/w83627ehf", link.c_str()), 0) << std::strerror(errno);
        const Traced t = traced(REAL, "", {}, listing, {}, {}, sysfs);
        const bool at_the_base = std::string(device) == "w83627ehf.656";
        EXPECT_EQ(t.run.err, at_the_base ? driver_refusal("w83627ehf") : "") << device;
        EXPECT_EQ(t.run.status, at_the_base ? 1 : 0) << device;
        EXPECT_EQ(t.trace, at_the_base ? "" : read_file(EXPECTED + "sample-trace.txt")) << device;
        unlink(link.c_str());
        rmdir((sysfs + "/bus/platform/devices/" + device).c_str());
    }
}

// A claim 2.5 KiB into a long /proc/ioports, behind one entry per eight
// ports below the monitor's: the whole file is looked at, not its start.
std::string claim_after_many_entries()
{
    std::string entries;
    char line[40];
    for (unsigned port = 0; port < 0x290; port += 8) {
        std::snprintf(line, sizeof line, "  %04x-%04x : legacy device %u\n", port, port + 7, port / 8);
        entries += line;
    }
    return entries + "  0295-0296 : w83627hf\n";
}
const std::string MANY_ENTRIES = claim_after_many_entries();
// The longest name looked at, and one longer, which no driver's can be.
const std::string LONG_NAME_ENTRY = "  0295-0296 : " + LONGEST_DRIVER_NAME + "\n";
const std::string TOO_LONG_NAME_ENTRY = "  0295-0296 : " + LONGEST_DRIVER_NAME + "n\n";

INSTANTIATE_TEST_SUITE_P(
    Claims, DriverCheck,
    ::testing::Values(ClaimCase{"EndsBeforeTheAddressPort", "  0290-0294 : w83627hf\n", ""},
                      ClaimCase{"StartsAfterTheDataPort", "  0297-029f : w83627hf\n", ""},
                      ClaimCase{"OnTheAddressPort", "  0295-0295 : w83627hf\n", driver_refusal("w83627hf")},
                      ClaimCase{"OnTheDataPort", "  0296-0296 : it87\n", driver_refusal("it87")},
                      ClaimCase{"SpanningBoth", "  0290-0297 : lm78\n", driver_refusal("lm78")},
                      ClaimCase{"InsideTheFirmwareReservation", "  0290-0297 : pnp 00:08\n    0295-0296 : w83627hf\n",
                                driver_refusal("w83627hf")},
                      ClaimCase{"FirmwareReservationAlone", "  0290-0297 : pnp 00:08\n", ""},
                      // Linux 7's name for it, a device of the ACPI bus that no driver has
                      ClaimCase{"AcpiReservationAlone", "  0290-029f : PNP0C02:00\n", ""},
                      ClaimCase{"InsideTheAcpiReservationTwice",
                                "  0290-029f : PNP0C02:00\n    0295-0296 : w83627hf\n      0295-0296 : w83627hf\n",
                                driver_refusal("w83627hf")},
                      // a name of no driver this kernel has
                      ClaimCase{"NoSuchDriver", "  0290-0297 : w83697hf\n", ""},
                      ClaimCase{"TooLongForADriver", TOO_LONG_NAME_ENTRY.c_str(), ""},
                      ClaimCase{"AfterManyEntries", MANY_ENTRIES.c_str(), driver_refusal("w83627hf")},
                      // no module of that name to unload
                      ClaimCase{"NoModuleName", "  0290-0297 : Super IO HWM\n",
                                "w83627hf-monitor: ports 0x295-0x296 are claimed by 'Super IO HWM' in the kernel "
                                "(/proc/ioports); the chip is left alone: unload the driver that claimed them\n"},
                      // longer than any module name: no modprobe
                      ClaimCase{"LongName", LONG_NAME_ENTRY.c_str(),
                                "w83627hf-monitor: ports 0x295-0x296 are claimed by '" + LONGEST_DRIVER_NAME +
                                    "' in the kernel (/proc/ioports); the chip is left alone: unload the driver that "
                                    "claimed them\n"}),
    [](const auto &p) { return std::string(p.param.name); });

// How the program is started for the start-up cases.
// ROOT_WITHOUT_RAWIO is root in a default container: its bounding set
// lacks CAP_SYS_RAWIO.
enum class Start : std::uint8_t { ROOT, SETUID_ROOT, SETCAP_RAWIO, PLAIN_BY_USER, ROOT_WITHOUT_RAWIO };
constexpr int STARTS = 5;

enum class Ending : std::uint8_t {
    REPORT,  // the sample board's report, status 0
    NO_CHIP, // no grant: the chip-not-found report, status 1, no port access
    STOPPED, // nothing on stdout, status 1, no port access
    NO_TURN, // as STOPPED, with every capability given up before the first write
    LEFT_ALONE, // to a kernel driver: as NO_TURN
    // left dumpable: a privileged start is undumpable already unless
    // fs.suid_dumpable says otherwise (the check stops it then)
    UNDUMPABLE_AS_THE_SYSTEM_SETS,
    NOT_THIS_START, // the start cannot be set up so (skipped)
};

struct Outcome {
    Ending end;
    std::string err;        // the program's whole stderr
    bool step_taken = true; // false: this start never makes the call injected into
};

// Fields in the order a row reads, not packed: a few rows of a test table.
struct StartUpCase { // NOLINT(clang-analyzer-optin.performance.Padding)
    const char *name;
    std::vector<std::string> options; // to the harness
    bool root_only_claim;             // /proc/ioports: mode 0400, root's, with a driver's claim
    Outcome by_start[STARTS];         // ROOT, SETUID_ROOT, SETCAP_RAWIO, PLAIN_BY_USER, ROOT_WITHOUT_RAWIO
    unsigned calls = 1;               // the calls the injection meets, in a start that makes them
    // What starts the harness, as a service manager or a container would
    // start the program: its state is the program's too.  @DIR@ is the
    // test's directory.
    std::vector<std::string> around = {};
};
PRINT_CASE_BY_NAME(StartUpCase)

const char LOCKDOWN[] = "this kernel forbids raw port access (lockdown or a security module)";
const char RUN_AS_ROOT[] = "run it as root, or install it with 'setcap cap_sys_rawio,cap_dac_read_search+ep'";
const char ROOT_WITHOUT_RAWIO[] = "root here lacks CAP_SYS_RAWIO: grant it that capability (for a container: "
                                  "SYS_RAWIO)";

Outcome refused(const std::string &error, const std::string &remedy)
{
    return {Ending::NO_CHIP, "w83627hf-monitor: cannot access I/O ports 0x295-0x296: " + error + "; " + remedy + "\n"};
}

Outcome stopped(const std::string &step, const std::string &error)
{
    return {Ending::STOPPED, "w83627hf-monitor: cannot give up privileges (" + step + "): " + error +
                                 "; stopping before any port access\n"};
}

// The driver check without its file: no readings.
Outcome ioports_unread(const std::string &error)
{
    return {Ending::NO_TURN, "w83627hf-monitor: cannot read /proc/ioports (" + error +
                                 "), so a kernel driver holding the ports cannot be seen; no readings taken\n"};
}

// No lock on /proc/ioports to be had, after the name's.
Outcome no_file_lock(const std::string &error)
{
    return {Ending::NO_TURN, "w83627hf-monitor: cannot keep other runs off the chip (a lock on /proc/ioports): " +
                                 error + "; no readings taken\n"};
}

// No turn at the chip to be had, after the drop.
Outcome no_turn(const std::string &error)
{
    return {Ending::NO_TURN, "w83627hf-monitor: cannot keep other runs off the chip (a Unix socket of the abstract "
                             "namespace): " + error + "; no readings taken\n"};
}

const Outcome REPORTED = {Ending::REPORT, ""};
const Outcome AS_THE_SYSTEM_SETS = {Ending::UNDUMPABLE_AS_THE_SYSTEM_SETS, ""};
const Outcome NOT_ASKED = {Ending::REPORT, "", false};
const Outcome NOT_THIS_START = {Ending::NOT_THIS_START, ""};

// What a starter says when this machine will not let it set up what it
// should (no private mount namespace, no seccomp filter, no ambient
// capabilities): the environment's, not the program's.
bool starter_refused(const std::string &err)
{
    for (const char *tool : {"unshare: ", "mount: ", "seccomp: ", "setpriv: "})
        if (err.rfind(tool, 0) == 0)
            return true;
    return false;
}

// Every start meets the same.
StartUpCase all(const char *name, std::vector<std::string> options, const Outcome &o, unsigned calls = 1)
{
    return {name, std::move(options), false, {o, o, o, o, o}, calls};
}

const char EPERM_TEXT[] = "Operation not permitted";

// A start that would have had the capability from its install, but for how
// it was started.
const char NO_NEW_PRIVS[] = "no_new_privs is set (NoNewPrivileges=, setpriv --no-new-privs), so its setcap or "
                            "setuid install is not honoured: start it without";
const char NOSUID[] = "its file system is mounted nosuid, so its setcap or setuid install is not honoured: install "
                      "it on one mounted without nosuid";
const char SECCOMP_FILTER[] = "a seccomp filter may refuse ioperm here (a container's policy, a service's "
                              "SystemCallFilter=): let it allow ioperm; else lockdown or a security module forbids it";
const char NAMESPACE_ROOT[] = "root of a user namespace has no CAP_SYS_RAWIO over the machine's ports: run it as the "
                              "machine's root";
const std::vector<std::string> REFUSED_EPERM = {"--refuse-grant", "EPERM"};

// Where the suite itself runs in a user namespace (unshare -r), every
// capability a start holds is that namespace's, and the kernel grants no
// port for it: a refused grant tells root so, whatever else the start
// holds or lacks, and the advice for a holder of the machine's
// CAP_SYS_RAWIO goes to none.
Outcome as_in_this_user_namespace(const Outcome &o, Start start)
{
    const std::string eperm_refusal = std::string("w83627hf-monitor: cannot access I/O ports 0x295-0x296: ") + EPERM_TEXT;
    if (!in_a_user_namespace() || o.err.rfind(eperm_refusal + "; ", 0) != 0)
        return o;
    if (start == Start::ROOT || start == Start::ROOT_WITHOUT_RAWIO || start == Start::SETUID_ROOT)
        return refused(EPERM_TEXT, NAMESPACE_ROOT);
    if (o.err == refused(EPERM_TEXT, LOCKDOWN).err || o.err == refused(EPERM_TEXT, SECCOMP_FILTER).err)
        return refused(EPERM_TEXT, RUN_AS_ROOT);
    return o;
}

// The test's directory made nosuid in a mount namespace of its own, which
// ends with the run.
const std::vector<std::string> NOSUID_DIRECTORY = {
    "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
    "mount --bind \"$0\" \"$0\" && mount -o remount,bind,nosuid \"$0\" && exec \"$@\"", "@DIR@"};

const StartUpCase START_UPS[] = {
    // A refused grant: the advice as the start's own privilege calls for it.
    {"GrantRefusedAsUnderLockdown", {"--refuse-grant", "EPERM"}, false,
     {refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, LOCKDOWN),
      refused(EPERM_TEXT, RUN_AS_ROOT), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO)}},
    // a run without the ports never asks for a turn: the lock's name, refused
    // too, goes unasked
    {"GrantRefusedAsksForNoTurn", {"--refuse-grant", "EPERM", "--fail", "bind:EACCES"}, false,
     {refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, LOCKDOWN),
      refused(EPERM_TEXT, RUN_AS_ROOT), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO)}},
    all("GrantRefusedWithEinval", {"--refuse-grant", "EINVAL"},
        refused("Invalid argument", "this kernel does not grant raw port access here")),
    // an errno given by its number
    all("GrantRefusedWithErrno22", {"--refuse-grant", "22"},
        refused("Invalid argument", "this kernel does not grant raw port access here")),
    all("KernelWithoutIoperm", {"--refuse-grant", "ENOSYS"},
        refused("Function not implemented", "this kernel has no ioperm; the program needs one built with it")),
    // Each step of the drop that fails stops the program before any port access.
    all("GroupIdsNotSet", {"--fail", "setresgid:EPERM"}, stopped("setting the group IDs to the real group", EPERM_TEXT)),
    all("UserIdsNotSet", {"--fail", "setresuid:EAGAIN"},
        stopped("setting the user IDs to the real user", "Resource temporarily unavailable")),
    all("UserIdsNotReadBack", {"--fail", "getresuid:EFAULT"}, stopped("reading back the IDs", "Bad address")),
    all("GroupIdsNotReadBack", {"--fail", "getresgid:EFAULT"}, stopped("reading back the IDs", "Bad address")),
    // setresuid answering success without doing it: only a setuid start has
    // IDs left to change
    {"UserIdsLeftAsTheyWere", {"--fail", "setresuid:0"}, false,
     {REPORTED, stopped("checking that the IDs were set", EPERM_TEXT), REPORTED, REPORTED, REPORTED}},
    {"RootRegained", {"--fail", "setuid:0"}, false,
     {NOT_ASKED, stopped("checking that root cannot be regained", EPERM_TEXT),
      stopped("checking that root cannot be regained", EPERM_TEXT),
      stopped("checking that root cannot be regained", EPERM_TEXT), NOT_ASKED}},
    all("AmbientNotCleared", {"--fail", "ambient:EPERM"}, stopped("clearing the ambient capabilities", EPERM_TEXT)),
    // a kernel before ambient capabilities or no-new-privs has none to give up
    all("KernelWithoutAmbientCapabilities", {"--fail", "ambient:EINVAL"}, REPORTED),
    all("KernelWithoutNoNewPrivs", {"--fail", "no-new-privs:EINVAL"}, REPORTED),
    // the bounding set stays where it cannot shrink; no-new-privs makes it moot
    all("BoundingSetKept", {"--fail", "capbset-drop:EPERM"}, REPORTED),
    all("CapabilitiesNotCleared", {"--fail", "capset:EPERM"}, stopped("clearing the capabilities", EPERM_TEXT)),
    // refused as a kernel before 2.6.26 refuses the 64-bit sets: no such
    // kernel runs this build's C library, and there is no second try with the
    // 32-bit sets
    all("CapabilitiesRefusedAsInvalid", {"--fail", "capset:EINVAL"},
        stopped("clearing the capabilities", "Invalid argument")),
    all("CapabilitiesNotReadBack", {"--fail", "capget:EINVAL"}, stopped("clearing the capabilities", "Invalid argument")),
    // capget answering success without reading: the sets it reads into stay
    // as cleared, and capset, which did clear them, is no part of it
    all("CapabilitiesReadBackUnread", {"--fail", "capget:0"}, REPORTED),
    all("KernelWithOnlyTheFirstCapabilitySets", {"--fail", "capset-v3:EINVAL"},
        stopped("clearing the capabilities", "Invalid argument")),
    // inheritable capabilities handed down survive a change of user: only
    // capset clears them
    // (a start without CAP_SYS_RAWIO in its bounding set cannot hand it down)
    {"InheritableLeftAsTheyWere", {"--inheritable", "20000", "--fail", "capset:0"}, false,
     {stopped("clearing the capabilities", EPERM_TEXT), stopped("clearing the capabilities", EPERM_TEXT),
      stopped("clearing the capabilities", EPERM_TEXT), stopped("clearing the capabilities", EPERM_TEXT),
      NOT_THIS_START}},
    // the upper 32 bits of the 64-bit sets count as much (32: CAP_MAC_OVERRIDE)
    {"UpperInheritableLeftAsTheyWere", {"--inheritable", "100000000", "--fail", "capset:0"}, false,
     {stopped("clearing the capabilities", EPERM_TEXT), stopped("clearing the capabilities", EPERM_TEXT),
      stopped("clearing the capabilities", EPERM_TEXT), stopped("clearing the capabilities", EPERM_TEXT),
      NOT_THIS_START}},
    // capset answering success without doing it: a setuid start lost its
    // capabilities with its IDs, and a user's start has none
    {"CapabilitiesLeftAsTheyWere", {"--fail", "capset:0"}, false,
     {stopped("clearing the capabilities", EPERM_TEXT), REPORTED, stopped("clearing the capabilities", EPERM_TEXT),
      REPORTED, stopped("clearing the capabilities", EPERM_TEXT)}},
    all("NewPrivilegesNotRefused", {"--fail", "no-new-privs:EPERM"}, stopped("refusing new privileges", EPERM_TEXT)),
    all("NotMadeUndumpable", {"--fail", "dumpable:EPERM"}, stopped("making the process undumpable", EPERM_TEXT)),
    {"LeftDumpable", {"--fail", "dumpable:0"}, false,
     {stopped("checking that the process is undumpable", EPERM_TEXT), AS_THE_SYSTEM_SETS, AS_THE_SYSTEM_SETS,
      stopped("checking that the process is undumpable", EPERM_TEXT),
      stopped("checking that the process is undumpable", EPERM_TEXT)}},
    // Refused where the install was not honoured, or under a filter: the
    // remedy names why.  A plain copy is told how to install it, and root
    // started so is root as ever.
    {"GrantRefusedUnderNoNewPrivs", REFUSED_EPERM, false,
     {refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, NO_NEW_PRIVS), refused(EPERM_TEXT, NO_NEW_PRIVS),
      refused(EPERM_TEXT, RUN_AS_ROOT), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO)},
     1, {SETPRIV, "--no-new-privs"}},
    {"GrantRefusedOnANosuidMount", REFUSED_EPERM, false,
     {refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, NOSUID), refused(EPERM_TEXT, NOSUID),
      refused(EPERM_TEXT, RUN_AS_ROOT), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO)},
     1, NOSUID_DIRECTORY},
    // without CAP_SYS_RAWIO in the bounding set a setuid copy is root
    // without the capability, as in a container; a setcap copy does not
    // start at all (the kernel refuses the exec of a file whose capabilities
    // it cannot grant in full)
    {"GrantRefusedWithoutRawioInTheBoundingSet", REFUSED_EPERM, false,
     {refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO), NOT_THIS_START,
      refused(EPERM_TEXT, RUN_AS_ROOT), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO)},
     1, {SETPRIV, "--bounding-set=-sys_rawio"}},
    {"GrantRefusedUnderASeccompFilter", REFUSED_EPERM, false,
     {refused(EPERM_TEXT, SECCOMP_FILTER), refused(EPERM_TEXT, SECCOMP_FILTER), refused(EPERM_TEXT, SECCOMP_FILTER),
      refused(EPERM_TEXT, RUN_AS_ROOT), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO)},
     1, {MISBEHAVING_PROGRAM, "allow-all-filter", "exec"}},
    // A ports file that only the start's privilege can read: read before
    // the drop by a start that may, never after it; its claim then leaves
    // the chip alone. A start that may not cannot see a driver there: no
    // readings then either.
    {"RootOnlyPortsFile", {}, true,
     {{Ending::LEFT_ALONE, driver_refusal("w83627hf")}, {Ending::LEFT_ALONE, driver_refusal("w83627hf")},
      ioports_unread("Permission denied"), ioports_unread("Permission denied"),
      {Ending::LEFT_ALONE, driver_refusal("w83627hf")}}},
    // no /proc/ioports (a chroot without /proc), or one whose read fails:
    // no readings (a granted run's open of the firmware's tables meets the
    // injection too, before the drop)
    all("NoPortsFile", {"--fail", "openat:ENOENT"}, ioports_unread("No such file or directory"), 2),
    all("PortsFileUnread", {"--fail", "read:EIO"}, ioports_unread("Input/output error")),
    // and a run without the ports says what it said, with no file to look in
    {"GrantRefusedWithoutPortsFile", {"--refuse-grant", "EPERM", "--fail", "openat:ENOENT"}, false,
     {refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, LOCKDOWN), refused(EPERM_TEXT, LOCKDOWN),
      refused(EPERM_TEXT, RUN_AS_ROOT), refused(EPERM_TEXT, ROOT_WITHOUT_RAWIO)},
     2},
    // the file's lock refused, not held by another: at once
    all("NoLockOnThePortsFile", {"--fail", "flock:ENOLCK"}, no_file_lock("No locks available")),
    // a security module that forbids the lock's socket: no readings without the turn
    all("NoSocketForTheTurn", {"--fail", "socket:EACCES"}, no_turn("Permission denied")),
    // the lock's name refused for a reason of its own, not a busy chip: at once
    all("NoNameForTheTurn", {"--fail", "bind:EACCES"}, no_turn("Permission denied")),
    // the name answered as bound without binding it: the run takes it for
    // its turn; the socket before it, on i386 the same socketcall, is made
    all("NameTakenUnbound", {"--fail", "bind:0"}, REPORTED),
};

// What the log may say of the injections a case makes: "--fail STEP:ERRNO"
// or "--refuse-grant ERRNO", the errno named as the harness knows it.
std::vector<std::string> expected_injections(const std::vector<std::string> &options)
{
    const auto named = [](const std::string &e) { return e == "22" ? std::string("EINVAL") : e; };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] == "--fail") {
            const std::string &f = options[i + 1];
            lines.push_back(f.substr(0, f.find(':')) + " fails with " + named(f.substr(f.find(':') + 1)));
        }
        if (options[i] == "--refuse-grant")
            lines.push_back("ioperm refused with " + named(options[i + 1]));
    }
    return lines;
}

const char *start_name(Start s)
{
    switch (s) {
    case Start::ROOT:
        return "Root";
    case Start::SETUID_ROOT:
        return "SetuidRootByAUser";
    case Start::SETCAP_RAWIO:
        return "SetcapRawioByAUser";
    case Start::PLAIN_BY_USER:
        return "PlainCopyByAUser";
    case Start::ROOT_WITHOUT_RAWIO:
        return "RootWithoutRawio";
    }
    return "";
}

// The i686 program too where this harness is 64-bit.
#if defined(__x86_64__)
const bool WIDTHS[] = {false, true};
#else
const bool WIDTHS[] = {false};
#endif

using StartUpParam = std::tuple<StartUpCase, Start, bool>; // the case, the start, i686

class StartUp : public Shipped, public ::testing::WithParamInterface<StartUpParam> {};

// The shipped program when the kernel refuses, a step of the drop fails,
// or /proc/ioports is root's alone.
TEST_P(StartUp, AsTheStartCallsFor)
{
    if (!is_root())
        GTEST_SKIP() << "needs root: installed copies started as uid " << USER << " and a /proc/ioports of their own";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's runtime takes no settings in a setuid or setcap start, and its leak "
                    "checker cannot run under ptrace";
#endif
    const StartUpCase &c = std::get<0>(GetParam());
    const Start start = std::get<1>(GetParam());
    Outcome o = as_in_this_user_namespace(c.by_start[static_cast<int>(start)], start);
    if (o.end == Ending::NOT_THIS_START)
        GTEST_SKIP() << "this start cannot be given what the case needs";
    if (o.end == Ending::UNDUMPABLE_AS_THE_SYSTEM_SETS)
        o = read_file("/proc/sys/fs/suid_dumpable") == "0\n"
                ? REPORTED
                : stopped("checking that the process is undumpable", EPERM_TEXT);
    std::string program = REAL;
    if (std::get<2>(GetParam())) {
        if (const std::string why = i686_missing("w83627hf-monitor"); !why.empty())
            GTEST_SKIP() << why;
        program = I686 + "/w83627hf-monitor";
    }
    std::vector<std::string> options = c.options;
    std::vector<std::string> wrapper;
    if (start == Start::ROOT_WITHOUT_RAWIO)
        wrapper = {SETPRIV, "--bounding-set=-sys_rawio", "--inh-caps=-sys_rawio"};
    for (const std::string &word : c.around)
        wrapper.push_back(word == "@DIR@" ? dir : word);
    for (const std::string &starter : {wrapper.empty() ? "" : wrapper[0], c.around.empty() ? "" : c.around[0]})
        if (!starter.empty() && access(starter.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no " << starter << " to start the harness as the case needs";
    if (start != Start::ROOT && start != Start::ROOT_WITHOUT_RAWIO) {
        if (const std::string why = cannot_become(USER); !why.empty())
            GTEST_SKIP() << "needs root that can become uid " << USER << ": an installed copy, started as that user: "
                         << why;
        const Install how = start == Start::SETUID_ROOT   ? Install::SETUID_ROOT
                            : start == Start::SETCAP_RAWIO ? Install::SETCAP_RAWIO
                                                           : Install::PLAIN;
        program = install_copy(program, dir, how);
        if (program.empty())
            GTEST_SKIP() << "this file system takes no file capabilities: " << std::strerror(errno);
        options.insert(options.end(), {"--user", std::to_string(USER)});
    }
    std::string ioports = QUIET_IOPORTS;
    if (c.root_only_claim) {
        ioports = std::string(QUIET_IOPORTS) + "    0295-0296 : w83627hf\n";
        options.insert(options.end(), {"--ioports", dir + "/root-only-ioports"});
        write_file(dir + "/root-only-ioports", ioports);
        ASSERT_EQ(chown((dir + "/root-only-ioports").c_str(), 0, 0), 0);
        ASSERT_EQ(chmod((dir + "/root-only-ioports").c_str(), 0400), 0);
    }

    const Traced t = traced(program, "", {}, ioports, options, wrapper);
    if (!c.around.empty() && starter_refused(t.run.err))
        GTEST_SKIP() << "this machine cannot start the harness so: " << t.run.err;
    EXPECT_EQ(t.run.err, o.err);
    switch (o.end) {
    case Ending::REPORT:
        EXPECT_EQ(t.run.out, read_file(EXPECTED + "sample-report.txt"));
        EXPECT_EQ(t.run.status, 0) << t.log;
        EXPECT_EQ(t.trace, read_file(EXPECTED + "sample-trace.txt"));
        break;
    case Ending::NO_CHIP:
        EXPECT_EQ(t.run.out, read_file(EXPECTED + "no-chip.txt"));
        EXPECT_EQ(t.run.status, 1) << t.log;
        break;
    case Ending::STOPPED:
        EXPECT_EQ(t.run.out, "");
        EXPECT_EQ(t.run.status, 1) << t.log;
        break;
    case Ending::NO_TURN:
    case Ending::LEFT_ALONE: {
        EXPECT_EQ(t.run.out, "");
        EXPECT_EQ(t.run.status, 1) << t.log;
        const auto at_write = log_lines(t.log, "privileges at first write: ");
        ASSERT_EQ(at_write.size(), 1U) << t.log;
        EXPECT_EQ(privilege_fields(at_write[0]).at("capeff"), NO_CAPABILITIES) << at_write[0];
        break;
    }
    case Ending::UNDUMPABLE_AS_THE_SYSTEM_SETS:
    case Ending::NOT_THIS_START:
        break;
    }
    if (o.end != Ending::REPORT) {
        EXPECT_EQ(t.trace, "");
        EXPECT_EQ(log_lines(t.log, "privileges at first port access: "), std::vector<std::string>{}) << t.log;
    }
    // the injection did happen, as asked, at the calls it names alone, and
    // the harness refused nothing
    if (!c.options.empty() && o.step_taken) {
        const auto injected = log_lines(t.log, "injected: ");
        EXPECT_EQ(injected.size(), c.calls) << t.log;
        const std::vector<std::string> expected = expected_injections(c.options);
        for (const std::string &line : injected)
            EXPECT_NE(std::find(expected.begin(), expected.end(), line), expected.end()) << line << "\n" << t.log;
    }
    for (std::size_t i = 0; i + 1 < c.options.size(); ++i)
        if (c.options[i] == "--inheritable") {
            const auto at_ioperm = log_lines(t.log, "privileges at ioperm: ");
            ASSERT_EQ(at_ioperm.size(), 1U) << t.log;
            EXPECT_EQ(privilege_fields(at_ioperm[0]).at("capinh"),
                      std::string(16 - c.options[i + 1].size(), '0') + c.options[i + 1]);
        }
    EXPECT_EQ(log_lines(t.log, "refused: "), std::vector<std::string>{}) << t.log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUp,
    ::testing::Combine(::testing::ValuesIn(START_UPS),
                       ::testing::Values(Start::ROOT, Start::SETUID_ROOT, Start::SETCAP_RAWIO, Start::PLAIN_BY_USER,
                                         Start::ROOT_WITHOUT_RAWIO),
                       ::testing::ValuesIn(WIDTHS)),
    [](const auto &p) {
        return std::string(std::get<0>(p.param).name) + "_" + start_name(std::get<1>(p.param)) +
               (std::get<2>(p.param) ? "_I686" : "");
    });
} // namespace
