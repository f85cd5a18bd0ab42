// SPDX-License-Identifier: GPL-2.0-or-later
#include "child_output.h"

#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here when it comes first
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

// Runs the callable in a forked copy of the process and carries its string back through a pipe, so
// changes it makes to its own process do not reach the caller.
std::string output_of_child(const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string out = body();
        if (write(fds[1], out.data(), out.size()) < 0)
            _exit(2);
        _exit(0);
    }
    // With its own write end still open, the parent would never read end of file.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // Drained before waitpid, since a child could block writing to a full pipe.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
        out += " (child failed)";
    return out;
}
