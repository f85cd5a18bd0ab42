#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# tools/deps' apt-get (tools/deps --apt-get), which waits out another apt's
# lock, against a stand-in apt-get on PATH that is refused a lock a given
# number of times, or fails otherwise: each case is the stand-in's
# behaviour, the status, how many times apt-get must have been run, and a
# line its stderr must hold.
set -u
deps=$(cd "$(dirname "$0")/../../tools" && pwd)/deps
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"

# The stand-in: STUB_LOCKED refusals (as apt 2.6 words them), then
# STUB_THEN: "ok" (prints its arguments, status 0) or "broken" (another
# error, status 100). Each run's arguments go to $dir/calls.
cat >"$dir/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$STUB_DIR/calls"
n=$(grep -c '' "$STUB_DIR/calls")
if [ "$n" -le "$STUB_LOCKED" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
if [ "$STUB_THEN" = broken ]; then
    echo "E: Unable to locate package no-such-package" >&2
    exit 100
fi
echo "apt-get $*"
EOF
chmod 0755 "$dir/bin/apt-get"

bad=0
# expect NAME LOCKED THEN WAIT STATUS CALLS STDERR-LINE
# CALLS "several" is more than one; an empty STDERR-LINE means nothing on stderr.
expect() {
    local name=$1 locked=$2 then=$3 wait=$4 want_status=$5 want_calls=$6 want_err=$7 out status calls
    rm -f "$dir/calls"
    out=$(PATH="$dir/bin:$PATH" STUB_DIR=$dir STUB_LOCKED=$locked STUB_THEN=$then \
        APT_LOCK_WAIT=$wait APT_LOCK_STEP=0.1 bash "$deps" --apt-get install -y demo 2>"$dir/stderr")
    status=$?
    calls=$(grep -c '' "$dir/calls" 2>/dev/null)
    local failed=0
    [ "$status" -eq "$want_status" ] || failed=1
    if [ "$want_calls" = several ]; then
        [ "$calls" -gt 1 ] || failed=1
    else
        [ "$calls" = "$want_calls" ] || failed=1
    fi
    if [ -z "$want_err" ]; then
        [ ! -s "$dir/stderr" ] || failed=1
    else
        grep -qxF -- "$want_err" "$dir/stderr" || failed=1
    fi
    # Every run waits for dpkg's lock and passes the arguments on as given.
    grep -vqE '^-o DPkg::Lock::Timeout=[0-9]+ install -y demo$' "$dir/calls" && failed=1
    if [ "$status" -eq 0 ] && [[ $out != "apt-get -o DPkg::Lock::Timeout="*" install -y demo" ]]; then
        failed=1
    fi
    if [ "$failed" -ne 0 ]; then
        echo "FAIL $name: status $status (expected $want_status), $calls runs (expected $want_calls)"
        echo "    stdout: $out"
        sed 's/^/    stderr: /' "$dir/stderr"
        sed 's/^/    run: /' "$dir/calls"
        echo "    expected on stderr: $want_err"
        bad=1
    fi
}

waiting="tools/deps: another apt holds its lock; trying again for up to 600 s"
expect "free at once" 0 ok 600 0 1 ''
expect "locked twice, then free" 2 ok 600 0 3 "$waiting"
expect "another error is not tried again" 0 broken 600 100 1 "E: Unable to locate package no-such-package"
expect "locked, then another error" 1 broken 600 100 2 "E: Unable to locate package no-such-package"
# Held past the time (long enough to be tried again on a loaded machine):
# apt-get's own refusal and status.
expect "locked for good" 1000 ok 5 100 several \
    "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"

[ "$bad" -eq 0 ] && echo "tools/deps --apt-get: every case as expected"
exit "$bad"
