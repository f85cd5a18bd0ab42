// SPDX-License-Identifier: GPL-2.0-or-later
// What the stage scripts read out of files, and what they expect of it,
// for the shell to act on. The kernel stage (tests/stages/kernel/run-kernel-tests.sh):
//   kernel-stage-tool markers CONSOLE          the marker lines
//   kernel-stage-tool output MARKERS ID FIELD  a run's stdout or stderr
//   kernel-stage-tool run-status MARKERS ID    a run's exit status
//   kernel-stage-tool guest-boot MARKERS       "MACHINE RELEASE" it booted
//   kernel-stage-tool guest-done MARKERS       status 0 when all ran
//   kernel-stage-tool guest-sse MARKERS        status 0 when its CPU has SSE
//   kernel-stage-tool ports TRACE              "N ACCESSES" for each run
//   kernel-stage-tool elf-machine FILE         e_machine
//   kernel-stage-tool elf-interpreter FILE     the loader it asks for
//   kernel-stage-tool elf-needed FILE          the libraries, one a line
//   kernel-stage-tool bzimage-payload FILE     "OFFSET LENGTH FORMAT"
//   kernel-stage-tool refusal FILE             status 0 when FILE, a run's
//                                              stderr, is the refused grant
// The packages stage (tests/stages/packages/run-package-tests.sh), and the
// Debian 13 stage's ctest-summary:
//   linking FILE MACHINE INTERPRETER  what is wrong with the packaged
//                                     program's linking, one a line
//   large-file FILE                   the 64-bit offset functions it calls;
//                                     status 1 and the 32-bit ones, if any
//   control-field FILE NAME           a field of a .dsc or .changes
//   changes-files CHANGES             the files a .changes lists
//   build-outputs LISTING             the build outputs in a source
//                                     tarball's listing; status 1 if any
//   depends FILE                      what is wrong with a Depends field
//   contents LISTING                  dpkg-deb -c against the package's
//                                     expected files
//   copyright FILE                    status 0 when machine-readable
//   ctest-summary LOG                 "LINE, N skipped"; status 0 when all
//                                     passed
//   autopkgtest-summary FILE          "TEST RESULT" for each test
//   piuparts LOG STATUS [HELLO-LOG]   "passed", "like-hello PATH...", or
//                                     "failed" and status 1
//   setuid-fallback LOG               the install's fallback line; status 1
//                                     without one, 3 without setcap's reason
//   harness-grants LOG                the harness log's ioperm and iopl lines
//   cross-build LOG                   the probe's line; status 1 unless the
//                                     build said the suite is not run
//   install-mode FILE KIND            the program's mode, owner and group
//                                     (stat -c '%a %U %G') expected after
//                                     a KIND install (plain, nocaps,
//                                     statoverride); status 1 when FILE
//                                     says otherwise
//   file-caps FILE PROGRAM KIND       what getcap must print after it;
//                                     status 1 when FILE, getcap's
//                                     output, does not grant exactly that
//   setcap-refused LOG                status 0 when setcap said the file
//                                     system takes no capabilities
//   i386-libc LDD DPKG-S LIBC6-I386   the libc.so.6 ldd names; status 1
//                                     unless libc6:i386's and libc6-i386
//                                     is not installed
//   purged STATUS                     status 0 when dpkg-query's status
//                                     after the purge knows no package
//   autopkgtest-caps STDOUT           status 0 when the installed test
//                                     passed the file capability
//   lintian-said LOG                  lintian's lines, less its warning
//                                     about running as root
//   setcap-failed MARKERS             the borrow copies setcap failed on
// Status 1 when the file is not what was asked for (garbled output, a
// trace without the guest's marks, no ELF file, no bzImage, no refusal,
// a problem found), 2 on bad usage or an unreadable file.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "guest_console.h"
#include "kernel_files.h"
#include "port_refusal.h"
#include "port_trace.h"
#include "tests/stages/packages/elf_dynamic.h"
#include "tests/stages/packages/installed_root.h"
#include "tests/stages/packages/package_text.h"
#include "tests/stages/packages/stage_logs.h"

namespace {

int usage() {
  std::fputs("usage: kernel-stage-tool markers CONSOLE | output MARKERS ID FIELD | run-status MARKERS ID |"
             " guest-boot MARKERS | guest-done MARKERS | guest-sse MARKERS | ports TRACE |"
             " elf-machine FILE | elf-interpreter FILE | elf-needed FILE | bzimage-payload FILE |"
             " refusal FILE | linking FILE MACHINE INTERPRETER | large-file FILE |"
             " control-field FILE NAME | changes-files CHANGES | build-outputs LISTING | depends FILE |"
             " contents LISTING | copyright FILE | ctest-summary LOG | autopkgtest-summary FILE |"
             " piuparts LOG STATUS [HELLO-LOG] | setuid-fallback LOG | harness-grants LOG | cross-build LOG |"
             " install-mode FILE KIND | file-caps FILE PROGRAM KIND | setcap-refused LOG |"
             " i386-libc LDD DPKG-S LIBC6-I386 | purged STATUS | autopkgtest-caps STDOUT | lintian-said LOG |"
             " setcap-failed MARKERS\n",
             stderr);
  return 2;
}

// How many arguments after the command each takes, at least and at most.
struct Arity {
  const char *command;
  int least, most;
};
const Arity kArities[] = {
    {"markers", 1, 1},       {"output", 3, 3},         {"run-status", 2, 2},    {"guest-boot", 1, 1},
    {"guest-done", 1, 1},    {"guest-sse", 1, 1},         {"ports", 1, 1},         {"elf-machine", 1, 1},
    {"elf-interpreter", 1, 1}, {"elf-needed", 1, 1},   {"bzimage-payload", 1, 1}, {"refusal", 1, 1},
    {"linking", 3, 3},       {"large-file", 1, 1},     {"control-field", 2, 2}, {"changes-files", 1, 1},
    {"build-outputs", 1, 1}, {"depends", 1, 1},        {"contents", 1, 1},      {"copyright", 1, 1},
    {"ctest-summary", 1, 1}, {"autopkgtest-summary", 1, 1}, {"piuparts", 2, 3},
    {"setuid-fallback", 1, 1}, {"harness-grants", 1, 1}, {"cross-build", 1, 1},
    {"install-mode", 2, 2},  {"file-caps", 3, 3},       {"setcap-refused", 1, 1}, {"i386-libc", 3, 3},
    {"purged", 1, 1},        {"autopkgtest-caps", 1, 1}, {"lintian-said", 1, 1},  {"setcap-failed", 1, 1},
};

std::string joined(const std::vector<std::string> &items, const char *after) {
  std::string text;
  for (const std::string &item : items) text += item + after;
  return text;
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
  bool known = false;
  for (const Arity &a : kArities)
    if (command == a.command) {
      known = true;
      if (argc - 2 < a.least || argc - 2 > a.most) return usage();
    }
  if (!known) return usage();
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
  if (command == "run-status") {
    const std::optional<int> status = marker_status(*file, argv[3]);
    if (!status) return 1;
    return write_out(std::to_string(*status) + "\n");
  }
  if (command == "guest-boot" || command == "guest-done" || command == "guest-sse") {
    const GuestRun run = guest_run(*file);
    if (command == "guest-done") return run.done ? 0 : 1;
    if (command == "guest-sse") return run.sse ? 0 : 1;
    if (!run.booted) return 1;
    return write_out(run.machine + " " + run.release + "\n");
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
  if (command == "ctest-summary") {
    const std::optional<CtestSummary> summary = ctest_summary(*file);
    if (!summary) return 1;
    const int written = write_out(summary->line + ", " + std::to_string(summary->skipped) + " skipped\n");
    return written != 0 ? written : summary->all_passed ? 0 : 1;
  }
  if (command == "autopkgtest-summary") {
    std::string lines;
    for (const AutopkgtestResult &r : autopkgtest_results(*file)) lines += r.test + " " + r.result + "\n";
    return write_out(lines);
  }
  if (command == "piuparts") {
    char *end = nullptr;
    const long status = std::strtol(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0') return usage();
    std::string hello;
    if (argc == 5) {
      // Debian's hello may not have run: no log, nothing to compare with.
      if (std::FILE *f = std::fopen(argv[4], "rb")) {
        std::fclose(f);
        std::optional<std::string> bytes = read_file(argv[4]);
        if (!bytes) return 2;
        hello = *bytes;
      }
    }
    switch (piuparts_verdict(*file, static_cast<int>(status), hello)) {
      case PiupartsVerdict::kPassed:
        return write_out("passed\n");
      case PiupartsVerdict::kLikeHello:
        return write_out("like-hello " + joined(piuparts_left(*file), " ") + "\n");
      case PiupartsVerdict::kFailed:
        break;
    }
    const int written = write_out("failed\n" + joined(piuparts_left(*file), "\n"));
    return written != 0 ? written : 1;
  }
  if (command == "setuid-fallback") {
    const SetuidFallback fallback = setuid_fallback(*file);
    if (fallback.line.empty()) return 1;
    const int written = write_out(fallback.line + "\n");
    return written != 0 ? written : fallback.with_reason ? 0 : 3;
  }
  if (command == "harness-grants") return write_out(joined(harness_grants(*file), "\n"));
  if (command == "cross-build") {
    const CrossBuild build = cross_build(*file);
    const int written = write_out(build.probe.empty() ? std::string() : build.probe + "\n");
    return written != 0 ? written : build.suite_not_run ? 0 : 1;
  }
  if (command == "control-field") {
    const std::optional<std::string> value = control_field(*file, argv[3]);
    if (!value) return 1;
    return write_out(*value + "\n");
  }
  if (command == "changes-files") return write_out(joined(changes_files(*file), "\n"));
  if (command == "build-outputs") {
    const std::vector<std::string> found = build_outputs(*file);
    const int written = write_out(joined(found, "\n"));
    return written != 0 ? written : found.empty() ? 0 : 1;
  }
  if (command == "depends" || command == "contents") {
    std::string problem = command == "depends" ? depends_problem(*file) : contents_problem(*file);
    if (problem.empty()) return 0;
    if (problem.back() != '\n') problem += "\n";
    const int written = write_out(problem);
    return written != 0 ? written : 1;
  }
  if (command == "copyright") return machine_readable_copyright(*file) ? 0 : 1;
  if (command == "install-mode" || command == "file-caps") {
    const char *kind_name = command == "install-mode" ? argv[3] : argv[4];
    const std::optional<InstallKind> kind = install_kind(kind_name);
    if (!kind) return usage();
    const bool ok = command == "install-mode" ? mode_as_expected(*file, *kind) : caps_as_expected(*file, argv[3], *kind);
    const std::string want = command == "install-mode" ? expected_mode(*kind) : expected_caps(argv[3], *kind);
    const int written = write_out(want.empty() ? want : want + "\n");
    return written != 0 ? written : ok ? 0 : 1;
  }
  if (command == "setcap-refused") return setcap_refused(*file) ? 0 : 1;
  if (command == "i386-libc") {
    // dpkg -S is asked only when ldd named a libc.so.6.
    std::string owner, compat;
    for (int i = 3; i <= 4; ++i) {
      std::FILE *f = std::fopen(argv[i], "rb");
      if (f == nullptr) continue;
      std::fclose(f);
      std::optional<std::string> bytes = read_file(argv[i]);
      if (!bytes) return 2;
      (i == 3 ? owner : compat) = *bytes;
    }
    const std::string libc = ldd_libc(*file);
    const int written = write_out(libc.empty() ? libc : libc + "\n");
    return written != 0 ? written : !libc.empty() && i386_libc(owner, compat) ? 0 : 1;
  }
  if (command == "purged") return purged(*file) ? 0 : 1;
  if (command == "autopkgtest-caps") return installed_with_caps(*file) ? 0 : 1;
  if (command == "lintian-said") return write_out(joined(lintian_said(*file), "\n"));
  if (command == "setcap-failed") return write_out(joined(setcap_failed(*file), "\n"));

  // The rest read an ELF file's dynamic linking.
  const std::optional<ElfDynamic> elf = elf_dynamic(*file);
  if (!elf) {
    std::fprintf(stderr, "kernel-stage-tool: %s is no ELF file it can read\n", argv[2]);
    return 1;
  }
  if (command == "elf-interpreter") {
    if (elf->interpreter.empty()) return 1;
    return write_out(elf->interpreter + "\n");
  }
  if (command == "elf-needed") return write_out(joined(elf->needed, "\n"));
  if (command == "large-file") {
    const std::vector<std::string> small = small_file_functions(*elf);
    if (!small.empty()) {
      const int written = write_out(joined(small, " ") + "\n");
      return written != 0 ? written : 1;
    }
    return write_out(joined(large_file_functions(*elf), " ") + "\n");
  }
  if (command == "linking") {
    std::vector<std::string> problems;
    if (std::to_string(elf->machine) != argv[3]) problems.push_back(std::string("not an ELF program for machine ") + argv[3]);
    if (elf->interpreter != argv[4])
      problems.push_back(std::string("no interpreter ") + argv[4] + ": not dynamically linked?");
    bool libc = false;
    for (const std::string &lib : elf->needed) libc = libc || lib == "libc.so.6";
    if (!libc) problems.emplace_back("does not need libc.so.6");
    if (problems.empty()) return 0;
    const int written = write_out(joined(problems, "\n"));
    return written != 0 ? written : 1;
  }
  return usage();
}
