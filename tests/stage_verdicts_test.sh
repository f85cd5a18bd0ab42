#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The stages' shared verdicts (tests/stage_verdicts.sh): each case is a
# stage's checks, the output it must print and the status it must end with.
set -u
helper=$(cd "$(dirname "$0")" && pwd)/stage_verdicts.sh
bad=0

# expect NAME STATUS OUTPUT [SKIP_STATUS] <<< CHECKS
expect() {
    local name=$1 want_status=$2 want_out=$3 skip_status=${4:-} out status
    out=$(STAGE_SKIP_STATUS=$skip_status bash -c ". '$helper'; stage_begin demo; trap 'stage_stopped \$?' EXIT; $(cat)" 2>&1)
    status=$?
    if [ "$status" -ne "$want_status" ] || [ "$out" != "$want_out" ]; then
        echo "FAIL $name: status $status (expected $want_status), output:"
        printf '%s\n' "$out" | sed 's/^/    /'
        echo "    expected:"
        printf '%s\n' "$want_out" | sed 's/^/    /'
        bad=1
    fi
}

expect "all passed" 0 $'PASS a\nPASS b\ndemo: 2 passed, 0 failed' <<<'pass a; pass b; stage_end'
expect "one failed" 1 $'PASS a\nFAIL b\ndemo: 1 passed, 1 failed' <<<'pass a; fail b; stage_end'
expect "skips beside passes" 0 $'PASS a\nSKIP b\ndemo: 1 passed, 0 failed, 1 skipped' 77 <<<'pass a; skip b; stage_end'
expect "only skips, run by hand" 0 $'SKIP b\ndemo: 0 passed, 0 failed, 1 skipped' <<<'skip b; stage_end'
expect "only skips, under ctest" 77 $'SKIP b\ndemo: 0 passed, 0 failed, 1 skipped' 77 <<<'skip b; stage_end'
expect "a failure beside skips" 1 $'SKIP b\nFAIL c\ndemo: 0 passed, 1 failed, 1 skipped' 77 <<<'skip b; fail c; stage_end'
expect "setup failure counts one more" 1 $'PASS a\nFAIL b\nFAIL setup: no qemu\ndemo: 1 passed, 2 failed' \
    <<<'pass a; fail b; setup_fail "no qemu"; pass never'
expect "stopped before the end" 3 $'PASS a\nFAIL setup: stopped before the end (status 3)\ndemo: 1 passed, 1 failed' \
    <<<'pass a; exit 3'
expect "nothing more after the end" 0 $'PASS a\ndemo: 1 passed, 0 failed' <<<'pass a; stage_end; exit 0'

[ "$bad" -eq 0 ] && echo "stage verdicts: every case as expected"
exit "$bad"
