// SPDX-License-Identifier: GPL-2.0-or-later
// The files behind the simulated chip: its state file, its port trace, and
// the port harness's log.  None of them is ever waited for at its opening
// (a FIFO that nothing writes or reads is refused, not waited on), none
// takes descriptor 0, 1 or 2 (so that it never stands in for a closed
// stdin, stdout or stderr), and none reaches a program run from here (each
// is closed on exec).
#pragma once

#include <cstdio>
#include <string>

// A file to read: a regular file only.  nullptr with "PATH: reason".
std::FILE *sim_open_input(const char *path, std::string &error);

// A file written afresh: a regular file (made or emptied), a character
// device (/dev/null, a terminal) or a pipe that something reads.  nullptr
// with "PATH: reason".
std::FILE *sim_open_output(const char *path, std::string &error);
