// The advice for a refused port grant, judged in a child process set up as
// the program would start: setuid root by an ordinary user, a user's own
// start, or root.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "case_printer.h"
#include "child_output.h"
#include "linux_x86/port_grant.h"
#include "user_switch.h"

namespace {
constexpr const char LOCKDOWN[] = "this kernel forbids raw port access (lockdown or a security module)";
constexpr const char RUN_AS_ROOT[] = "run it as root, or install it with 'setcap cap_sys_rawio+ep'";

struct RemedyCase {
    const char *name;
    uid_t real, effective, saved;
    const char *remedy;
};
PRINT_CASE_BY_NAME(RemedyCase)

// The remedy for EPERM as a process with these IDs gives it.
std::string remedy_in_child(uid_t real, uid_t effective, uid_t saved)
{
    return output_of_child([=]() -> std::string {
        if (setresuid(real, effective, saved) != 0)
            return "setresuid failed";
        return port_grant_remedy(EPERM);
    });
}
} // namespace

class PortGrantRemedy : public ::testing::TestWithParam<RemedyCase> {};

TEST_P(PortGrantRemedy, RefusalIsJudgedByTheEffectiveUser)
{
    const RemedyCase c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up the starts' user IDs";
    if (const std::string why = c.real != 0 ? cannot_become(c.real) : ""; !why.empty())
        GTEST_SKIP() << "needs root that can become uid " << c.real << ": " << why;
    EXPECT_EQ(remedy_in_child(c.real, c.effective, c.saved), c.remedy);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, PortGrantRemedy,
    ::testing::Values(RemedyCase{"SetuidRootStartedByAUser", 1000, 0, 0, LOCKDOWN},
                      RemedyCase{"OrdinaryUser", 1000, 1000, 1000, RUN_AS_ROOT},
                      RemedyCase{"Root", 0, 0, 0, LOCKDOWN}),
    [](const auto &p) { return std::string(p.param.name); });
