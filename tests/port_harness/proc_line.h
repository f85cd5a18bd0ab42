// SPDX-License-Identifier: GPL-2.0-or-later
// One line of a /proc file, whole however long it is: a line cut to a
// buffer would have its rest read as a line of its own (a mapped file's
// name taken for a mapping, a user's many groups shown in part).
#pragma once

#include <cstdio>
#include <string>

// The next line of `f` without its newline; false at the end.
bool read_proc_line(std::FILE *f, std::string &line);
