// SPDX-License-Identifier: GPL-2.0-or-later
// Feeds arbitrary bytes to the state-file reader.  Whatever the input, the
// reader either loads a chip or refuses with one line that names the file
// and a line of it; a crash, a hang, a sanitizer report or a malformed
// message is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/sim_chip.h"
#include "sim/state_file.h"

namespace {
constexpr char NAME[] = "fuzz.state";

[[noreturn]] void broken(const char *what, const std::string &error)
{
    std::fprintf(stderr, "state_file_fuzz: %s: \"%s\"\n", what, error.c_str());
    std::abort();
}

// "NAME:LINE: reason" with LINE a line of the input (1 to its line count)
// and no newline anywhere.
void check_error(const std::string &error, std::size_t lines)
{
    const std::string prefix = std::string(NAME) + ":";
    if (error.compare(0, prefix.size(), prefix) != 0)
        broken("error does not start with the name", error);
    if (error.find('\n') != std::string::npos)
        broken("error is more than one line", error);
    std::size_t i = prefix.size();
    std::size_t line = 0;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9' && line <= lines)
        line = line * 10 + static_cast<std::size_t>(error[i++] - '0');
    if (i == prefix.size() || error.compare(i, 2, ": ") != 0 || i + 2 == error.size())
        broken("error has no line number and reason", error);
    if (line < 1 || line > lines)
        broken("error names a line the input does not have", error);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    std::size_t lines = 1;
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (text[i] == '\n')
            ++lines;

    SimChip chip;
    std::string error;
    if (sim_parse_state(NAME, text, size, chip, error))
        return 0;
    check_error(error, lines);
    return 0;
}
