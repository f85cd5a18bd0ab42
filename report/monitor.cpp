// SPDX-License-Identifier: GPL-2.0-or-later
// One report of the W83627HF hardware monitor: fans, temperatures, voltages.
#include <signal.h> // NOLINT(modernize-deprecated-headers): SIGPIPE is POSIX's

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../hw/lm78.h"
#include "sections.h"
#include "startup.h"

namespace {
constexpr char VERSION[] = "0.06 (Jun  4 2007)";

enum ExitStatus : std::uint8_t { EXIT_REPORTED = 0, EXIT_FAILED = 1 };

// The report is small and fully buffered to a file or pipe, so a full disk
// or a closed stdout shows up here, at the final flush, with its reason.
bool report_written()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int why = errno;
    std::fprintf(stderr, "%s: cannot write the report: %s\n", program_name,
                 why ? std::strerror(why) : "write error");
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    // A reader that goes away (`| head -1`) must meet the same failed
    // write as a full disk: one line on stderr and status 1, not a silent
    // death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (const int stopped = program_start())
        return stopped;

    if (argc > 1)
        std::fprintf(stderr, "\n No Arguments used in %s", argv[1]);

    std::printf("LMxx/Super-IO W83627hf monitor for EPoX 8RDA6+Pro mainboard\n");
    std::printf("Version %s\n\n", VERSION);

    LM78_INIT();
    int status = EXIT_REPORTED;
    if (!LM78_EXIST()) {
        std::printf("\nERROR: Cannot find an LMxx/Winbond at port %#hx\n", LM78_BASE_PORT);
        status = EXIT_FAILED;
    } else {
        report_fans();
        report_temperatures();
        std::printf("\n");
        report_voltages();
    }
    // Done with the chip: the output may wait for its reader.
    program_leave_chip();

    if (!report_written())
        status = EXIT_FAILED;
    return program_finish(status);
}
