// SPDX-License-Identifier: GPL-2.0-or-later
// A captured or given file read whole, for the chip server and the judges.
#pragma once

#include <string>

// Appends the file's bytes to `text`; false with "PATH: reason" when it
// cannot be opened or read.
bool read_text_file(const char *path, std::string &text, std::string &error);
