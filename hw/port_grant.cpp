// Asks the kernel for exactly the monitor's two ports (ioperm), never for
// the whole port space (iopl): a fault in this program then cannot reach
// any other device.
#include "port_grant.h"

#include <sys/io.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PORTIO.h"
#include "lm78.h"

namespace {
bool granted = false;

constexpr unsigned long FIRST_PORT = LM78_ADDRESS_PORT;
constexpr unsigned long PORT_COUNT = LM78_DATA_PORT - LM78_ADDRESS_PORT + 1;

const char *remedy(int why)
{
    switch (why) {
    case EPERM:
        // Refused to root as well: lockdown or a security module says no.
        if (geteuid() == 0)
            return "this kernel forbids raw port access (lockdown or a security module)";
        return "run it as root, or install it with 'setcap cap_sys_rawio+ep'";
    case ENOSYS:
        return "this kernel has no ioperm; the program needs one built with it";
    default:
        return "this kernel does not grant raw port access here";
    }
}
} // namespace

bool ports_granted() { return granted; }

const char portio_program[] = "w83627hf-monitor";

void portio_open()
{
    if (ioperm(FIRST_PORT, PORT_COUNT, 1) == 0) {
        granted = true;
        return;
    }
    const int why = errno;
    std::fprintf(stderr, "%s: cannot access I/O ports 0x%lx-0x%lx: %s; %s\n", portio_program,
                 FIRST_PORT, FIRST_PORT + PORT_COUNT - 1, std::strerror(why), remedy(why));
}
