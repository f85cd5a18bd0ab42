#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Run by run-debian13-tests.sh as root inside the Debian 13 root, with the
# checkout in /src: every step a PASS or FAIL line, its log in /logs.
#
#   /in-root.sh FUZZ_SECONDS
set -uo pipefail
fuzz_seconds=$1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME=/root TMPDIR=/tmp
mkdir -p /logs
cd /src || exit 1
jobs=$(nproc)

# The stage tool of the first build that has one, to read ctest's logs.
stage_tool() {
    local t
    for t in build/tests/kernel-stage-tool build-i686/tests/kernel-stage-tool; do
        if [ -x "$t" ]; then
            "$t" "$@"
            return
        fi
    done
    return 2
}

# step NAME COMMAND... -> PASS or FAIL with the time taken; the end of the
# log on failure.
step() {
    local name=$1 start rc=0 log summary
    shift
    log=/logs/$(echo "$name" | tr -c 'a-zA-Z0-9\n' -).log
    start=$(date +%s)
    "$@" >"$log" 2>&1 </dev/null || rc=$?
    # ctest's closing line, with the skipped tests counted.
    summary=$(stage_tool ctest-summary "$log" 2>/dev/null || true)
    [ -z "$summary" ] || summary="$summary; "
    if [ "$rc" -eq 0 ]; then
        echo "PASS $name: $summary$(($(date +%s) - start)) s"
    else
        echo "FAIL $name (status $rc): $summary$(($(date +%s) - start)) s"
        tail -n 30 "$log" | sed 's/^/    /'
    fi
    return "$rc"
}

# shellcheck disable=SC2317 # run through step
preset_suite() {
    cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs" && ctest --preset "$1" -j "$jobs"
}
# The suite as uid 1000, on the builds root made: the build tree handed to
# that user, as a build user's own would be.
# shellcheck disable=SC2317 # run through step
user_suite() {
    chown -R 1000:1000 /src &&
        setpriv --reuid=1000 --regid=1000 --clear-groups env HOME=/tmp ctest --preset "$1" -j "$jobs"
}

# shellcheck disable=SC1091 # the root's own
. /etc/os-release
if [ "${VERSION_CODENAME:-}" = trixie ]; then
    echo "PASS the root is Debian ${VERSION_ID:-?} ($VERSION_CODENAME), with g++ $(g++ -dumpversion), cmake $(cmake --version | sed -n '1s/.* //p'), clang-tidy $(tools/llvm-version)"
else
    echo "FAIL the root is ${PRETTY_NAME:-unknown}, not Debian 13"
fi
if mountpoint -q /; then
    echo "FAIL / is a mount point here: the run does not stand for a plain chroot"
else
    echo "PASS / is no mount point: root in a plain chroot"
fi

# i686 first: the native suite runs the i686 programs under its harness.
step "i686 suite as root" preset_suite i686
step "native suite as root" preset_suite native
step "static analysis (clang-tidy $(tools/llvm-version), $(cppcheck --version))" tools/static-analysis.sh build
step "sanitize suite as root" preset_suite sanitize
# The Release builds (-O3) with Debian 13's compilers: their new warnings
# are errors here, as the presets make them.
step "GCC $(g++ -dumpversion) Release suite as root" preset_suite release
step "clang $(clang++ -dumpversion) Release suite as root" preset_suite clang-release
if [ "$fuzz_seconds" -gt 0 ]; then
    step "fuzz ($fuzz_seconds s, clang $(tools/llvm-version))" fuzz/run.sh "$fuzz_seconds"
fi
step "i686 suite as uid 1000" user_suite i686
step "native suite as uid 1000" user_suite native
exit 0
