// SPDX-License-Identifier: GPL-2.0-or-later
#include "user_switch.h"

#include <grp.h>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here when it comes first
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// The first line of /proc/self/uid_map, spaces squeezed: "0 0 4294967295"
// outside any user namespace.
std::string uid_map()
{
    std::FILE *f = std::fopen("/proc/self/uid_map", "r");
    if (!f)
        return "unreadable";
    char line[128] = "";
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got)
        return "empty";
    std::string squeezed;
    for (const char *p = line; *p && *p != '\n'; ++p)
        if (*p != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
            squeezed += *p;
    return squeezed;
}
} // namespace

std::string cannot_become(uid_t uid)
{
    if (geteuid() != 0)
        return "not root";
    const pid_t pid = fork();
    if (pid < 0)
        return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        // The status names the step that failed and its errno.
        if (setgroups(0, nullptr) != 0)
            _exit(errno & 0x3f);
        if (setgid(uid) != 0)
            _exit(0x40 | (errno & 0x3f));
        if (setuid(uid) != 0)
            _exit(0x80 | (errno & 0x3f));
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "the probe's child did not end normally";
    const int code = WEXITSTATUS(status);
    if (code == 0)
        return "";
    const char *step = code & 0x80 ? "setuid" : code & 0x40 ? "setgid" : "setgroups";
    return std::string("root here cannot become uid ") + std::to_string(uid) + " (" + step + ": " +
           std::strerror(code & 0x3f) + "), as in a user namespace that maps root alone; uid_map '" + uid_map() +
           "'";
}

bool in_a_user_namespace()
{
    // The initial namespace's file has this fixed inode number (Linux 3.8
    // on, PROC_USER_INIT_INO); without /proc there is no telling, and the
    // namespace is taken to be the initial one, as the program takes it.
    constexpr ino_t INITIAL_USER_NAMESPACE = 0xEFFFFFFDU;
    struct stat st {};
    return stat("/proc/self/ns/user", &st) == 0 && st.st_ino != INITIAL_USER_NAMESPACE;
}
