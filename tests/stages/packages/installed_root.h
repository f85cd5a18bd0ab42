// SPDX-License-Identifier: GPL-2.0-or-later
// What the packages stage reads of the package installed into a minimal
// Debian root, and of autopkgtest's and lintian's output: the program's
// mode and file capabilities as stat and getcap print them, its C library
// from ldd and dpkg, dpkg's state after the purge, and what setcap said
// where /usr/bin takes no file capabilities.
#pragma once

#include <optional>
#include <string>
#include <vector>

// How the package was installed: on an ordinary /usr/bin, on one that
// takes no file capabilities (ramfs), or under the administrator's
// "dpkg-statoverride --add root staff 0750".
enum class InstallKind : unsigned char { kPlain, kNoCaps, kStatOverride };
std::optional<InstallKind> install_kind(const std::string &name);  // plain, nocaps, statoverride

// The program's mode as stat -c '%a %U %G' prints it for each kind
// ("755 root root", "4755 root root", "750 root staff").
std::string expected_mode(InstallKind kind);
bool mode_as_expected(const std::string &stat_output, InstallKind kind);

// What getcap PROGRAM must print: "PROGRAM cap_dac_read_search,cap_sys_rawio=ep" on a plain
// install, nothing otherwise.
std::string expected_caps(const std::string &program, InstallKind kind);
// getcap's output against that: the program's capabilities exactly
// CAP_SYS_RAWIO and CAP_DAC_READ_SEARCH, effective and permitted and not
// inheritable (in either of getcap's forms,
// "PATH cap_dac_read_search,cap_sys_rawio=ep" and "PATH = cap_dac_read_search,cap_sys_rawio+ep"),
// or no line at all.
bool caps_as_expected(const std::string &getcap_output, const std::string &program, InstallKind kind);

// setcap's output on a file system without extended attributes: it said
// that the file system does not support them.
bool setcap_refused(const std::string &setcap_output);

// The path ldd resolves libc.so.6 to; empty when it names none.
std::string ldd_libc(const std::string &ldd_output);

// The i386 program's C library is i386's libc6 and amd64's 32-bit
// compatibility library libc6-i386 is not installed: DPKG_S is dpkg -S of
// that library, LIBC6_I386 dpkg-query's line for libc6-i386.
bool i386_libc(const std::string &dpkg_s, const std::string &libc6_i386);

// dpkg-query -W -f '${Status}\n' after the purge: dpkg no longer knows the
// package (no such package, or "... not-installed").
bool purged(const std::string &status_after);

// debian/tests/installed's stdout: it passed the package as installed
// with exactly CAP_SYS_RAWIO and CAP_DAC_READ_SEARCH (not the setuid fallback).
bool installed_with_caps(const std::string &installed_stdout);

// Lintian's output less its warning about running as root: the tags and
// notes it gave, one a line.
std::vector<std::string> lintian_said(const std::string &log);
