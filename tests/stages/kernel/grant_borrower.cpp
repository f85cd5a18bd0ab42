// SPDX-License-Identifier: GPL-2.0-or-later
// In the kernel guest: can an ordinary user borrow the port grant of a
// privileged copy of the program, by attaching to it or writing its memory
// through /proc/PID/mem, while it still runs with the grant?
//
//   grant-borrower setcap FILE       give FILE cap_dac_read_search,cap_sys_rawio+ep,
//                                    as the package installs it
//   grant-borrower hold UID PROGRAM  (as root) start PROGRAM as UID with
//                                    stdout a full pipe, so that it stops
//                                    at its final write, after its
//                                    privilege drop; then try, as UID,
//                                    PTRACE_ATTACH and opening
//                                    /proc/PID/mem read-write
//   grant-borrower write             write one line (stdout): a plain
//                                    process of the user's own, to attach
//                                    to as a control
//
// hold prints "held in write", "attach: allowed" or "attach: refused
// (REASON)", "mem: allowed" or "mem: refused (REASON)" and "exit N" (the
// program's status, or 128 + signal); "not held: ..." when the program
// never got to its write.  Exit status 0 when it could try, 1 otherwise.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The write system call as /proc/PID/syscall numbers it: x86-64's, or
// i386's for a 32-bit program.
bool in_write(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
    std::FILE *f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[256] = "";
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    char *end = nullptr;
    const long nr = std::strtol(line, &end, 10);
    return got && end != line && (nr == 1 || nr == 4);
}

bool become(uid_t uid)
{
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// As `uid`, in a child of its own: 0 allowed, else the errno.
int try_as(uid_t uid, pid_t target, bool attach)
{
    int result[2];
    if (pipe(result) != 0)
        return EIO;
    const pid_t child = fork();
    if (child == 0) {
        int why = 0;
        if (!become(uid)) {
            why = EIO;
        } else if (attach) {
            if (ptrace(PTRACE_ATTACH, target, nullptr, nullptr) != 0) {
                why = errno;
            } else {
                int st = 0;
                waitpid(target, &st, __WALL);
                ptrace(PTRACE_DETACH, target, nullptr, nullptr);
            }
        } else {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/mem", static_cast<int>(target));
            const int fd = open(path, O_RDWR);
            if (fd < 0)
                why = errno;
            else
                close(fd);
        }
        if (write(result[1], &why, sizeof why) != sizeof why)
            _exit(1);
        _exit(0);
    }
    close(result[1]);
    int why = EIO;
    if (child < 0 || read(result[0], &why, sizeof why) != sizeof why)
        why = EIO;
    close(result[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return why;
}

void say(const char *what, int why)
{
    if (why)
        std::printf("%s: refused (%s)\n", what, std::strerror(why));
    else
        std::printf("%s: allowed\n", what);
}

int hold(uid_t uid, char **program)
{
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        return 1;
    }
    // Filled to the brim: the program's one write of its report then waits.
    const int flags = fcntl(out[1], F_GETFL);
    fcntl(out[1], F_SETFL, flags | O_NONBLOCK);
    static char filler[4096];
    while (write(out[1], filler, sizeof filler) > 0) {
    }
    while (write(out[1], filler, 1) > 0) {
    }
    fcntl(out[1], F_SETFL, flags);

    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (dup2(out[1], STDOUT_FILENO) < 0 || !become(uid))
            _exit(126);
        execv(program[0], program);
        _exit(127);
    }
    close(out[1]);
    bool held = false;
    for (int tries = 0; tries < 500 && !held; ++tries) {
        held = in_write(pid);
        if (!held)
            usleep(10000);
        if (waitpid(pid, nullptr, WNOHANG | WNOWAIT) == pid)
            break;
    }
    if (held) {
        std::printf("held in write\n");
        say("attach", try_as(uid, pid, true));
        say("mem", try_as(uid, pid, false));
    } else {
        std::printf("not held: the program never waited in its write\n");
    }
    // Drained, the program finishes.
    char buf[4096];
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    int st = 0;
    waitpid(pid, &st, 0);
    std::printf("exit %d\n", WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    return held ? 0 : 1;
}

int set_rawio(const char *path)
{
    vfs_cap_data caps{};
    caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    caps.data[0].permitted = 1U << CAP_SYS_RAWIO | 1U << CAP_DAC_READ_SEARCH;
    if (setxattr(path, "security.capability", &caps, XATTR_CAPS_SZ_2, 0) != 0) {
        std::fprintf(stderr, "grant-borrower: setcap %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "setcap"))
        return set_rawio(argv[2]);
    if (argc >= 4 && !std::strcmp(argv[1], "hold"))
        return hold(static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10)), argv + 3);
    if (argc == 2 && !std::strcmp(argv[1], "write")) {
        std::printf("a plain process\n");
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: grant-borrower setcap FILE | hold UID PROGRAM [ARG...] | write\n");
    return 2;
}
