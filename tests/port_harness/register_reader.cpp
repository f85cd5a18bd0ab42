// SPDX-License-Identifier: GPL-2.0-or-later
// Reads chip registers the two-step way and nothing else: no turn taking,
// so that two copies under the pair mode show how their steps interleave.
//
//   register-reader REG...    (REG in hex: 20 28 ...)
//
// Asks for the two ports, then for each REG writes it to 0x295 and reads
// 0x296, and prints "REG = VALUE" lines.
#include <sys/io.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (ioperm(0x295, 2, 1) != 0) {
        std::perror("ioperm");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const auto reg = static_cast<unsigned char>(std::strtoul(argv[i], nullptr, 16));
        unsigned char value = 0; // NOLINT(misc-const-correctness): the asm writes value
        __asm__ __volatile__("outb %b0, %w1" : : "a"(reg), "Nd"(static_cast<unsigned short>(0x295)));
        __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(static_cast<unsigned short>(0x296)));
        std::printf("%#04x = %#04x\n", reg, value);
    }
    return 0;
}
