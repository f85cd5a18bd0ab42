// SPDX-License-Identifier: GPL-2.0-or-later
#include "text_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// Appends to text without clearing it, so callers pass an empty string.
bool read_text_file(const char *path, std::string &text, std::string &error)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    char buf[4096];
    std::size_t n = 0;
    // A short read means end of file or an error; ferror below tells which.
    do {
        n = std::fread(buf, 1, sizeof buf, f);
        text.append(buf, n);
    } while (n == sizeof buf);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    const int why = errno;
    std::fclose(f);
    if (failed)
        error = std::string(path) + ": " + std::strerror(why);
    return !failed;
}
