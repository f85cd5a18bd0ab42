// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's owner for two runs: each run's harness sends it every port
// access of its program over a chip link and waits for the answer; this
// side serves them one at a time in the interleaved order, and lets the
// other run go while one sleeps in a system call, so that a program
// waiting for the other one never stops both.
#include "pair_mode.h"

#include <fcntl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill is POSIX's
#include <stdio.h>  // NOLINT(modernize-deprecated-headers): fmemopen is POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): unsetenv is POSIX's
#include <sys/poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): clock_gettime is POSIX's
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chip_link.h"
#include "hw/PORTIO.h"
#include "pair_schedule.h"
#include "sim/chip_files.h"
#include "sim/portio_sim.h"
#include "sim/sim_environment.h"

namespace {
constexpr char NAME[] = "port-harness";
constexpr int EXIT_HARNESS = 125;
constexpr unsigned NO_HOLD = ~0U;

[[noreturn]] void pair_usage()
{
    std::fprintf(stderr,
                 "usage: %s --pair [--shift N | --hold N] [--timeout SECONDS] DIR1 [OPTION...] PROGRAM [ARG...] "
                 "--and DIR2 [OPTION...] PROGRAM [ARG...]\n",
                 NAME);
    std::exit(EXIT_HARNESS);
}

[[noreturn]] void pair_give_up(const std::string &why)
{
    std::fprintf(stderr, "%s: %s\n", NAME, why.c_str());
    std::exit(EXIT_HARNESS);
}

unsigned count(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0 || v > 1000000)
        pair_usage();
    return static_cast<unsigned>(v);
}

// The kernel's "S": waiting for something, in a system call.
bool asleep(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return false;
    char stat[512] = {};
    const std::size_t n = std::fread(stat, 1, sizeof stat - 1, f);
    std::fclose(f);
    stat[n] = '\0';
    // "pid (comm) S ...": the name may hold anything but the last ')'
    const char *end = std::strrchr(stat, ')');
    return end && end[1] == ' ' && end[2] == 'S';
}

long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void write_text(const std::string &path, const std::string &text)
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0)
        pair_give_up(path + ": cannot write it");
}

struct Run {
    int number = 0;
    std::string dir;
    std::vector<char *> args; // the run's harness options, program and arguments
    pid_t harness = -1;
    int link = -1;
    RunState state = RunState::NOT_STARTED;
    bool in_syscall = false; // while RUNNING
    pid_t program = -1;
    ChipMessage pending{};
    unsigned served = 0;
    long long started_ms = 0;
    std::FILE *trace = nullptr;
};

class Pair {
public:
    Pair(const char *self, unsigned shift, unsigned hold, unsigned timeout)
        : self_(self), shift_(shift), hold_(hold), deadline_ms_(now_ms() + 1000LL * timeout)
    {
    }

    Run runs[2];

    void open_chip_trace(const char *path)
    {
        std::string error;
        if (path)
            chip_trace_ = sim_open_output(path, error);
        if (path && !chip_trace_)
            pair_give_up(error);
        // Each access's line lands here first, then in both traces.
        line_ = fmemopen(line_text_, sizeof line_text_, "w");
        if (!line_)
            pair_give_up(std::string("fmemopen: ") + std::strerror(errno));
        sim_set_trace(line_);
    }

    void run()
    {
        start(runs[0]);
        if (hold_ == NO_HOLD)
            start(runs[1]);
        while (runs[0].state != RunState::DONE || runs[1].state != RunState::DONE) {
            bool working = false; // in a system call that may sleep yet
            const RunState first = seen(runs[0], working), second = seen(runs[1], working);
            const int next = next_to_serve(first, second, runs[0].served, runs[1].served, shift_);
            if (next)
                serve(runs[next - 1]);
            else
                wait_for_news(working ? 1 : -1);
        }
        if (chip_trace_ && std::fclose(chip_trace_) != 0)
            pair_give_up("cannot write the chip's trace");
    }

private:
    static RunState seen(const Run &r, bool &working)
    {
        if (r.state != RunState::RUNNING || !r.in_syscall)
            return r.state;
        if (asleep(r.program))
            return RunState::ASLEEP;
        working = true;
        return RunState::RUNNING;
    }

    void start(Run &r)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            pair_give_up(std::string("socketpair: ") + std::strerror(errno));
        const std::string out = r.dir + "/stdout", err = r.dir + "/stderr", trace = r.dir + "/trace";
        std::string error;
        r.trace = sim_open_output(trace.c_str(), error);
        if (!r.trace)
            pair_give_up(error);
        const std::string fd = std::to_string(ends[1]);
        std::vector<char *> argv = {const_cast<char *>(NAME), const_cast<char *>("--chip-fd"),
                                    const_cast<char *>(fd.c_str())};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        r.started_ms = now_ms();
        r.harness = fork();
        if (r.harness < 0)
            pair_give_up(std::string("fork: ") + std::strerror(errno));
        if (r.harness == 0) {
            // Closed on exec: the run's harness and program hold them as 1 and 2 alone.
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || fcntl(ends[1], F_SETFD, 0) != 0)
                _exit(EXIT_HARNESS);
            execv(self_, argv.data());
            _exit(EXIT_HARNESS);
        }
        close(ends[1]);
        r.link = ends[0];
        r.state = RunState::RUNNING;
    }

    void serve(Run &r)
    {
        const ChipMessage &m = r.pending;
        std::fseek(line_, 0, SEEK_SET);
        std::uint16_t read = 0;
        if (m.kind == ChipMessageKind::PORT_OUT && m.size == 1)
            OUTP(m.port, m.value);
        else if (m.kind == ChipMessageKind::PORT_OUT)
            OUTPW(m.port, m.value);
        else if (m.size == 1)
            read = INP(m.port);
        else
            read = INPW(m.port);
        std::fflush(line_);
        const std::string line(line_text_, static_cast<std::size_t>(std::ftell(line_)));
        std::fputs(line.c_str(), r.trace);
        if (chip_trace_)
            std::fprintf(chip_trace_, "%d %s", r.number, line.c_str());
        ++r.served;
        r.state = RunState::RUNNING;
        // A run whose harness is gone hears nothing; its end comes as news.
        send(r.link, &read, sizeof read, MSG_NOSIGNAL);
    }

    // Up to `most_ms` (-1: until something happens).
    void wait_for_news(int most_ms)
    {
        pollfd fds[2];
        nfds_t n = 0;
        int which[2] = {};
        for (int k = 0; k < 2; ++k) {
            if (runs[k].link >= 0) {
                fds[n] = {runs[k].link, POLLIN, 0};
                which[n++] = k;
            }
        }
        const long long left = deadline_ms_ - now_ms();
        if (n == 0 || left <= 0)
            time_out();
        const int ready = poll(fds, n, most_ms >= 0 && most_ms < left ? most_ms : static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            pair_give_up(std::string("poll: ") + std::strerror(errno));
        for (nfds_t i = 0; ready > 0 && i < n; ++i)
            if (fds[i].revents)
                hear(runs[which[i]]);
    }

    void hear(Run &r)
    {
        ChipMessage m{};
        const ssize_t got = recv(r.link, &m, sizeof m, 0);
        if (got < 0 && errno == EINTR)
            return;
        if (got != static_cast<ssize_t>(sizeof m)) {
            ended(r);
            return;
        }
        switch (m.kind) {
        case ChipMessageKind::SYSCALL_ENTRY:
            r.in_syscall = true;
            r.program = m.pid;
            break;
        case ChipMessageKind::SYSCALL_EXIT:
            r.in_syscall = false;
            break;
        case ChipMessageKind::PORT_IN:
        case ChipMessageKind::PORT_OUT:
            r.pending = m;
            r.in_syscall = false;
            r.state = RunState::AT_PORT;
            if (r.number == 1 && r.served == hold_) {
                r.state = RunState::HELD;
                if (runs[1].state == RunState::NOT_STARTED)
                    start(runs[1]);
            }
            break;
        }
    }

    // The link closes when the run's harness ends.
    void ended(Run &r)
    {
        close(r.link);
        r.link = -1;
        int st = 0;
        while (waitpid(r.harness, &st, 0) < 0)
            if (errno != EINTR)
                pair_give_up(std::string("waitpid: ") + std::strerror(errno));
        const long long elapsed = now_ms() - r.started_ms;
        const int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.state = RunState::DONE;
        const bool failed = std::ferror(r.trace) != 0;
        if (std::fclose(r.trace) != 0 || failed)
            pair_give_up(r.dir + "/trace: cannot write it");
        write_text(r.dir + "/status", std::to_string(status) + "\n");
        write_text(r.dir + "/elapsed", std::to_string(elapsed) + "\n");
        if (r.number == 2 && runs[0].state == RunState::HELD)
            runs[0].state = RunState::AT_PORT;
        if (r.number == 1 && runs[1].state == RunState::NOT_STARTED)
            start(runs[1]);
    }

    [[noreturn]] void time_out()
    {
        for (const Run &r : runs)
            if (r.harness > 0 && r.state != RunState::DONE)
                kill(r.harness, SIGKILL); // its program dies with it
        pair_give_up("the programs did not end in time; killed them");
    }

    const char *self_;
    unsigned shift_;
    unsigned hold_;
    long long deadline_ms_;
    std::FILE *chip_trace_ = nullptr;
    std::FILE *line_ = nullptr;
    char line_text_[64] = {};
};
} // namespace

int pair_main(int argc, char **argv, const char *self)
{
    unsigned shift = 0, hold = NO_HOLD, timeout = 60;
    int i = 2; // after "--pair"
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--shift") == 0)
            shift = count(argv[i + 1]);
        else if (std::strcmp(argv[i], "--hold") == 0)
            hold = count(argv[i + 1]);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            timeout = count(argv[i + 1]);
        else
            pair_usage();
    }
    Pair pair(self, shift, hold, timeout);
    for (int n = 0; n < 2; ++n) {
        Run &r = pair.runs[n];
        r.number = n + 1;
        if (i >= argc)
            pair_usage();
        r.dir = argv[i++];
        for (; i < argc && (n != 0 || std::strcmp(argv[i], "--and") != 0); ++i)
            r.args.push_back(argv[i]);
        if (r.args.empty())
            pair_usage();
        if (n == 0 && i++ >= argc)
            pair_usage();
    }

    // The chip is this process's; the runs' harnesses load none.
    const char *trace = std::getenv("W83627HF_SIM_TRACE");
    const std::string chip_trace = trace && *trace ? trace : "";
    unsetenv("W83627HF_SIM_TRACE");
    std::string error;
    if (!sim_open_environment(error))
        pair_give_up(error);
    unsetenv("W83627HF_SIM_STATE");
    pair.open_chip_trace(chip_trace.empty() ? nullptr : chip_trace.c_str());

    // Names in the abstract socket namespace (where programs may meet to
    // take turns) are per network namespace: a pair of its own keeps a
    // held run from holding up anyone else's.  Others cannot make one.
    if (geteuid() == 0 && unshare(CLONE_NEWNET) != 0)
        pair_give_up(std::string("cannot make a network namespace: ") + std::strerror(errno));

    pair.run();
    return 0;
}
