#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# debian/cross-test-verdict, which debian/rules asks whether a cross build's
# suite can run: a program that cannot start skips the suite, one that
# starts and crashes or fails fails the build. Each case is a stand-in for
# the simulated program, the status the verdict must end with and the
# start of the one line it must print (stdout for a skip, stderr for a
# failure). The stand-ins live in WORKDIR (the build tree), where programs
# can run.
set -u
[ $# -eq 1 ] || { echo "usage: $0 WORKDIR" >&2; exit 2; }
verdict=$(cd "$(dirname "$0")/../../debian" && pwd)/cross-test-verdict
dir=$(mktemp -d "$1/cross-test-verdict.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT

# The stand-ins.
printf '#!/bin/sh\necho "sample report"\n' >"$dir/runs"
printf '#!/bin/sh\necho "no state" >&2\nexit 2\n' >"$dir/fails"
# A crash: no core file left behind.
printf '#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n' >"$dir/crashes"
# What the kernel does not take for a program: ENOEXEC, as an i386 ELF on a
# kernel without 32-bit support.
head -c 64 /dev/zero >"$dir/foreign-format"
# A loader that does not exist (the i386 C library not installed) and one
# that cannot be executed (the packages stage's bound-over loader).
printf '#!%s/no-such-loader\n' "$dir" >"$dir/no-loader"
printf '#!/bin/sh\n' >"$dir/noexec-loader"
printf '#!%s/noexec-loader\n' "$dir" >"$dir/loader-not-executable"
chmod 0755 "$dir/runs" "$dir/fails" "$dir/crashes" "$dir/foreign-format" "$dir/no-loader" \
    "$dir/loader-not-executable"
chmod 0644 "$dir/noexec-loader"

skip_line="debian/rules: the suite is built but not run: this machine cannot run i386 programs"
# What bash gives a program that cannot start: 126 or 127, the class, never
# one number, which differs between shells and their versions (a missing
# loader is 127 to Debian 12's bash, 126 to Debian forky's).
cannot_start='12[67]'
bad=0

# expect NAME PROGRAM STATUS STREAM LINE-START (a pattern: $cannot_start
# stands for the class; the texts given hold no other pattern character)
expect() {
    local name=$1 program=$2 want_status=$3 stream=$4 want=$5 out err status got
    out=$(bash "$verdict" i386 "$program" 2>"$dir/stderr")
    status=$?
    err=$(cat "$dir/stderr")
    case $stream in
    stdout) got=$out other=$err ;;
    stderr) got=$err other=$out ;;
    none) got='' other=$out$err ;;
    esac
    # shellcheck disable=SC2053 # LINE-START is a pattern
    if [ "$status" -ne "$want_status" ] || [[ $got != $want* ]] || [ -n "$other" ] ||
        [ "$(printf '%s' "$got" | grep -c '')" -gt 1 ]; then
        echo "FAIL $name: status $status (expected $want_status)"
        echo "    stdout: $out"
        echo "    stderr: $err"
        echo "    expected on $stream: $want..."
        bad=1
    fi
}

expect "runs" "$dir/runs" 0 none ''
expect "exec format error" "$dir/foreign-format" 77 stdout "$skip_line (a test run gave status $cannot_start: "
expect "no loader" "$dir/no-loader" 77 stdout "$skip_line (a test run gave status $cannot_start: "
expect "loader not executable" "$dir/loader-not-executable" 77 stdout "$skip_line (a test run gave status $cannot_start: "
expect "crash" "$dir/crashes" 1 stderr \
    "debian/rules: the i386 simulated program started and was killed by SIGSEGV (status 139)"
expect "failure" "$dir/fails" 1 stderr \
    "debian/rules: the i386 simulated program started and failed with status 2 (no state)"
expect "never built" "$dir/missing" 1 stderr "debian/rules: $dir/missing is missing"

[ "$bad" -eq 0 ] && echo "cross-test verdict: every case as expected"
exit "$bad"
