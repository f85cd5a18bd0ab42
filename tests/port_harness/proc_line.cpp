// SPDX-License-Identifier: GPL-2.0-or-later
#include "proc_line.h"

#include <cstdio>
#include <string>

bool read_proc_line(std::FILE *f, std::string &line)
{
    line.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n')
        line += static_cast<char>(c);
    // the kernel ends every line of its files with a newline
    return c != EOF;
}
