// SPDX-License-Identifier: GPL-2.0-or-later
// The shipped program's own word primitives, which its report never calls:
// asks for the two ports as the program does, writes a word to 0x295 and
// reads one back, and prints what the grant said and what was read.
//
//   word-primitives
#include <cstdio>

#include "hw/PORTIO.h"
#include "linux_x86/port_grant.h"

int main()
{
    std::printf("grant: %d\n", request_ports());
    // the low byte selects 0x2b, the high byte goes into it
    OUTPW(0x295, 0x122b);
    std::printf("inw 0x295: %#06x\n", static_cast<unsigned>(INPW(0x295)));
    return 0;
}
