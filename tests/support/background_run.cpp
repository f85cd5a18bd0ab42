// SPDX-License-Identifier: GPL-2.0-or-later
#include "background_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill is POSIX's
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here when it comes first
#include <sys/poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): clock_gettime and nanosleep are POSIX's
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {
// Starts a program with fork and execve, talks to it over two pipes and reads /proc to find a
// process's children and state. The constructor keeps the write end of the program's stdin and the
// read end of its stdout, which send and read_out use until the destructor closes them. wait reaps
// the process and sets waited_, which tells the destructor that nothing is left to kill. Time
// limits are deadlines on the monotonic clock, so setting the wall clock does not move them.
long long now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The fields of /proc/PID/stat after "pid (comm)"; empty when it is gone.
std::vector<std::string> stat_fields(pid_t pid)
{
    std::FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return {};
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string stat(buf, n);
    const std::size_t close = stat.rfind(')'); // the name may hold anything but the last ')'
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    // For "42 (a) b) S 7 ..." the scan starts after the second ')', so fields[0] is "S" and
    // fields[1] the parent, 7.
    std::size_t i = close + 1;
    while (i < stat.size()) {
        while (i < stat.size() && stat[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < stat.size() && stat[i] != ' ' && stat[i] != '\n')
            ++i;
        if (i > start)
            fields.push_back(stat.substr(start, i - start));
        if (i < stat.size() && stat[i] == '\n')
            break;
    }
    return fields;
}
} // namespace

BackgroundRun::BackgroundRun(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                             const std::string &err_path)
{
    // Copies, because execve wants writable strings. They are built before fork and neither vector
    // changes afterwards, so the pointers in a and e stay good.
    std::vector<std::string> args = argv, vars = env;
    std::vector<char *> a, e;
    // cppcheck-suppress constVariableReference ; execve takes char *, which data() of a non-const string gives
    for (std::string &s : args)
        a.push_back(s.data());
    a.push_back(nullptr);
    // cppcheck-suppress constVariableReference ; as above
    for (std::string &s : vars)
        e.push_back(s.data());
    e.push_back(nullptr);
    int in[2], out[2];
    // O_CLOEXEC drops the four pipe ends at execve, while the dup2 copies on 0 and 1 stay open.
    // Otherwise the program would hold the write end of its own stdin and never see its end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (err < 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0)
            _exit(125);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    // With the parent's copy of the write end closed, read_out sees end of file once the last
    // process holding it is gone.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

BackgroundRun::~BackgroundRun()
{
    if (!waited_)
        wait(0);
    close(in_);
    close(out_);
}

void BackgroundRun::send(const std::string &text)
{
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the run's stdin");
}

std::string BackgroundRun::read_out(int ms, const std::string &until)
{
    std::string got;
    const long long end = now_ms() + ms;
    for (long long left = ms; left > 0; left = end - now_ms()) {
        // The whole text so far is searched, so an `until` split over two reads is still found;
        // whatever came after it in the same read is returned too.
        if (!until.empty() && got.find(until) != std::string::npos)
            break;
        pollfd p{out_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

int BackgroundRun::wait(int ms)
{
    int st = 0;
    const long long end = now_ms() + ms;
    pid_t done = 0;
    // waitpid comes before the clock check, so even wait(0) collects a run that has already ended.
    while ((done = waitpid(pid_, &st, WNOHANG)) == 0 && now_ms() < end) {
        const timespec pause{0, 10000000L}; // 10 ms
        nanosleep(&pause, nullptr);
    }
    waited_ = true;
    if (done != pid_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<std::pair<unsigned long long, pid_t>> found; // start time, pid
    DIR *proc = opendir("/proc");
    if (!proc)
        return {};
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long child = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end)
            continue;
        // after ")": state, ppid, ... and the start time, field 22 of the whole line
        const std::vector<std::string> f = stat_fields(static_cast<pid_t>(child));
        // stat_fields starts at field 3, so the parent (field 4) is f[1] and field 22 is f[19].
        // The size test also passes over a process that ended since readdir named it.
        if (f.size() > 19 && std::strtol(f[1].c_str(), nullptr, 10) == pid)
            found.emplace_back(std::strtoull(f[19].c_str(), nullptr, 10), static_cast<pid_t>(child));
    }
    closedir(proc);
    // Pids wrap around, so the start time decides the order; the pid only breaks ties.
    std::sort(found.begin(), found.end());
    std::vector<pid_t> pids;
    pids.reserve(found.size());
    for (const auto &f : found)
        pids.push_back(f.second);
    return pids;
}

char process_state(pid_t pid)
{
    const std::vector<std::string> f = stat_fields(pid);
    return f.empty() || f[0].empty() ? '?' : f[0][0];
}

bool within(int ms, const std::function<bool()> &done)
{
    const long long end = now_ms() + ms;
    // The condition is tested before the clock, so it runs at least once, even with ms at 0.
    while (!done()) {
        if (now_ms() >= end)
            return false;
        const timespec pause{0, 5000000L}; // 5 ms
        nanosleep(&pause, nullptr);
    }
    return true;
}
