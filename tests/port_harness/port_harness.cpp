// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program that drives real x86 ports -- the shipped w83627hf-monitor
// itself, unchanged -- under ptrace, with the simulated chip behind the
// ports:
//
//   port-harness [--log FILE] [--ioports FILE] [--sysfs DIR] [--network own]
//                [--acpi-tables DIR|none] [--cmdline FILE] [--user UID]
//                [--timeout SECONDS] [--refuse-grant ERRNO] [--fail STEP:ERRNO]
//                [--inheritable MASK] PROGRAM [ARG...]
//
// The program's ioperm never reaches the kernel: it is skipped at system
// call entry and answered with 0 at exit, for ioperm(0x295, 2, 1) only;
// iopl and any other ioperm are answered with EPERM.  Each in or out
// instruction then faults as it does without a grant, and the harness
// serves it from the simulated chip, sets AL or AX as the CPU would and
// steps over it.  A port outside the grant, or any other fault, reaches the
// program as the kernel would deliver it.  A program it execs is traced in
// its place; a stop signal stops it until a SIGCONT, as the kernel's
// group-stop does.
//
// The chip and the port trace come from W83627HF_SIM_STATE and
// W83627HF_SIM_TRACE, as for the simulated program.  --log writes what the
// harness saw: each ioperm and iopl, the program's privileges when it asked
// for the ports, at its first write to any file descriptor, at its first
// port access and at its exit, each refusal, and how it ended.  --ioports
// shows the program FILE as /proc/ioports, bound over it in a mount
// namespace of the program's own (root only): the program's lock on it is
// then that file's, which no run of the machine meets.  --sysfs shows it
// DIR as /sys, the same way: the kernel's drivers it is told of.  --network own
// starts it in a network namespace of its own (root only), where the chip
// lock's name is its own too.  --acpi-tables DIR shows it DIR as the
// firmware's tables (/sys/firmware/acpi/tables) and --cmdline FILE as
// /proc/cmdline, bound the same way (root only).  Without --acpi-tables,
// or with --acpi-tables none, the program is shown no tables: its open of
// /sys/firmware/acpi/tables is answered ENOENT, as on a machine without
// ACPI, so that a run by any user, anywhere, is not stopped by this
// machine's own tables (mode 0400, root's); pass /sys/firmware/acpi/tables
// itself to show the real ones.  --user starts the program as
// that user (root only), so that a setuid copy starts as it would for them.
// --refuse-grant answers ioperm(0x295, 2, 1) with that errno instead, as a
// kernel under lockdown (EPERM) or one without ioperm (ENOSYS) does; --fail
// makes every call of one step of the privilege drop fail with that errno
// at its entry (injection.h names the steps); --inheritable starts it with
// those inheritable capabilities (hex, as /proc/PID/status shows them).
//
// `port-harness --pair ...` runs two programs on one chip (pair_mode.h);
// each of them is traced by a harness of its own, started with --chip-fd
// FD, whose port accesses and system calls go over the chip link FD.
//
// Status: the program's exit status, or 128 + the signal that ended it;
// 124 when the program did what the harness refuses (iopl, another ioperm,
// a port outside the grant), whatever its own end; 125 when the harness
// could not run it.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill, sigaction and siginfo_t are POSIX's
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hw/PORTIO.h"
#include "code_snapshot.h"
#include "chip_link.h"
#include "pair_mode.h"
#include "pending_signal.h"
#include "injection.h"
#include "port_instruction.h"
#include "privilege_state.h"
#include "sim/chip_files.h"
#include "sim/sim_chip.h"
#include "sim/sim_environment.h"
#include "syscall_kind.h"
#include "tracee_registers.h"

namespace {
constexpr char NAME[] = "port-harness";
constexpr int EXIT_REFUSED = 124;
constexpr int EXIT_HARNESS = 125;
constexpr int EXIT_NOT_STARTED = 127;
// Where the kernel shows the firmware's ACPI tables.
constexpr char ACPI_TABLES[] = "/sys/firmware/acpi/tables";

// The one grant the program may have: the address and data ports.
constexpr unsigned GRANT_FROM = SIM_ADDRESS_PORT;
constexpr unsigned GRANT_COUNT = 2;
static_assert(GRANT_FROM + 1 == SIM_DATA_PORT, "the two ports are adjacent");

struct Options {
    const char *log_path = nullptr;
    int chip_fd = -1; // the chip is served over this link, not here
    const char *ioports = nullptr;
    const char *sysfs = nullptr;
    bool own_network = false;
    const char *acpi_tables = nullptr; // bound over ACPI_TABLES; none shown when null
    const char *cmdline = nullptr;
    long user = -1;
    unsigned timeout = 30;
    int refuse_grant = 0; // errno for the grant; 0 grants it
    StepFailure fail;
    unsigned long long inheritable = 0;
    char **argv = nullptr; // the program and its arguments
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: %s [--log FILE] [--ioports FILE] [--sysfs DIR] [--network own] [--acpi-tables DIR|none] "
                 "[--cmdline FILE] [--user UID] [--timeout SECONDS] [--refuse-grant ERRNO] [--fail STEP:ERRNO] "
                 "[--inheritable MASK] PROGRAM [ARG...]\n",
                 NAME);
    std::exit(EXIT_HARNESS);
}

[[noreturn]] void give_up(const std::string &why)
{
    std::fprintf(stderr, "%s: %s\n", NAME, why.c_str());
    std::exit(EXIT_HARNESS);
}

long number(const char *text, long most)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0 || v > most)
        usage();
    return v;
}

Options parse(int argc, char **argv)
{
    Options o;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            usage();
        const char *value = argv[i + 1];
        if (std::strcmp(argv[i], "--log") == 0)
            o.log_path = value;
        else if (std::strcmp(argv[i], "--chip-fd") == 0)
            o.chip_fd = static_cast<int>(number(value, 0x7fffffff));
        else if (std::strcmp(argv[i], "--ioports") == 0)
            o.ioports = value;
        else if (std::strcmp(argv[i], "--sysfs") == 0)
            o.sysfs = value;
        else if (std::strcmp(argv[i], "--network") == 0) {
            if (std::strcmp(value, "own") != 0)
                usage();
            o.own_network = true;
        } else if (std::strcmp(argv[i], "--acpi-tables") == 0)
            o.acpi_tables = std::strcmp(value, "none") == 0 ? nullptr : value;
        else if (std::strcmp(argv[i], "--cmdline") == 0)
            o.cmdline = value;
        else if (std::strcmp(argv[i], "--user") == 0)
            o.user = number(value, 0x7fffffff);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            o.timeout = static_cast<unsigned>(number(value, 3600));
        else if (std::strcmp(argv[i], "--refuse-grant") == 0) {
            if (!parse_errno(value, o.refuse_grant) || o.refuse_grant == 0)
                usage();
        } else if (std::strcmp(argv[i], "--fail") == 0) {
            if (!parse_step_failure(value, o.fail))
                usage();
        } else if (std::strcmp(argv[i], "--inheritable") == 0) {
            char *end = nullptr;
            errno = 0;
            o.inheritable = std::strtoull(value, &end, 16);
            if (errno || end == value || *end || *value == '-')
                usage();
        } else
            usage();
    }
    if (i >= argc)
        usage();
    o.argv = argv + i;
    return o;
}

std::FILE *log_file = nullptr;
int chip_link = -1;

// printf-style, with the compiler checking each format against its arguments.
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    if (!log_file)
        return;
    va_list ap;
    va_start(ap, format);
    std::vfprintf(log_file, format, ap);
    va_end(ap);
    std::fputc('\n', log_file);
}

volatile std::sig_atomic_t timed_out = 0;
volatile std::sig_atomic_t program_forked = 0;
// The clock runs from the harness's start: its own set-up may not hang it
// either.  Until there is a program to kill, the harness just ends.
void on_alarm(int)
{
    timed_out = 1;
    if (!program_forked) {
        static const char message[] = "port-harness: the set-up did not end in time\n";
        if (write(STDERR_FILENO, message, sizeof message - 1) < 0)
            _exit(EXIT_HARNESS);
        _exit(EXIT_HARNESS);
    }
}

// What the harness asks of the kernel for its program: every exec, exit
// and system call shown to it, and the program killed when it ends.
constexpr int TRACE_OPTIONS = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC;

bool is_stop_signal(int sig) { return sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

// In the child: what went wrong travels to the harness through `report`,
// which closes on a successful exec.
[[noreturn]] void child_failed(int report, const char *what)
{
    const std::string message = std::string(what) + ": " + std::strerror(errno);
    if (write(report, message.data(), message.size()) < 0)
        _exit(EXIT_NOT_STARTED);
    _exit(EXIT_NOT_STARTED);
}

void bind_over(const char *what, const char *where, int report)
{
    if (what && mount(what, where, nullptr, MS_BIND, nullptr) != 0)
        child_failed(report, (std::string("cannot bind ") + what + " over " + where).c_str());
}

// `go` brings one byte once the harness traces this child; without it the
// child never runs the program, which untraced would reach real ports.
[[noreturn]] void start_program(const Options &o, int report, int go)
{
    // Traced first, while still root: the kernel honours a setuid program's
    // bit under a tracer whose credentials, taken at the seize, may trace it.
    // And a set-up that fails ends a traced child, whose end the harness
    // waits for: an untraced one could end before the seize, which the
    // kernel then refuses, and its reason would be lost.
    char traced = 0;
    ssize_t got = 0;
    while ((got = read(go, &traced, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1)
        child_failed(report, "not traced");
    close(go);
    if (o.ioports || o.cmdline || o.acpi_tables || o.sysfs) {
        // The mounts live and die with the program's own namespace.
        if (unshare(CLONE_NEWNS) != 0)
            child_failed(report, "cannot make a mount namespace for --ioports, --sysfs, --cmdline or --acpi-tables");
        // Each bind lands on the /proc or /sys mount (or one below it):
        // that one made private, no copy of the bind reaches the parent
        // namespace.  Not /: in a chroot it is no mount point at all.
        if ((o.ioports || o.cmdline) && mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            child_failed(report, "cannot make the /proc mount private");
        if ((o.acpi_tables || o.sysfs) && mount(nullptr, "/sys", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            child_failed(report, "cannot make the /sys mount private");
        bind_over(o.ioports, "/proc/ioports", report);
        bind_over(o.cmdline, "/proc/cmdline", report);
        // The made-up /sys first: tables given as well are bound into it.
        bind_over(o.sysfs, "/sys", report);
        bind_over(o.acpi_tables, ACPI_TABLES, report);
    }
    if (o.own_network && unshare(CLONE_NEWNET) != 0)
        child_failed(report, "cannot make a network namespace for --network own");
    if (o.inheritable && !set_inheritable(o.inheritable))
        child_failed(report, "cannot set the --inheritable capabilities");
    if (o.user >= 0) {
        const auto id = static_cast<uid_t>(o.user);
        if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0)
            child_failed(report, "cannot become the --user");
    }
    execv(o.argv[0], o.argv);
    child_failed(report, (std::string("cannot run ") + o.argv[0]).c_str());
}

class Harness {
public:
    Harness(pid_t pid, const Options &o)
        : pid_(pid), refuse_grant_(o.refuse_grant), fail_(o.fail), hide_tables_(!o.acpi_tables)
    {
    }

    // Serves the program from its first exec until it ends; returns its
    // exit status or 128 + signal.
    int run()
    {
        on_exec();
        int deliver = 0;
        bool listen = false;
        for (;;) {
            // A group-stop is held as the kernel holds an untraced one: the
            // program does not run until a SIGCONT (or SIGKILL) comes.
            const bool resumed = listen ? ptrace(PTRACE_LISTEN, pid_, nullptr, nullptr) == 0
                                        : ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver) == 0;
            if (!resumed && errno != ESRCH)
                give_up(std::string(listen ? "PTRACE_LISTEN: " : "PTRACE_SYSCALL: ") + std::strerror(errno));
            const int st = wait_for_program();
            deliver = 0;
            listen = false;
            if (WIFEXITED(st)) {
                log_line("end: exit %d", WEXITSTATUS(st));
                return WEXITSTATUS(st);
            }
            if (WIFSIGNALED(st)) {
                log_line("end: signal %d", WTERMSIG(st));
                return 128 + WTERMSIG(st);
            }
            const int sig = WSTOPSIG(st);
            switch (st >> 16) {
            case 0: // a system call or a signal
                break;
            case PTRACE_EVENT_STOP: // a group-stop, or its end (SIGTRAP)
                listen = is_stop_signal(sig);
                if (listen)
                    log_line("stopped by signal %d", sig);
                continue;
            case PTRACE_EVENT_EXEC:
                on_exec();
                continue;
            case PTRACE_EVENT_EXIT:
                log_line("privileges at exit: %s", privilege_state(pid_).c_str());
                continue;
            default:
                continue;
            }
            if (sig == (SIGTRAP | 0x80))
                on_syscall();
            else if (sig != SIGSEGV || port_fault() == Fault::NOT_A_PORT_ACCESS)
                deliver = sig;
        }
    }

    int refusals() const { return refusals_; }

private:
    enum class Fault : std::uint8_t { SERVED, NOT_A_PORT_ACCESS, SIGNAL_FIRST };

    // An access asked of the chip's owner and not answered yet.
    struct Question {
        std::uint64_t ip;
        bool out;
        unsigned size;
        std::uint16_t port;
        std::uint16_t value;
        bool operator==(const Question &o) const
        {
            return ip == o.ip && out == o.out && size == o.size && port == o.port && value == o.value;
        }
    };

    void check_time()
    {
        if (!timed_out)
            return;
        int st = 0;
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, __WALL);
        give_up("the program did not end in time; killed it");
    }

    int wait_for_program()
    {
        int st = 0;
        while (waitpid(pid_, &st, __WALL) < 0) {
            if (errno != EINTR)
                give_up(std::string("waitpid: ") + std::strerror(errno));
            check_time();
        }
        return st;
    }

    // A new program in the process (the first one, or one it execs): its
    // code is another's, read afresh.  The port grant, as the kernel's,
    // stays.
    void on_exec()
    {
        code_ = CodeSnapshot{};
        char path[4096] = "?";
        const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
        const ssize_t n = readlink(exe.c_str(), path, sizeof path - 1);
        if (n > 0)
            path[n] = '\0';
        log_line("exec %s", path);
    }

    // The chip owner's answer to the access asked last; SIGNAL_FIRST when
    // the program has a signal to take meanwhile (the owner may hold it
    // for long, and a signal must not wait for the other run).
    Fault await_answer(std::uint16_t &read)
    {
        constexpr int LOOK_MS = 10;
        for (;;) {
            switch (chip_link_answer(chip_link, LOOK_MS, read)) {
            case ChipAnswer::READ:
                asked_ = false;
                return Fault::SERVED;
            case ChipAnswer::NOT_YET:
                check_time();
                if (signal_waiting(pid_))
                    return Fault::SIGNAL_FIRST;
                break;
            case ChipAnswer::GONE:
                give_up(std::string("the chip link: ") + std::strerror(errno));
            }
        }
    }

    void refuse(const char *format, ...) __attribute__((format(printf, 2, 3))) // NOLINT(cert-dcl50-cpp)
    {
        char what[256];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(what, sizeof what, format, ap);
        va_end(ap);
        ++refusals_;
        std::fprintf(stderr, "%s: refused: %s\n", NAME, what);
        log_line("refused: %s", what);
    }

    TraceeRegisters registers()
    {
        TraceeRegisters r;
        if (ptrace(PTRACE_GETREGS, pid_, nullptr, &r.raw) != 0)
            give_up(std::string("PTRACE_GETREGS: ") + std::strerror(errno));
        return r;
    }

    void set_registers(TraceeRegisters &r)
    {
        if (ptrace(PTRACE_SETREGS, pid_, nullptr, &r.raw) != 0)
            give_up(std::string("PTRACE_SETREGS: ") + std::strerror(errno));
    }

    // The call never reaches the kernel; at its exit it returns `result`.
    void skip_syscall(long result)
    {
        TraceeRegisters r = registers();
        r.skip_syscall();
        set_registers(r);
        answer_ = result;
        answer_due_ = true;
    }

    void on_syscall()
    {
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0)
            give_up(std::string("PTRACE_GET_SYSCALL_INFO (Linux 5.3 or later): ") + std::strerror(errno));
        if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (answer_due_) {
                TraceeRegisters r = registers();
                r.set_ax(static_cast<std::uint64_t>(answer_));
                set_registers(r);
                answer_due_ = false;
            }
            return;
        }
        if (chip_link >= 0 && !chip_link_notify(chip_link, info.op == PTRACE_SYSCALL_INFO_ENTRY
                                                               ? ChipMessageKind::SYSCALL_ENTRY
                                                               : ChipMessageKind::SYSCALL_EXIT,
                                                    pid_))
            give_up(std::string("the chip link: ") + std::strerror(errno));
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
            return;
        const auto *args = info.entry.args;
        if (!code_.taken() && is_set_dumpable(info.arch, info.entry.nr, args))
            code_.take(pid_);
        long injected = 0;
        const auto peek = [this](std::uint64_t at) { return peek_u32(at); };
        if ((asked_for_ports_ || !fails_only_after_the_grant(fail_)) &&
            fails_here(fail_, info.arch, info.entry.nr, args, peek, injected)) {
            log_line("injected: %s fails with %s", step_name(fail_), errno_name(fail_.error));
            skip_syscall(injected);
            return;
        }
        const SyscallKind kind = syscall_kind(info.arch, info.entry.nr);
        switch (kind) {
        case SyscallKind::IOPERM: {
            const auto from = static_cast<unsigned long long>(args[0]);
            const auto count = static_cast<unsigned long long>(args[1]);
            const auto on = static_cast<unsigned long long>(args[2]);
            asked_for_ports_ = true;
            log_line("ioperm %#llx %llu %llu", from, count, on);
            log_line("privileges at ioperm: %s", privilege_state(pid_).c_str());
            if (from == GRANT_FROM && count == GRANT_COUNT && on == 1 && refuse_grant_) {
                log_line("injected: ioperm refused with %s", errno_name(refuse_grant_));
                skip_syscall(-refuse_grant_);
            } else if (from == GRANT_FROM && count == GRANT_COUNT && on == 1) {
                granted_ = true;
                skip_syscall(0);
            } else {
                refuse("ioperm(%#llx, %llu, %llu): only ioperm(%#x, %u, 1) is granted", from, count, on,
                       GRANT_FROM, GRANT_COUNT);
                skip_syscall(-EPERM);
            }
            break;
        }
        case SyscallKind::IOPL:
            log_line("iopl %llu", static_cast<unsigned long long>(args[0]));
            refuse("iopl(%llu): the program may have its two ports, never all of them",
                   static_cast<unsigned long long>(args[0]));
            skip_syscall(-EPERM);
            break;
        case SyscallKind::WRITE:
            if (!wrote_) {
                wrote_ = true;
                log_line("privileges at first write: %s", privilege_state(pid_).c_str());
            }
            break;
        case SyscallKind::OPEN:
        case SyscallKind::OPENAT:
            if (hide_tables_ && opens_the_tables(kind == SyscallKind::OPEN ? args[0] : args[1]))
                skip_syscall(-ENOENT);
            break;
        case SyscallKind::OTHER:
            break;
        }
    }

    // True when the path at `at` in the program is the tables' directory.
    bool opens_the_tables(std::uint64_t at)
    {
        char path[sizeof ACPI_TABLES + 1] = {};
        const std::size_t n = read_code(at, reinterpret_cast<std::uint8_t *>(path), sizeof path - 1);
        path[n < sizeof path ? n : sizeof path - 1] = '\0';
        return std::strcmp(path, ACPI_TABLES) == 0 || std::strcmp(path, "/sys/firmware/acpi/tables/") == 0;
    }

    std::uint32_t peek_u32(std::uint64_t at)
    {
        std::uint8_t bytes[4] = {};
        std::uint32_t v = 0;
        if (read_code(at, bytes, sizeof bytes) == sizeof bytes)
            std::memcpy(&v, bytes, sizeof v);
        return v;
    }

    std::size_t read_code(std::uint64_t ip, std::uint8_t *code, std::size_t size)
    {
        std::size_t have = 0;
        while (have < size) {
            // A word read from its own alignment never reaches past the
            // page of the byte wanted: bytes at a mapping's very end, with
            // nothing mapped after it, are read too.
            const std::uint64_t at = ip + have, from = at & ~std::uint64_t{sizeof(long) - 1};
            errno = 0;
            // ptrace takes the tracee's address as a pointer of ours
            const long word =
                ptrace(PTRACE_PEEKTEXT, pid_, reinterpret_cast<void *>(from), nullptr); // NOLINT(performance-no-int-to-ptr)
            if (errno)
                return have ? have : code_.read(ip, code, size); // an undumpable program's code, as it was
            const auto skip = static_cast<std::size_t>(at - from);
            const std::size_t n = size - have < sizeof word - skip ? size - have : sizeof word - skip;
            std::uint8_t bytes[sizeof word];
            std::memcpy(bytes, &word, sizeof word);
            std::memcpy(code + have, bytes + skip, n);
            have += n;
        }
        return have;
    }

    // An in or out that faulted for want of a grant: served from the
    // simulated chip and stepped over.  NOT_A_PORT_ACCESS for any other
    // fault; SIGNAL_FIRST when the program goes on, to take a signal, with
    // its access not yet answered: it faults again on the same instruction.
    Fault port_fault()
    {
        siginfo_t si{};
        if (ptrace(PTRACE_GETSIGINFO, pid_, nullptr, &si) != 0 || si.si_code != SI_KERNEL)
            return Fault::NOT_A_PORT_ACCESS;
        TraceeRegisters r = registers();
        std::uint8_t code[16]{};
        const PortInstruction insn = decode_port_instruction(code, read_code(r.ip(), code, sizeof code), r.long_mode());
        if (!insn.decoded)
            return Fault::NOT_A_PORT_ACCESS;
        const unsigned port = insn.port_in_dx ? r.dx() : insn.immediate_port;
        if (!granted_ || port < GRANT_FROM || port + insn.size > GRANT_FROM + GRANT_COUNT) {
            refuse("%s of %u byte(s) at port %#x (instruction at %#llx) outside the ports granted", insn.out ? "out" : "in",
                   insn.size, port, static_cast<unsigned long long>(r.ip()));
            return Fault::NOT_A_PORT_ACCESS;
        }
        if (!touched_) {
            touched_ = true;
            log_line("privileges at first port access: %s", privilege_state(pid_).c_str());
        }
        const auto p = static_cast<std::uint16_t>(port);
        const std::uint64_t ax = r.ax();
        if (chip_link >= 0) {
            const std::uint64_t width = insn.size == 1 ? 0xff : 0xffff;
            const Question q{r.ip(), insn.out, insn.size, p, static_cast<std::uint16_t>(ax & width)};
            std::uint16_t read = 0;
            // Another access while one is out can only be a signal handler's:
            // the chip did the first, whose answer has no taker now.
            if (asked_ && !(question_ == q) && await_answer(read) == Fault::SIGNAL_FIRST)
                return Fault::SIGNAL_FIRST;
            if (!asked_) {
                if (!chip_link_ask(chip_link, q.out, q.size, q.port, q.value))
                    give_up(std::string("the chip link: ") + std::strerror(errno));
                asked_ = true;
                question_ = q;
            }
            if (await_answer(read) == Fault::SIGNAL_FIRST)
                return Fault::SIGNAL_FIRST;
            if (!insn.out)
                r.set_ax((ax & ~width) | read);
        } else if (insn.out && insn.size == 1)
            OUTP(p, static_cast<std::uint16_t>(ax & 0xff));
        else if (insn.out)
            OUTPW(p, static_cast<std::uint16_t>(ax & 0xffff));
        else if (insn.size == 1)
            r.set_ax((ax & ~std::uint64_t{0xff}) | INP(p));
        else
            r.set_ax((ax & ~std::uint64_t{0xffff}) | INPW(p));
        r.set_ip(r.ip() + insn.length);
        set_registers(r);
        return Fault::SERVED;
    }

    pid_t pid_;
    int refuse_grant_;
    StepFailure fail_;
    bool hide_tables_;
    CodeSnapshot code_;
    bool granted_ = false;
    bool asked_for_ports_ = false; // any ioperm seen
    bool wrote_ = false;
    bool touched_ = false;
    bool answer_due_ = false;
    long answer_ = 0;
    bool asked_ = false;
    Question question_{};
    int refusals_ = 0;
};
} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--pair") == 0)
        return pair_main(argc, argv, "/proc/self/exe");
    const Options o = parse(argc, argv);

    struct sigaction alarm_action {};
    alarm_action.sa_handler = on_alarm; // no SA_RESTART: waitpid must wake
    sigaction(SIGALRM, &alarm_action, nullptr);
    alarm(o.timeout);

    chip_link = o.chip_fd;
    if (chip_link >= 0 && fcntl(chip_link, F_SETFD, FD_CLOEXEC) != 0)
        give_up(std::string("--chip-fd: ") + std::strerror(errno));

    std::string error;
    if (!sim_open_environment(error))
        give_up(error);
    if (o.log_path) {
        log_file = sim_open_output(o.log_path, error);
        if (!log_file)
            give_up(error);
    }

    int report[2], go[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
        give_up(std::string("pipe: ") + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        give_up(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        close(report[0]);
        close(go[1]);
        start_program(o, report[1], go[0]);
    }
    program_forked = 1;
    close(report[1]);
    close(go[0]);
    int st = 0;
    if (ptrace(PTRACE_SEIZE, pid, nullptr, TRACE_OPTIONS) != 0) {
        const int why = errno;
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        give_up(std::string("PTRACE_SEIZE: ") + std::strerror(why));
    }
    if (write(go[1], "g", 1) != 1)
        give_up(std::string("cannot start the program: ") + std::strerror(errno));
    close(go[1]);

    // The first stop of note is the program's exec; before it, the child
    // only sets itself up, untouched, or says why it could not start.
    bool started = false, ended = false;
    for (;;) {
        pid_t got = -1;
        while ((got = waitpid(pid, &st, __WALL)) < 0 && errno == EINTR && !timed_out) {
        }
        ended = got == pid && !WIFSTOPPED(st);
        if (timed_out || got != pid || ended)
            break;
        if (st >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            started = true;
            break;
        }
        const int sig = st >> 16 ? 0 : WSTOPSIG(st);
        if (ptrace(PTRACE_CONT, pid, nullptr, sig) != 0 && errno != ESRCH)
            break;
    }
    if (!started) {
        // A child stuck before its exec keeps the report open, at its exit
        // stop too: killed and seen to its end first, or the read would
        // never end.
        if (!ended) {
            kill(pid, SIGKILL);
            for (;;) {
                const pid_t got = waitpid(pid, &st, __WALL);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got != pid || !WIFSTOPPED(st))
                    break;
                ptrace(PTRACE_CONT, pid, nullptr, 0);
            }
        }
        // Read to its end: a reason that names a long path is not cut.
        std::string why;
        char part[512];
        ssize_t n = 0;
        while ((n = read(report[0], part, sizeof part)) > 0)
            why.append(part, static_cast<std::size_t>(n));
        give_up(why.empty() ? "the program did not start" : why);
    }
    close(report[0]);

    Harness harness(pid, o);
    const int end = harness.run();
    alarm(0);

    if (!sim_close_trace(error))
        give_up(error);
    if (log_file && std::fclose(log_file) != 0)
        give_up(std::string(o.log_path ? o.log_path : "the log") + ": cannot write the log");
    return harness.refusals() ? EXIT_REFUSED : end;
}
