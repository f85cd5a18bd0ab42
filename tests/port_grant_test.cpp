// The advice for a refused port grant, judged in a child process set up as
// the program would start: setuid root by an ordinary user, a user's own
// start, or root.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "case_printer.h"
#include "linux_x86/port_grant.h"

namespace {
constexpr const char LOCKDOWN[] = "this kernel forbids raw port access (lockdown or a security module)";
constexpr const char RUN_AS_ROOT[] = "run it as root, or install it with 'setcap cap_sys_rawio+ep'";

struct RemedyCase {
    const char *name;
    uid_t real, effective, saved;
    const char *remedy;
};
PRINT_CASE_BY_NAME(RemedyCase)

// The remedy for EPERM as the child with these IDs gives it.
std::string remedy_in_child(uid_t real, uid_t effective, uid_t saved)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (setresuid(real, effective, saved) != 0)
            _exit(3);
        const char *remedy = port_grant_remedy(EPERM);
        if (write(fds[1], remedy, std::strlen(remedy)) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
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
} // namespace

class PortGrantRemedy : public ::testing::TestWithParam<RemedyCase> {};

TEST_P(PortGrantRemedy, RefusalIsJudgedByTheEffectiveUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up the starts' user IDs";
    const RemedyCase c = GetParam();
    EXPECT_EQ(remedy_in_child(c.real, c.effective, c.saved), c.remedy);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PortGrantRemedy,
    ::testing::Values(RemedyCase{"SetuidRootStartedByAUser", 1000, 0, 0, LOCKDOWN},
                      RemedyCase{"OrdinaryUser", 1000, 1000, 1000, RUN_AS_ROOT},
                      RemedyCase{"Root", 0, 0, 0, LOCKDOWN}),
    [](const auto &p) { return std::string(p.param.name); });
