// SPDX-License-Identifier: GPL-2.0-or-later
#include "run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): mkdtemp is POSIX's; glibc defines WIFEXITED here
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

bool left_to_a_driver(const std::string &err)
{
    const std::string head = "w83627hf-monitor: ports 0x295-0x296 are claimed by ";
    return err.compare(0, head.size(), head) == 0;
}

namespace {
// UID's group in /etc/passwd, read as a file rather than through NSS: a
// statically linked test (the i686 preset's) has no NSS modules of its own
// build to load. A user with no entry, as the tests' made-up ones, gets the
// group of the same number.
gid_t group_of(uid_t uid)
{
    gid_t gid = static_cast<gid_t>(uid);
    std::FILE *f = std::fopen("/etc/passwd", "re");
    if (!f)
        return gid;
    while (const passwd *entry = fgetpwent(f)) {
        if (entry->pw_uid == uid) {
            gid = entry->pw_gid;
            break;
        }
    }
    std::fclose(f);
    return gid;
}
} // namespace

std::string read_file(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return "<missing " + path + ">";
    std::string text;
    char buf[4096];
    // A short read is the end of the file or an error: no read after it.
    std::size_t n = 0;
    do {
        n = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, n);
    } while (n == sizeof buf);
    std::fclose(f);
    return text;
}

void write_file(const std::string &path, const std::string &text)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/w83627hf-test-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    chmod(tmpl.c_str(), 0777); // a test may run the program as another user
    return tmpl;
}

ProgramRun run_program(const std::string &path, const RunOptions &options)
{
    const std::string dir = temp_dir();
    const std::string out_path = dir + "/stdout", err_path = dir + "/stderr";

    std::vector<std::string> argv_s = {path};
    argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv, envp;
    // cppcheck-suppress constVariableReference ; execve takes char *, which data() of a non-const string gives
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = options.env;
    // cppcheck-suppress constVariableReference ; as above
    for (std::string &e : env_s)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The user's own group, looked up before fork (the child may only make
    // async-signal-safe calls).
    const gid_t as_gid = options.as_uid != static_cast<uid_t>(-1) ? group_of(options.as_uid) : static_cast<gid_t>(-1);

    const long open_max = sysconf(_SC_OPEN_MAX);
    const pid_t pid = fork();
    if (pid == 0) {
        int out = -1;
        switch (options.stdout_to) {
        case Stdout::CAPTURED:
            out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            break;
        case Stdout::DEV_FULL:
            out = open("/dev/full", O_WRONLY);
            break;
        case Stdout::CLOSED:
            break;
        case Stdout::GIVEN:
            out = options.stdout_fd;
            break;
        }
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out >= 0)
            dup2(out, 1);
        else
            close(1);
        // Without its stderr file the run would tell nothing.
        if (err < 0 || dup2(err, 2) < 0)
            _exit(125);
        // The program gets its three streams and nothing more, of ours or of
        // whatever started the suite: a user's shell passes no others.
        bool others_closed = false;
#if defined(SYS_close_range)
        others_closed = syscall(SYS_close_range, 3U, ~0U, 0U) == 0;
#endif
        // where the headers have no close_range, others_closed stays false
        // cppcheck-suppress knownConditionTrueFalse
        for (long fd = 3; !others_closed && fd < open_max; ++fd)
            close(static_cast<int>(fd));
        // Root's alone: a user namespace of our own would show the harness
        // an undumpable program's /proc files as nobody's, not root's, and
        // let it read that program's memory, which no ordinary user can.
        // Where it fails the run shares this machine's namespace.
        if (options.own_network && geteuid() == 0)
            static_cast<void>(unshare(CLONE_NEWNET));
        // As the harness binds --ioports: /proc made private first, never /
        // (in a chroot no mount point); the bind ends with the namespace.
        if (!options.ioports.empty() && geteuid() == 0 &&
            (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(options.ioports.c_str(), "/proc/ioports", nullptr, MS_BIND, nullptr) != 0))
            _exit(126);
        if (options.as_uid != static_cast<uid_t>(-1)) {
            if (setgroups(0, nullptr) != 0 || setgid(as_gid) != 0 || setuid(options.as_uid) != 0)
                _exit(126);
        }
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ProgramRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = options.stdout_to == Stdout::CAPTURED ? read_file(out_path) : "";
    run.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(dir.c_str());
    return run;
}
