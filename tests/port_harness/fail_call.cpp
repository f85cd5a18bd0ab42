// SPDX-License-Identifier: GPL-2.0-or-later
// Makes one C library call of the port harness fail, for the tests of the
// harness's own error paths (LD_PRELOAD; the programs it traces are left
// alone).  Every other call goes through unchanged.
//
//   W83627HF_FAIL_CALL=SPEC[,SPEC...]   SPEC: [ROLE/]CALL[.WHICH]:NTH:ERRNO
//   W83627HF_FAIL_NOTE=FILE   "fired: SPEC" is added to it when a SPEC first fires
//
// ROLE: pair (a harness started with --pair), run (one started with
// --chip-fd, a pair's run) or single (any other); without one, every
// harness.  A process forked by the harness has its role and its counts
// until it execs.  CALL: socketpair, pipe2, write (the harness's own calls,
// not stdio's), poll, recv, send, waitpid, fork, dup2, fcntl, unshare,
// setgroups, ptrace, execv, fopen, fmemopen, mount, readlink, kill, alarm,
// capset (made through syscall()).  WHICH narrows the calls counted: a
// ptrace request (ptrace.PTRACE_SEIZE), an fcntl command (fcntl.F_SETFD),
// the end of an fopen, readlink or mount path (fopen./status,
// readlink./exe, mount./proc), alarm's seconds (alarm.30), or for send and
// recv "port": a chip link message that carries a port access.
// NTH: the NTH such call fails (from 1), or "*" for each of them.  ERRNO:
// the call returns -1 with it; "~ERRNO" lets the call go through and then
// leaves errno so, as a successful call may; "hang" holds the call until a
// signal's handler returns, and then it fails with EINTR (a call that never
// ends, to the harness's own clock); "killed" ends the process there with
// SIGKILL, as a harness killed at that point ends.  "ERRNO+SIGNAL" (SIGSTOP,
// SIGKILL or SIGTERM) has the calling process send itself SIGNAL first: a
// stop, or an end, at that very point.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill is POSIX's
#include <sys/poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h> // NOLINT(misc-include-cleaner): MSG_PEEK and MSG_DONTWAIT, which it takes from bits/
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
struct Spec {
    long nth = 0; // 0: every call
    long seen = 0;
    int error = 0;
    bool after = false; // the call goes through, errno is set after it
    bool hang = false;  // the call waits for a signal first
    int signal = 0;     // sent to the calling process before anything else
    bool killed = false; // the process ends at the call
    bool noted = false;
    char text[128] = {};
    char call[32] = {};
    char which[64] = {};
};
constexpr int MOST_SPECS = 4;
Spec specs[MOST_SPECS];
int spec_count = 0;

struct Named {
    const char *name;
    long value;
};
const Named ERRNOS[] = {{"EINTR", EINTR},   {"EPERM", EPERM},   {"EBADF", EBADF},   {"EMFILE", EMFILE},
                        {"ECHILD", ECHILD}, {"EINVAL", EINVAL}, {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN},
                        {"EPIPE", EPIPE},   {"EACCES", EACCES}, {"ENOBUFS", ENOBUFS},
                        {"ECONNRESET", ECONNRESET}, {"ESRCH", ESRCH}};
const Named SIGNALS[] = {{"SIGSTOP", SIGSTOP}, {"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}};
const Named PTRACE_REQUESTS[] = {{"PTRACE_SEIZE", PTRACE_SEIZE},     {"PTRACE_SYSCALL", PTRACE_SYSCALL},
                                 {"PTRACE_CONT", PTRACE_CONT},       {"PTRACE_LISTEN", PTRACE_LISTEN},
                                 {"PTRACE_GETREGS", PTRACE_GETREGS}, {"PTRACE_SETREGS", PTRACE_SETREGS},
                                 {"PTRACE_GET_SYSCALL_INFO", PTRACE_GET_SYSCALL_INFO}};
const Named FCNTL_COMMANDS[] = {{"F_SETFD", F_SETFD}, {"F_GETFD", F_GETFD}, {"F_SETFL", F_SETFL},
                                {"F_GETFL", F_GETFL}};

bool lookup(const Named *table, std::size_t n, const char *name, long &value)
{
    for (std::size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i].name, name) == 0) {
            value = table[i].value;
            return true;
        }
    return false;
}

// False when `from` (its first `n` bytes) does not fit.
template <std::size_t N> bool copy_to(char (&to)[N], const char *from, std::size_t n)
{
    if (n >= N)
        return false;
    std::memcpy(to, from, n);
    to[n] = '\0';
    return true;
}

template <std::size_t N> bool copy_to(char (&to)[N], const char *from) { return copy_to(to, from, std::strlen(from)); }

[[noreturn]] void bad_spec(const char *text)
{
    std::fprintf(stderr, "fail_call: bad W83627HF_FAIL_CALL: %s\n", text);
    _exit(125);
}

const char *role_of(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--pair") == 0)
        return "pair";
    if (argc > 1 && std::strcmp(argv[1], "--chip-fd") == 0)
        return "run";
    return "single";
}

// The harness only, whatever else inherits the preload.
bool is_harness(int argc, char **argv)
{
    if (argc < 1 || !argv[0])
        return false;
    const char *base = std::strrchr(argv[0], '/');
    return std::strcmp(base ? base + 1 : argv[0], "port-harness") == 0;
}

// One SPEC, taken when it is for this process.
void parse(const char *text, std::size_t length, int argc, char **argv)
{
    Spec s;
    char copy[sizeof s.text];
    if (!copy_to(s.text, text, length) || !copy_to(copy, text, length))
        bad_spec(text);
    char *call = copy;
    for (const char *role : {"pair/", "run/", "single/"}) {
        const std::size_t n = std::strlen(role);
        if (std::strncmp(copy, role, n) == 0) {
            if (std::strncmp(role, role_of(argc, argv), n - 1) != 0)
                return;
            call = copy + n;
        }
    }
    char *nth = std::strchr(call, ':');
    char *error = nth ? std::strchr(nth + 1, ':') : nullptr;
    if (!nth || !error)
        bad_spec(text);
    *nth++ = '\0';
    *error++ = '\0';
    if (char *dot = std::strchr(call, '.')) {
        *dot = '\0';
        if (!copy_to(s.which, dot + 1))
            bad_spec(text);
    }
    if (!copy_to(s.call, call))
        bad_spec(text);
    if (std::strcmp(nth, "*") != 0) {
        char *end = nullptr;
        s.nth = std::strtol(nth, &end, 10);
        if (*end || s.nth < 1)
            bad_spec(text);
    }
    s.after = *error == '~';
    if (char *plus = std::strchr(error, '+')) {
        *plus = '\0';
        long sig = 0;
        if (!lookup(SIGNALS, sizeof SIGNALS / sizeof *SIGNALS, plus + 1, sig))
            bad_spec(text);
        s.signal = static_cast<int>(sig);
    }
    s.hang = std::strcmp(error, "hang") == 0;
    s.killed = std::strcmp(error, "killed") == 0;
    long e = EINTR;
    if (!s.hang && !s.killed && !lookup(ERRNOS, sizeof ERRNOS / sizeof *ERRNOS, error + (s.after ? 1 : 0), e))
        bad_spec(text);
    s.error = static_cast<int>(e);
    if (spec_count == MOST_SPECS)
        bad_spec(text);
    specs[spec_count++] = s;
}

// glibc hands an ELF constructor the program's arguments.
__attribute__((constructor)) void start(int argc, char **argv, char **)
{
    const char *text = std::getenv("W83627HF_FAIL_CALL");
    if (!text || !is_harness(argc, argv))
        return;
    while (*text) {
        const std::size_t n = std::strcspn(text, ",");
        parse(text, n, argc, argv);
        text += n + (text[n] == ',' ? 1 : 0);
    }
}

void note(Spec &s)
{
    if (s.noted)
        return;
    s.noted = true;
    const char *path = std::getenv("W83627HF_FAIL_NOTE");
    if (!path || !*path)
        return;
    char line[sizeof s.text + 16];
    const int n = std::snprintf(line, sizeof line, "fired: %s\n", s.text);
    // Raw calls: this must not count or fail itself.
    const int fd =
        static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd >= 0) {
        if (syscall(SYS_write, fd, line, static_cast<std::size_t>(n)) < 0) {
            // nothing to do: the test sees no note
        }
        syscall(SYS_close, fd);
    }
}

// The SPEC that makes this call of `call` fail, or nullptr; `counted(s)`
// tells whether it is one of the calls that SPEC counts.
template <typename Counted> const Spec *firing(const char *call, Counted counted)
{
    // Bounded by the array itself, which the compiler can see (an index
    // bounded by spec_count alone may run past it, as far as it knows).
    for (Spec &s : specs) {
        if (&s == specs + spec_count)
            break;
        if (std::strcmp(s.call, call) != 0 || !counted(s))
            continue;
        ++s.seen;
        if (s.nth && s.seen != s.nth)
            continue;
        note(s);
        if (s.signal)
            syscall(SYS_kill, getpid(), s.signal);
        return &s;
    }
    return nullptr;
}

const Spec *firing(const char *call)
{
    return firing(call, [](const Spec &) { return true; });
}

bool which_is(const Spec &s, const char *name) { return !s.which[0] || std::strcmp(s.which, name) == 0; }

bool which_is(const Spec &s, const Named *table, std::size_t n, long value)
{
    long wanted = 0;
    return !s.which[0] || (lookup(table, n, s.which, wanted) && wanted == value);
}

bool path_ends(const Spec &s, const char *path)
{
    const std::size_t n = std::strlen(path), w = std::strlen(s.which);
    return n >= w && std::strcmp(path + n - w, s.which) == 0;
}

// A chip link message's first byte is its kind: 'i' or 'o' for a port access.
bool port_message(const void *bytes, ssize_t n)
{
    const char kind = n > 0 ? *static_cast<const char *>(bytes) : '\0';
    return kind == 'i' || kind == 'o';
}

template <typename F> F next(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "fail_call: no %s after this library\n", name);
        _exit(125);
    }
    return reinterpret_cast<F>(f); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// The failed call's result; or, for "~ERRNO", the real one with errno set after it.
template <typename R, typename Call> R fail_or(const Spec *fail, Call real)
{
    if (fail && fail->hang)
        pause();
    if (fail && fail->killed)
        syscall(SYS_kill, getpid(), SIGKILL);
    if (fail && !fail->after) {
        errno = fail->error;
        return static_cast<R>(-1);
    }
    const R r = real();
    if (fail)
        errno = fail->error;
    return r;
}
} // namespace

namespace {
int fcntl_through(int (*real)(int, int, ...), int fd, int command, void *arg)
{
    const Spec *fail = firing("fcntl", [&](const Spec &s) {
        return which_is(s, FCNTL_COMMANDS, sizeof FCNTL_COMMANDS / sizeof *FCNTL_COMMANDS, command);
    });
    return fail_or<int>(fail, [&] { return real(fd, command, arg); });
}

std::FILE *fopen_through(std::FILE *(*real)(const char *, const char *), const char *path, const char *mode)
{
    const Spec *fail = firing("fopen", [&](const Spec &s) { return path_ends(s, path); });
    if (fail && !fail->after) {
        errno = fail->error;
        return nullptr;
    }
    std::FILE *f = real(path, mode);
    if (fail)
        errno = fail->error;
    return f;
}
} // namespace

// Each named apart from the C library's own declaration, and exported
// under the call's name.
extern "C" {
int fail_socketpair(int domain, int type, int protocol, int fds[2]) __asm__("socketpair");
int fail_socketpair(int domain, int type, int protocol, int fds[2])
{
    static const auto real = next<int (*)(int, int, int, int *)>("socketpair");
    return fail_or<int>(firing("socketpair"), [&] { return real(domain, type, protocol, fds); });
}

int fail_pipe2(int fds[2], int flags) __asm__("pipe2");
int fail_pipe2(int fds[2], int flags)
{
    static const auto real = next<int (*)(int *, int)>("pipe2");
    return fail_or<int>(firing("pipe2"), [&] { return real(fds, flags); });
}

ssize_t fail_write(int fd, const void *buf, std::size_t n) __asm__("write");
ssize_t fail_write(int fd, const void *buf, std::size_t n)
{
    static const auto real = next<ssize_t (*)(int, const void *, std::size_t)>("write");
    return fail_or<ssize_t>(firing("write"), [&] { return real(fd, buf, n); });
}

int fail_poll(pollfd *fds, nfds_t n, int timeout) __asm__("poll");
int fail_poll(pollfd *fds, nfds_t n, int timeout)
{
    static const auto real = next<int (*)(pollfd *, nfds_t, int)>("poll");
    return fail_or<int>(firing("poll"), [&] { return real(fds, n, timeout); });
}

ssize_t fail_recv(int fd, void *buf, std::size_t len, int flags) __asm__("recv");
ssize_t fail_recv(int fd, void *buf, std::size_t len, int flags)
{
    static const auto real = next<ssize_t (*)(int, void *, std::size_t, int)>("recv");
    const Spec *fail = firing("recv", [&](const Spec &s) {
        if (!which_is(s, "port"))
            return false;
        if (!s.which[0])
            return true;
        // What would come, left where it is.
        char kind = 0;
        return port_message(&kind, real(fd, &kind, 1, MSG_PEEK | MSG_DONTWAIT));
    });
    return fail_or<ssize_t>(fail, [&] { return real(fd, buf, len, flags); });
}

ssize_t fail_send(int fd, const void *buf, std::size_t len, int flags) __asm__("send");
ssize_t fail_send(int fd, const void *buf, std::size_t len, int flags)
{
    static const auto real = next<ssize_t (*)(int, const void *, std::size_t, int)>("send");
    const Spec *fail = firing("send", [&](const Spec &s) {
        return !s.which[0] || (which_is(s, "port") && port_message(buf, static_cast<ssize_t>(len)));
    });
    return fail_or<ssize_t>(fail, [&] { return real(fd, buf, len, flags); });
}

pid_t fail_waitpid(pid_t pid, int *status, int options) __asm__("waitpid");
pid_t fail_waitpid(pid_t pid, int *status, int options)
{
    static const auto real = next<pid_t (*)(pid_t, int *, int)>("waitpid");
    return fail_or<pid_t>(firing("waitpid"), [&] { return real(pid, status, options); });
}

pid_t fail_fork() __asm__("fork");
pid_t fail_fork()
{
    static const auto real = next<pid_t (*)()>("fork");
    return fail_or<pid_t>(firing("fork"), [&] { return real(); });
}

int fail_dup2(int from, int to) __asm__("dup2");
int fail_dup2(int from, int to)
{
    static const auto real = next<int (*)(int, int)>("dup2");
    return fail_or<int>(firing("dup2"), [&] { return real(from, to); });
}

int fail_fcntl(int fd, int command, ...) __asm__("fcntl");
int fail_fcntl(int fd, int command, ...)
{
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    va_list ap;
    va_start(ap, command);
    void *arg = va_arg(ap, void *); // every command's argument fits a pointer
    va_end(ap);
    return fcntl_through(real, fd, command, arg);
}

// With 64-bit file offsets a 32-bit harness calls fcntl64 and fopen64
// under those names: each is made to fail as its plain name is.
int fail_fcntl64(int fd, int command, ...) __asm__("fcntl64");
int fail_fcntl64(int fd, int command, ...)
{
    static const auto real = next<int (*)(int, int, ...)>("fcntl64");
    va_list ap;
    va_start(ap, command);
    void *arg = va_arg(ap, void *); // every command's argument fits a pointer
    va_end(ap);
    return fcntl_through(real, fd, command, arg);
}

int fail_unshare(int flags) __asm__("unshare");
int fail_unshare(int flags)
{
    static const auto real = next<int (*)(int)>("unshare");
    return fail_or<int>(firing("unshare"), [&] { return real(flags); });
}

int fail_setgroups(std::size_t n, const gid_t *groups) __asm__("setgroups");
int fail_setgroups(std::size_t n, const gid_t *groups)
{
    static const auto real = next<int (*)(std::size_t, const gid_t *)>("setgroups");
    return fail_or<int>(firing("setgroups"), [&] { return real(n, groups); });
}

long fail_ptrace(int request, ...) __asm__("ptrace");
long fail_ptrace(int request, ...)
{
    static const auto real = next<long (*)(int, pid_t, void *, void *)>("ptrace");
    va_list ap;
    va_start(ap, request);
    const pid_t pid = va_arg(ap, pid_t);
    void *addr = va_arg(ap, void *);
    void *data = va_arg(ap, void *);
    va_end(ap);
    const Spec *fail = firing("ptrace", [&](const Spec &s) {
        return which_is(s, PTRACE_REQUESTS, sizeof PTRACE_REQUESTS / sizeof *PTRACE_REQUESTS, request);
    });
    return fail_or<long>(fail, [&] { return real(request, pid, addr, data); });
}

int fail_mount(const char *source, const char *target, const char *type, unsigned long flags, const void *data)
    __asm__("mount");
int fail_mount(const char *source, const char *target, const char *type, unsigned long flags, const void *data)
{
    static const auto real = next<int (*)(const char *, const char *, const char *, unsigned long, const void *)>("mount");
    const Spec *fail = firing("mount", [&](const Spec &s) { return path_ends(s, target); });
    return fail_or<int>(fail, [&] { return real(source, target, type, flags, data); });
}

// Every number but capset's goes through untouched (this library's own raw calls too).
long fail_syscall(long number, ...) __asm__("syscall");
long fail_syscall(long number, ...)
{
    static const auto real = next<long (*)(long, ...)>("syscall");
    va_list ap;
    va_start(ap, number);
    long args[6]; // as many as a system call takes, whatever the caller passed
    for (long &a : args)
        a = va_arg(ap, long);
    va_end(ap);
    const Spec *fail = number == SYS_capset ? firing("capset") : nullptr;
    return fail_or<long>(fail, [&] { return real(number, args[0], args[1], args[2], args[3], args[4], args[5]); });
}

std::FILE *fail_fmemopen(void *buf, std::size_t size, const char *mode) __asm__("fmemopen");
std::FILE *fail_fmemopen(void *buf, std::size_t size, const char *mode)
{
    static const auto real = next<std::FILE *(*)(void *, std::size_t, const char *)>("fmemopen");
    if (const Spec *fail = firing("fmemopen"); fail && !fail->after) {
        errno = fail->error;
        return nullptr;
    }
    return real(buf, size, mode);
}

ssize_t fail_readlink(const char *path, char *buf, std::size_t size) __asm__("readlink");
ssize_t fail_readlink(const char *path, char *buf, std::size_t size)
{
    static const auto real = next<ssize_t (*)(const char *, char *, std::size_t)>("readlink");
    const Spec *fail = firing("readlink", [&](const Spec &s) { return path_ends(s, path); });
    return fail_or<ssize_t>(fail, [&] { return real(path, buf, size); });
}

// A fortified build (_FORTIFY_SOURCE) calls readlink under this name.
ssize_t fail_readlink_chk(const char *path, char *buf, std::size_t size, std::size_t room) __asm__("__readlink_chk");
ssize_t fail_readlink_chk(const char *path, char *buf, std::size_t size, std::size_t room)
{
    static const auto real = next<ssize_t (*)(const char *, char *, std::size_t, std::size_t)>("__readlink_chk");
    const Spec *fail = firing("readlink", [&](const Spec &s) { return path_ends(s, path); });
    return fail_or<ssize_t>(fail, [&] { return real(path, buf, size, room); });
}

int fail_execv(const char *path, char *const argv[]) __asm__("execv");
int fail_execv(const char *path, char *const argv[])
{
    static const auto real = next<int (*)(const char *, char *const[])>("execv");
    return fail_or<int>(firing("execv"), [&] { return real(path, argv); });
}

int fail_kill(pid_t pid, int sig) __asm__("kill");
int fail_kill(pid_t pid, int sig)
{
    static const auto real = next<int (*)(pid_t, int)>("kill");
    return fail_or<int>(firing("kill"), [&] { return real(pid, sig); });
}

// alarm cannot fail: "~ERRNO" lets it through, and the note tells that it
// was set to those seconds.
unsigned fail_alarm(unsigned seconds) __asm__("alarm");
unsigned fail_alarm(unsigned seconds)
{
    static const auto real = next<unsigned (*)(unsigned)>("alarm");
    char text[16];
    std::snprintf(text, sizeof text, "%u", seconds);
    const Spec *fail = firing("alarm", [&](const Spec &s) { return which_is(s, text); });
    return fail_or<unsigned>(fail, [&] { return real(seconds); });
}

std::FILE *fail_fopen(const char *path, const char *mode) __asm__("fopen");
std::FILE *fail_fopen(const char *path, const char *mode)
{
    static const auto real = next<std::FILE *(*)(const char *, const char *)>("fopen");
    return fopen_through(real, path, mode);
}

std::FILE *fail_fopen64(const char *path, const char *mode) __asm__("fopen64");
std::FILE *fail_fopen64(const char *path, const char *mode)
{
    static const auto real = next<std::FILE *(*)(const char *, const char *)>("fopen64");
    return fopen_through(real, path, mode);
}
}
