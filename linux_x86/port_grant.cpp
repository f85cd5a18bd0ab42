// Asks the kernel for exactly the monitor's two ports (ioperm), never for
// the whole port space (iopl): a fault in this program then cannot reach
// any other device.
#include "port_grant.h"

#include <sys/io.h>
#include <unistd.h>

#include <cerrno>

#include "../hw/lm78.h"

static_assert(LM78_DATA_PORT == LM78_ADDRESS_PORT + 1, "one grant covers the address and data ports");

namespace {
bool granted = false;
}

int request_ports()
{
    if (ioperm(LM78_ADDRESS_PORT, LM78_DATA_PORT - LM78_ADDRESS_PORT + 1, 1) != 0)
        return errno;
    granted = true;
    return 0;
}

bool ports_granted() { return granted; }

const char *port_grant_remedy(int why)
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
