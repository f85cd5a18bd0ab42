// SPDX-License-Identifier: GPL-2.0-or-later
// What tests/kernel/run-kernel-tests.sh reads out of files, for the shell
// to act on:
//   kernel-stage-tool markers CONSOLE          the marker lines
//   kernel-stage-tool output MARKERS ID FIELD  a run's stdout or stderr
//   kernel-stage-tool ports TRACE              "N ACCESSES" for each run
//   kernel-stage-tool elf-machine FILE         e_machine
//   kernel-stage-tool bzimage-payload FILE     "OFFSET LENGTH FORMAT"
//   kernel-stage-tool refusal FILE             status 0 when FILE, a run's
//                                              stderr, is the refused grant
// Status 1 when the file is not what was asked for (garbled output, a
// trace without the guest's marks, no ELF file, no bzImage, no refusal), 2 on bad
// usage or an unreadable file.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "guest_console.h"
#include "kernel_files.h"
#include "port_refusal.h"
#include "port_trace.h"

namespace {

int usage() {
  std::fputs("usage: kernel-stage-tool markers CONSOLE | output MARKERS ID FIELD | ports TRACE |"
             " elf-machine FILE | bzimage-payload FILE | refusal FILE\n",
             stderr);
  return 2;
}

std::optional<std::string> read_file(const char *path) {
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "kernel-stage-tool: cannot open %s: %s\n", path, std::strerror(errno));
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  // A short read is the end or an error: no read after it.
  std::size_t n;
  do {
    n = std::fread(buffer, 1, sizeof buffer, f);
    bytes.append(buffer, n);
  } while (n == sizeof buffer);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    std::fprintf(stderr, "kernel-stage-tool: cannot read %s\n", path);
    return std::nullopt;
  }
  return bytes;
}

int write_out(const std::string &bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kernel-stage-tool: cannot write: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const int want = command == "output" ? 5 : 3;
  if (argc != want) return usage();
  std::optional<std::string> file = read_file(argv[2]);
  if (!file) return 2;

  if (command == "markers") return write_out(console_markers(*file));
  if (command == "output") {
    std::optional<std::string> bytes = marker_output(*file, argv[3], argv[4]);
    if (!bytes) {
      std::fprintf(stderr, "kernel-stage-tool: the %s %s lines are no base64\n", argv[3], argv[4]);
      return 1;
    }
    return write_out(*bytes);
  }
  if (command == "ports") {
    const PortTrace trace = parse_port_trace(*file);
    if (!trace.has_marks) return 1;
    std::string lines;
    for (const auto &run : trace.runs) lines += std::to_string(run.first) + " " + run.second + "\n";
    return write_out(lines);
  }
  if (command == "elf-machine") {
    std::optional<unsigned> machine = elf_machine(*file);
    if (!machine) return 1;
    return write_out(std::to_string(*machine) + "\n");
  }
  if (command == "bzimage-payload") {
    std::optional<BzImagePayload> payload = bzimage_payload(*file);
    if (!payload) return 1;
    return write_out(std::to_string(payload->offset) + " " + std::to_string(payload->length) + " " +
                     payload->format + "\n");
  }
  if (command == "refusal") return is_port_refusal(*file) ? 0 : 1;
  return usage();
}
