# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the tests: the program, an ordinary user to run it as, and
# PASS/FAIL lines.
# shellcheck shell=sh
# shellcheck disable=SC2034 # used by the tests that source this
program=/usr/bin/w83627hf-monitor
failures=0
pass() { echo "PASS $*"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
finish() {
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
}
# autopkgtest names a normal user where the testbed has one.
user=${AUTOPKGTEST_NORMAL_USER:-nobody}
# COMMAND... as that user in a login-like environment, never root's.
as_user() {
    setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
        env -i HOME=/tmp PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8 "$@"
}
# FILE's lines that the program may print on stderr: its port grant refused
# (a user's run in a container, a kernel without ioperm) and a kernel
# driver's claim on the ports, which leaves the chip alone.
unexpected_stderr() {
    grep -vE "^w83627hf-monitor: cannot access I/O ports 0x295-0x296: [^;]+; .+\$|^w83627hf-monitor: ports 0x295-0x296 are claimed by .+ \\(/proc/ioports\\); the chip is left alone: .+\$|^w83627hf-monitor: (warning: )?ports 0x295-0x296 are (also )?read by the firmware \\(ACPI region [^ ]+ at 0x[0-9a-f]+-0x[0-9a-f]+\\); .+\$" "$1" || true
}
shown() { head -c 400 "$1" | sed -n 'l 0' | tr '\n' ' '; }
