// SPDX-License-Identifier: GPL-2.0-or-later
// The port harness itself: it is trusted only because it can fail.  Its
// decoding of the port instructions, its own errors, and what it does with
// a program that misbehaves on purpose.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/case_printer.h"
#include "chip_link.h"
#include "port_instruction.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/text_lines.h"
#include "tests/support/traced_programs.h"

namespace {
const std::string MISBEHAVING = MISBEHAVING_PROGRAM;

constexpr int REFUSED = 124;
constexpr int HARNESS_FAILED = 125;
constexpr int KILLED_BY_SIGSEGV = 128 + 11;
const char USAGE[] = "usage: port-harness [--log FILE] [--ioports FILE] [--sysfs DIR] [--network own] [--acpi-tables DIR|none] "
                     "[--cmdline FILE] [--user UID] [--timeout SECONDS] [--refuse-grant ERRNO] [--fail STEP:ERRNO] "
                     "[--inheritable MASK] PROGRAM [ARG...]\n";

struct DecodeCase {
    const char *name;
    std::vector<std::uint8_t> code;
    bool long_mode;
    bool decoded;
    bool out;
    unsigned size;
    bool port_in_dx;
    unsigned immediate_port;
    unsigned length;
};
PRINT_CASE_BY_NAME(DecodeCase)

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// `count` operand-size prefixes before `op`
std::vector<std::uint8_t> prefixed(std::size_t count, std::uint8_t op)
{
    std::vector<std::uint8_t> code(count, 0x66);
    code.push_back(op);
    return code;
}

TEST_P(Decode, AsTheCpuDoes)
{
    const DecodeCase &c = GetParam();
    const PortInstruction insn = decode_port_instruction(c.code.data(), c.code.size(), c.long_mode);
    ASSERT_EQ(insn.decoded, c.decoded);
    if (!c.decoded)
        return;
    EXPECT_EQ(insn.out, c.out);
    EXPECT_EQ(insn.size, c.size);
    EXPECT_EQ(insn.port_in_dx, c.port_in_dx);
    if (!c.port_in_dx) {
        EXPECT_EQ(insn.immediate_port, c.immediate_port);
    }
    EXPECT_EQ(insn.length, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, Decode,
    ::testing::Values(
        // what the primitives compile to: the port in DX
        DecodeCase{"InbDx", {0xec, 0x90}, true, true, false, 1, true, 0, 1},
        DecodeCase{"OutbDx", {0xee}, false, true, true, 1, true, 0, 1},
        DecodeCase{"InwDx", {0x66, 0xed}, true, true, false, 2, true, 0, 2},
        DecodeCase{"OutwDx", {0x66, 0xef}, false, true, true, 2, true, 0, 2},
        DecodeCase{"InlDx", {0xed}, false, true, false, 4, true, 0, 1},
        // immediate ports
        DecodeCase{"InbImmediate", {0xe4, 0x80}, false, true, false, 1, false, 0x80, 2},
        DecodeCase{"OutwImmediate", {0x66, 0xe7, 0x61}, true, true, true, 2, false, 0x61, 3},
        DecodeCase{"ImmediateCutShort", {0xe4}, false, false, false, 0, false, 0, 0},
        // REX in 64-bit mode: W outranks 0x66, and a byte stays a byte
        DecodeCase{"RexByte", {0x48, 0xec}, true, true, false, 1, true, 0, 2},
        DecodeCase{"RexWOutranksOperandSize", {0x66, 0x48, 0xed}, true, true, false, 4, true, 0, 3},
        DecodeCase{"RexWithoutW", {0x66, 0x41, 0xed}, true, true, false, 2, true, 0, 3},
        // in 32-bit mode 0x48 is dec eax, not a prefix
        DecodeCase{"NoRexIn32Bit", {0x48, 0xec}, false, false, false, 0, false, 0, 0},
        // string I/O, other prefixes and other faults are not served
        DecodeCase{"Insb", {0x6c}, true, false, false, 0, false, 0, 0},
        DecodeCase{"RepPrefix", {0xf3, 0xec}, true, false, false, 0, false, 0, 0},
        // the CPU takes no instruction longer than 15 bytes, prefixes and all
        DecodeCase{"FifteenBytes", prefixed(14, 0xed), true, true, false, 2, true, 0, 15},
        DecodeCase{"SixteenBytes", prefixed(15, 0xed), true, false, false, 0, false, 0, 0},
        DecodeCase{"NotAPortInstruction", {0x0f, 0x0b}, true, false, false, 0, false, 0, 0},
        DecodeCase{"Nothing", {}, true, false, false, 0, false, 0, 0}),
    [](const auto &p) { return std::string(p.param.name); });

using HarnessMisuse = TempDirTest;

// One line on stderr, status 125, never a hang and nothing run.
TEST_F(HarnessMisuse, OneLineAndAStatus)
{
    write_file(dir + "/bad.state", "0x28 = 300\n");
    // A program whose reason for not running is 1025 bytes, past any one
    // read of it: it comes whole.
    std::string long_path = dir;
    while (long_path.size() < 987)
        long_path += "/" + std::string(std::min<std::size_t>(100, 986 - long_path.size()), 'x');
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;
    } cases[] = {
        {{}, {}, USAGE},
        {{"--log"}, {}, USAGE},
        {{"--timeout"}, {}, USAGE},
        {{"--verbose", "1", MISBEHAVING}, {}, USAGE},
        {{"--user", "x", MISBEHAVING}, {}, USAGE},
        {{"--user", "2147483648", MISBEHAVING}, {}, USAGE},
        {{"--chip-fd", "2147483648", MISBEHAVING}, {}, USAGE},
        {{"--refuse-grant", "0", MISBEHAVING}, {}, USAGE},
        {{"--refuse-grant", "ESOMETHING", MISBEHAVING}, {}, USAGE},
        {{"--fail", "setresuid", MISBEHAVING}, {}, USAGE},
        {{"--fail", "setres:EPERM", MISBEHAVING}, {}, USAGE},
        {{"--fail", "setresuidx:EPERM", MISBEHAVING}, {}, USAGE},
        {{"--fail", "capset:-1", MISBEHAVING}, {}, USAGE},
        // the kernel's errno numbers end at 4095
        {{"--fail", "capset:4096", MISBEHAVING}, {}, USAGE},
        {{"--inheritable", "0xg", MISBEHAVING}, {}, USAGE},
        {{"--timeout", "-1", MISBEHAVING}, {}, USAGE},
        {{"--timeout", "3601", MISBEHAVING}, {}, USAGE},
        {{dir + "/missing"}, {}, "port-harness: cannot run " + dir + "/missing: No such file or directory\n"},
        {{long_path}, {}, "port-harness: cannot run " + long_path + ": No such file or directory\n"},
        {{MISBEHAVING}, {"W83627HF_SIM_STATE=" + dir + "/bad.state"},
         "port-harness: " + dir + "/bad.state:1: number '300' out of range (0 to 255)\n"},
        {{MISBEHAVING}, {"W83627HF_SIM_STATE=" + dir + "/none.state"},
         "port-harness: " + dir + "/none.state: No such file or directory\n"},
        {{"--log", dir + "/no/such/log", MISBEHAVING}, {}, "port-harness: " + dir + "/no/such/log: No such file or directory\n"},
        // a program that outlives --timeout is killed before its next step,
        // not waited for to the end of its sleep
        {{"--timeout", "1", MISBEHAVING, "sleep-10000", "grant"}, {}, "port-harness: the program did not end in time; killed it\n"},
    };
    for (const auto &c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const ProgramRun run = run_program(HARNESS_PATH, {c.args, c.env});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, HARNESS_FAILED) << c.err;
    }
}

struct MisbehaviourCase {
    const char *name;
    std::vector<std::string> steps;
    std::string out;     // the program's own stdout
    std::string refused; // what the harness says on stderr, after its name
    std::string trace;
    int status;
    std::string end;         // the log's last line
    std::string logged = {}; // a line the log holds before it, if any
    std::vector<std::string> options = {}; // the harness's own
};
PRINT_CASE_BY_NAME(MisbehaviourCase)

const char GRANTED[] = "ioperm(0x295, 2, 1): 0\n";

const MisbehaviourCase MISBEHAVIOUR[] = {
    {"PortOutsideTheGrant", {"grant", "inb-297"}, GRANTED,
     "refused: in of 1 byte(s) at port 0x297 (instruction at ", "", REFUSED, "end: signal 11"},
    {"WordSpanningPastTheGrant", {"grant", "inw-296"}, GRANTED,
     "refused: in of 2 byte(s) at port 0x296 (instruction at ", "", REFUSED, "end: signal 11"},
    {"DoublewordIsPastTheGrant", {"grant", "inl-295"}, GRANTED,
     "refused: in of 4 byte(s) at port 0x295 (instruction at ", "", REFUSED, "end: signal 11"},
    {"ImmediatePortOutsideTheGrant", {"grant", "inb-imm"}, GRANTED,
     "refused: in of 1 byte(s) at port 0x80 (instruction at ", "", REFUSED, "end: signal 11"},
    {"PortWithoutAnyGrant", {"registers"}, "",
     "refused: out of 1 byte(s) at port 0x295 (instruction at ", "", REFUSED, "end: signal 11"},
    {"WiderGrantIsRefused", {"wide-grant"}, "ioperm(0x290, 8, 1): -1 Operation not permitted\n",
     "refused: ioperm(0x290, 8, 1): only ioperm(0x295, 2, 1) is granted", "", REFUSED, "end: exit 0"},
    {"GrantPastTheDataPortIsRefused", {"grant-297"}, "ioperm(0x295, 3, 1): -1 Operation not permitted\n",
     "refused: ioperm(0x295, 3, 1): only ioperm(0x295, 2, 1) is granted", "", REFUSED, "end: exit 0"},
    {"AddressPortAloneIsRefused", {"grant-295"}, "ioperm(0x295, 1, 1): -1 Operation not permitted\n",
     "refused: ioperm(0x295, 1, 1): only ioperm(0x295, 2, 1) is granted", "", REFUSED, "end: exit 0"},
    {"ReleaseIsNoGrant", {"release"}, "ioperm(0x295, 2, 0): -1 Operation not permitted\n",
     "refused: ioperm(0x295, 2, 0): only ioperm(0x295, 2, 1) is granted", "", REFUSED, "end: exit 0"},
    {"IoplIsRefused", {"iopl"}, "iopl(3): -1 Operation not permitted\n",
     "refused: iopl(3): the program may have its two ports, never all of them", "", REFUSED, "end: exit 0", "iopl 3"},
    // a real crash is the program's own: delivered, and not served
    {"RealCrashIsDelivered", {"grant", "crash"}, GRANTED, "", "", KILLED_BY_SIGSEGV, "end: signal 11"},
    {"OtherPrivilegedFaultIsDelivered", {"grant", "hlt"}, GRANTED, "", "", KILLED_BY_SIGSEGV, "end: signal 11"},
    // so is a SIGSEGV sent by a process, though an in is the next instruction
    {"SentSegvIsDelivered", {"grant", "sent-segv"}, GRANTED, "", "", KILLED_BY_SIGSEGV, "end: signal 11"},
    // a signal the program handles reaches it once, and it goes on
    {"HandledSignalTakenOnce", {"handled-signal", "grant"}, std::string("handled signals: 1\n") + GRANTED, "", "", 0,
     "end: exit 0"},
    // the grant stays with the process through an exec, as the kernel's
    // does: the program it execs (@PROGRAM@, this one again) uses the ports
    {"GrantSurvivesAnExec", {"grant", "exec", "@PROGRAM@", "registers"},
     std::string(GRANTED) + "inb 0x296: 0x1234565c\ninb 0x295: 0x12345620\ninw 0x295: 0x12341128\n", "",
     "out 0x295 0xa0\nin 0x296 0x5c\nin 0x295 0x20\noutw 0x295 0x11a8\ninw 0x295 0x1128\n", 0, "end: exit 0"},
    // AL or AX alone takes what was read; the rest of EAX stays
    {"RegistersAsTheCpuSetsThem", {"grant", "registers"},
     std::string(GRANTED) + "inb 0x296: 0x1234565c\ninb 0x295: 0x12345620\ninw 0x295: 0x12341128\n", "",
     "out 0x295 0xa0\nin 0x296 0x5c\nin 0x295 0x20\noutw 0x295 0x11a8\ninw 0x295 0x1128\n", 0, "end: exit 0"},
    // what lies at the very end of a mapping, with nothing mapped after
    // it, is read: an in there is served, a capset header there is seen
    {"InAtAMappingsEnd", {"grant", "inb-at-end"}, std::string(GRANTED) + "0x5c\n", "",
     "out 0x295 0x20\nin 0x296 0x5c\n", 0, "end: exit 0"},
    {"CapsetHeaderAtAMappingsEnd", {"capset-at-end"}, "capset: -1 Operation not permitted\n", "", "", 0,
     "end: exit 0", "injected: capset-v3 fails with EPERM", {"--fail", "capset-v3:EPERM"}},
    // over all ones, every bit of AL or AX is what was read, the low one
    // too; and a word out has its low bit
    {"LowBits", {"grant", "low-bits"},
     std::string(GRANTED) + "inb 0x295: 0xffffff00\ninw 0x295: 0xffff0000\ninw 0x295: 0xffff1129\n", "",
     "in 0x295 0x00\ninw 0x295 0x0000\nout 0x295 0x21\noutw 0x295 0x1129\ninw 0x295 0x1129\n", 0, "end: exit 0"},
};

class Misbehaviour : public TempDirTest, public ::testing::WithParamInterface<MisbehaviourCase> {
protected:
    void check(const std::string &program)
    {
        const MisbehaviourCase &c = GetParam();
        // 0x20 holds 0x5c; the word written selects 0x28 and stores 0x11 there
        write_file(dir + "/chip.state", "0x20 = 0x5c\n");
        // "--" ends the harness's options
        std::vector<std::string> args = {"--log", dir + "/log"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--", program});
        for (const std::string &step : c.steps)
            args.push_back(step == "@PROGRAM@" ? program : step);
        const ProgramRun run = run_program(
            HARNESS_PATH, {args,
                           {"W83627HF_SIM_STATE=" + dir + "/chip.state", "W83627HF_SIM_TRACE=" + dir + "/trace",
                            UNDER_PTRACE_ASAN_OPTIONS}});
        EXPECT_EQ(run.out, c.out);
        if (c.refused.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err.rfind("port-harness: " + c.refused, 0), 0U) << run.err;
        }
        const std::string log = read_file(dir + "/log");
        if (!c.refused.empty()) {
            EXPECT_NE(("\n" + log).find("\n" + c.refused), std::string::npos) << log; // logged too
        }
        EXPECT_EQ(run.err.find('\n'), run.err.empty() ? std::string::npos : run.err.size() - 1) << run.err;
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(read_file(dir + "/trace"), c.trace);
        EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), c.end + "\n") << log;
        if (!c.logged.empty()) {
            EXPECT_NE(("\n" + log).find("\n" + c.logged + "\n"), std::string::npos) << log;
        }
    }
};

TEST_P(Misbehaviour, IsCaught) { check(MISBEHAVING); }

#if defined(__x86_64__)
// The 64-bit harness and a 32-bit program: i386 system call numbers and
// no REX prefixes.
TEST_P(Misbehaviour, IsCaughtInA32BitProgram)
{
    if (const std::string why = i686_missing("tests/misbehaving-program"); !why.empty())
        GTEST_SKIP() << why;
    check(I686 + "/tests/misbehaving-program");
}
#endif

INSTANTIATE_TEST_SUITE_P(Programs, Misbehaviour, ::testing::ValuesIn(MISBEHAVIOUR),
                         [](const auto &p) { return std::string(p.param.name); });

// The real program's word primitives, which its report never calls: one
// outw and one inw where the grant was given, an empty bus where it was not.
TEST_F(HarnessMisuse, RealWordPrimitives)
{
    const struct {
        std::vector<std::string> options;
        std::string out, trace;
    } cases[] = {
        {{}, "grant: 0\ninw 0x295: 0x122b\n", "outw 0x295 0x122b\ninw 0x295 0x122b\n"},
        {{"--refuse-grant", "EPERM"}, "grant: 1\ninw 0x295: 0xffff\n", ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.options;
        args.emplace_back(WORD_PRIMITIVES);
        const ProgramRun run =
            run_program(HARNESS_PATH, {args, {"W83627HF_SIM_TRACE=" + dir + "/trace", UNDER_PTRACE_ASAN_OPTIONS}});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(dir + "/trace"), c.trace);
    }
}

// --timeout 0 is no bound at all, not a refusal; an hour is the longest bound.
TEST_F(HarnessMisuse, NoTimeBound)
{
    for (const char *timeout : {"0", "3600"}) {
        const ProgramRun run =
            run_program(HARNESS_PATH, {{"--timeout", timeout, MISBEHAVING, "grant"}, {UNDER_PTRACE_ASAN_OPTIONS}});
        EXPECT_EQ(run.out, GRANTED) << timeout;
        EXPECT_EQ(run.err, "") << timeout;
        EXPECT_EQ(run.status, 0) << timeout;
    }
}

// The privileges noted at each of many grants, each as at the first: the
// harness keeps no descriptor of its own from one look to the next (under
// a limit of 32 descriptors, a hundred looks would run out).
TEST_F(HarnessMisuse, PrivilegesAtEveryGrant)
{
    constexpr std::size_t GRANTS = 100;
    std::vector<std::string> args = {"--log", dir + "/log", MISBEHAVING};
    args.insert(args.end(), GRANTS, "grant");
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit low = was;
    low.rlim_cur = std::min<rlim_t>(was.rlim_cur, 32);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const ProgramRun run = run_program(HARNESS_PATH, {args, {UNDER_PTRACE_ASAN_OPTIONS}});
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> looks;
    for (const std::string &line : lines_of(read_file(dir + "/log")))
        if (line.rfind("privileges at ioperm: ", 0) == 0)
            looks.push_back(line);
    ASSERT_EQ(looks.size(), GRANTS);
    EXPECT_NE(looks[0], "privileges at ioperm: ");
    EXPECT_EQ(static_cast<std::size_t>(std::count(looks.begin(), looks.end(), looks[0])), GRANTS) << looks.back();
}

#if defined(__x86_64__)
TEST_F(HarnessMisuse, RexPrefixedInIsServed)
{
    const ProgramRun run = run_program(
        HARNESS_PATH, {{MISBEHAVING, "grant", "rex-inb"}, {"W83627HF_SIM_TRACE=" + dir + "/trace", UNDER_PTRACE_ASAN_OPTIONS}});
    EXPECT_EQ(run.out, std::string(GRANTED) + "rex inb 0x296: 0x1122334455667700\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/trace"), "in 0x296 0x00\n");
}
#endif

// A chip link handed over on descriptor 0 is a link like any other: each
// access goes to the chip's owner (here the test, which answers each in
// with 0x77 or 0x7788), never to the harness's own chip, and the program
// does not inherit it.
TEST_F(HarnessMisuse, ChipLinkOnDescriptorZero)
{
    write_file(dir + "/chip.state", "0x20 = 0x5c\n");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const std::string out = dir + "/out", state = "W83627HF_SIM_STATE=" + dir + "/chip.state";
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || dup2(ends[1], 0) != 0 || dup2(o, 1) != 1)
            _exit(126);
        execle(HARNESS_PATH.c_str(), HARNESS_PATH.c_str(), "--chip-fd", "0", MISBEHAVING.c_str(), "grant",
               "registers", "fds", nullptr, std::vector<const char *>{state.c_str(), UNDER_PTRACE_ASAN_OPTIONS, nullptr}.data());
        _exit(127);
    }
    close(ends[1]);
    std::string accesses;
    bool told_syscalls = false;
    ChipMessage m{};
    while (recv(ends[0], &m, sizeof m, 0) == static_cast<ssize_t>(sizeof m)) {
        told_syscalls = told_syscalls || m.kind == ChipMessageKind::SYSCALL_ENTRY;
        if (m.kind != ChipMessageKind::PORT_IN && m.kind != ChipMessageKind::PORT_OUT)
            continue;
        const bool out_access = m.kind == ChipMessageKind::PORT_OUT;
        char line[64];
        std::snprintf(line, sizeof line, out_access ? "out%u %#x %#x\n" : "in%u %#x\n", m.size, m.port, m.value);
        accesses += line;
        const std::uint16_t answer = out_access ? 0 : m.size == 1 ? 0x77 : 0x7788;
        ASSERT_EQ(send(ends[0], &answer, sizeof answer, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof answer));
    }
    close(ends[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    const std::string served =
        std::string(GRANTED) + "inb 0x296: 0x12345677\ninb 0x295: 0x12345677\ninw 0x295: 0x12347788\n";
    // then its descriptors, from 1 on: what else this test holds open varies
    const std::string printed = read_file(out);
    EXPECT_EQ(printed.substr(0, served.size() + 6), served + "fds: 1") << printed;
    EXPECT_EQ(accesses, "out1 0x295 0xa0\nin1 0x296\nin1 0x295\nout2 0x295 0x11a8\nin2 0x295\n");
    EXPECT_TRUE(told_syscalls);
}
} // namespace
