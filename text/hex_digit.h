// SPDX-License-Identifier: GPL-2.0-or-later
// The value of one hex digit, for both texts the programs read: the
// simulated chip's state files and the kernel's /proc/ioports.
#pragma once

// 0-15, or -1 for a character that is no hex digit.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
