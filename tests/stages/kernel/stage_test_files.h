// SPDX-License-Identifier: GPL-2.0-or-later
// A file read whole: the kernel stage's captured fixtures among them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline std::string whole_file(const std::string &path) {
  std::string bytes;
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    do {  // a short read is the end: no read after it
      n = std::fread(buffer, 1, sizeof buffer, f);
      bytes.append(buffer, n);
    } while (n == sizeof buffer);
    std::fclose(f);
  }
  return bytes;
}

inline std::string kernel_fixture(const std::string &name) {
  return whole_file(std::string(TESTS_DIR) + "/fixtures/kernel/" + name);
}
