#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# tools/report in a scratch copy of the checkout, with cmake a stub and the
# two programs stand-ins that end as each case says: it falls back to the
# simulated board on the chip-not-found report alone, and any other end of
# the real program is passed on as it is, its stdout, stderr and status.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tools" "$scratch/tests/expected" "$scratch/build" "$scratch/bin" "$scratch/case"
cp "$top/tools/report" "$scratch/tools/report"
cp "$top/tests/expected/no-chip.txt" "$scratch/tests/expected/no-chip.txt"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
# The real program's stand-in: the case's stdout, stderr and status.
printf '#!/bin/sh\ncat %s/case/out\ncat %s/case/err >&2\nexit "$(cat %s/case/status)"\n' \
    "$scratch" "$scratch" "$scratch" >"$scratch/build/w83627hf-monitor"
printf '#!/bin/sh\necho "the simulated report"\n' >"$scratch/build/w83627hf-monitor-sim"
chmod +x "$scratch/bin/cmake" "$scratch/build/w83627hf-monitor" "$scratch/build/w83627hf-monitor-sim"

no_chip=$(cat "$top/tests/expected/no-chip.txt"; echo .)
no_chip=${no_chip%.}
sim=$'the simulated report\n'
fallback=$'(no W83627HF answering here: the simulated sample board)\n'
refused=$'w83627hf-monitor: cannot access I/O ports 0x295-0x296: Operation not permitted; run it as root\n'
busy=$'w83627hf-monitor: the chip\'s lock (@w83627hf-monitor:0x295) is still held by another process after 1 s; no readings taken\n'
driver=$'w83627hf-monitor: ports 0x295-0x296 are claimed by the kernel driver \'w83627hf\' (/proc/ioports); the chip is left alone: unload the driver (modprobe -r w83627hf), or read its values with \'sensors\'\n'
report=$'LMxx/Super-IO W83627hf monitor for EPoX 8RDA6+Pro mainboard\nVersion 0.06 (Jun  4 2007)\n\n\tVcore voltage  \t: [ 92] =>  1.500 V\n'
unwritten=$'w83627hf-monitor: cannot write the report: No space left on device\n'
bad=0

# expect NAME OUT ERR STATUS  WANT_OUT WANT_ERR WANT_STATUS
expect() {
    printf '%s' "$2" >"$scratch/case/out"
    printf '%s' "$3" >"$scratch/case/err"
    echo "$4" >"$scratch/case/status"
    local status=0
    PATH="$scratch/bin:$PATH" "$scratch/tools/report" >"$scratch/out" 2>"$scratch/err" || status=$?
    if [ "$(cat "$scratch/out"; echo .)" != "$5." ] || [ "$(cat "$scratch/err"; echo .)" != "$6." ] ||
        [ "$status" -ne "$7" ]; then
        echo "FAIL $1: status $status (expected $7)"
        echo "    stdout: $(sed -n 'l 0' "$scratch/out" | tr '\n' ' ')"
        echo "    stderr: $(sed -n 'l 0' "$scratch/err" | tr '\n' ' ')"
        bad=1
    fi
}

expect "no chip here: the simulated board" "$no_chip" "$refused" 1 "$sim" "$refused$fallback" 0
expect "the chip's report" "$report" "" 0 "$report" "" 0
expect "a busy chip" "" "$busy" 1 "" "$busy" 1
expect "a kernel driver's chip" "" "$driver" 1 "" "$driver" 1
expect "a report that could not be written" "$report" "$unwritten" 1 "$report" "$unwritten" 1
expect "the chip-not-found report with another status" "$no_chip" "" 2 "$no_chip" "" 2
expect "more than the chip-not-found report" "${no_chip}x" "" 1 "${no_chip}x" "" 1
expect "less than the chip-not-found report" "${no_chip%?}" "" 1 "${no_chip%?}" "" 1
expect "killed" "" "" 137 "" "" 137

[ "$bad" -eq 0 ] && echo "tools/report: every case as expected"
exit "$bad"
