// SPDX-License-Identifier: GPL-2.0-or-later
// What the packages stage reads out of the packages' text: the control
// files (.dsc, .changes), the source tarball's and the binary package's
// listings, the Depends field and the copyright file; and what it expects
// of each.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A field of a control file's first paragraph (names compare without
// case); continuation lines follow the first line's value, each on its
// own line without its leading blank. Nothing when the field is not there.
std::optional<std::string> control_field(const std::string &text, const std::string &name);

// The file names a .changes lists in its Files field.
std::vector<std::string> changes_files(const std::string &changes);

// The paths of a source tarball's listing (tar -t) that are build outputs:
// the presets' builds and dpkg-buildpackage's own.
std::vector<std::string> build_outputs(const std::string &listing);

// What is wrong with the binary package's Depends: empty when it holds
// libc6 (>= ...) and libcap2-bin, and neither libc6-i386 nor lib32*
// (amd64's 32-bit compatibility libraries).
std::string depends_problem(const std::string &depends);

// The differences between the binary package's listing (dpkg-deb -c) and
// its expected files (directories aside), as lines "missing: MODE OWNER
// PATH" and "unexpected: ..."; empty when there are none.
std::string contents_problem(const std::string &listing);

// Whether a copyright file is machine-readable (copyright-format 1.0).
bool machine_readable_copyright(const std::string &text);
