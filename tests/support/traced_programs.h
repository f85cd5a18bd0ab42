// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests that run programs under the port harness share: where the
// harness and the other width's build are (CMake names them), and the
// environment a traced program needs.  Inline, so that the test files of
// one binary share one definition.
#pragma once

#include <unistd.h>

#include <string>

inline const std::string HARNESS_PATH = HARNESS;
// The i686 build whose programs the 64-bit harness traces too; empty when none.
inline const std::string I686 = I686_BUILD; // NOLINT(readability-redundant-string-init): CMake's I686_BUILD, empty only when no i686 build is named

// Why the i686 build's `program` (a path inside that build) cannot be
// traced here, or "" when it can.
inline std::string i686_missing(const std::string &program)
{
    if (I686.empty())
        return "no i686 build named (W83627HF_I686_BUILD)";
    if (access((I686 + "/" + program).c_str(), X_OK) != 0)
        return "no i686 build at " + I686 + " (cmake --preset i686 && cmake --build --preset i686)";
    return "";
}
// LeakSanitizer cannot work under ptrace; the untraced runs of a sanitizer
// build keep it.  Other builds ignore the setting.
inline constexpr char UNDER_PTRACE_ASAN_OPTIONS[] = "ASAN_OPTIONS=detect_leaks=0";
