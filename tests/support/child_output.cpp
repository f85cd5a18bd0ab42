// SPDX-License-Identifier: GPL-2.0-or-later
#include "child_output.h"

#include <fcntl.h>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): glibc defines WIFEXITED here when it comes first
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

// Forks, runs body in the child and sends its string back over a pipe, which the parent drains to
// the end before waitpid, so an answer larger than the pipe's buffer cannot block the child for
// good.
std::string output_of_child(const std::function<std::string()> &body, ChildDescriptors descriptors)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int answer = fds[1];
        if (descriptors == ChildDescriptors::STREAMS_ONLY) {
            constexpr int OUT_OF_THE_WAY = 100;
            // F_DUPFD takes the lowest free descriptor from 100 up, so the loop below can close 3
            // to 99, the original write end included, and the answer still has its way out.
            answer = fcntl(fds[1], F_DUPFD, OUT_OF_THE_WAY);
            for (int fd = STDERR_FILENO + 1; fd < OUT_OF_THE_WAY; ++fd)
                close(fd);
        }
        const std::string out = answer < 0 ? std::string("no room for the pipe") : body();
        if (write(answer, out.data(), out.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
        out += " (child failed)";
    return out;
}
