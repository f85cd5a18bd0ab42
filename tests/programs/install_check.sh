#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install puts the program and its man page in place, and the man
# page renders without a warning.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/w83627hf-monitor share/man/man1/w83627hf-monitor.1; do
    [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
[ -x "$prefix/bin/w83627hf-monitor" ] || { echo "FAIL: program not executable"; exit 1; }

# man itself can fail (a locale that is not generated, man-db's sandbox
# where seccomp is refused): that is a failure with its reason, not silence.
rc=0
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man1/w83627hf-monitor.1" 2>&1 >/dev/null) || rc=$?
if [ "$rc" -ne 0 ]; then
    echo "FAIL: man --warnings could not render the page (status $rc):"
    echo "$warnings"
    exit 1
fi
if [ -n "$warnings" ]; then
    echo "FAIL: man page warnings:"
    echo "$warnings"
    exit 1
fi
rc=0
page=$(MANWIDTH=80 man -E UTF-8 -l "$prefix/share/man/man1/w83627hf-monitor.1" 2>&1) || rc=$?
if [ "$rc" -ne 0 ]; then
    echo "FAIL: man could not render the page (status $rc):"
    echo "$page"
    exit 1
fi
for section in NAME SYNOPSIS OUTPUT "EXIT STATUS" PRIVILEGES CAVEATS; do
    grep -q "^$section" <<<"$page" || { echo "FAIL: man page has no $section"; exit 1; }
done
echo "installed and renders cleanly"
