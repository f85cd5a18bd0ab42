# SPDX-License-Identifier: GPL-2.0-or-later
# The verdicts of a test stage, sourced by the stage scripts: one line per
# check, PASS, FAIL or SKIP, and the last line
#   "NAME: N passed, N failed" (", N skipped" when something was).
# A check that could not even be reached is a failure, never a skip.
#
#   stage_begin NAME       before the first check
#   pass/fail/skip TEXT    one check
#   setup_fail TEXT        the checks cannot be reached: the last line, exit 1
#   stage_stopped STATUS   from an EXIT trap: a run stopped before stage_end
#                          counts as one failure more
#   stage_end              the last line; status 0 when nothing failed, 1
#                          when something did, and $STAGE_SKIP_STATUS (0
#                          unless the caller says, ctest says 77) when
#                          everything was skipped
# shellcheck shell=bash

stage_begin() {
    stage_name=$1
    passed=0
    failed=0
    skipped=0
    stage_finished=0
}

pass() {
    echo "PASS $1"
    passed=$((passed + 1))
}

fail() {
    echo "FAIL $1"
    failed=$((failed + 1))
}

skip() {
    echo "SKIP $1"
    skipped=$((skipped + 1))
}

stage_line() { # FAILED
    local line="$stage_name: $passed passed, $1 failed"
    [ "$skipped" -eq 0 ] || line="$line, $skipped skipped"
    echo "$line"
}

setup_fail() {
    echo "FAIL setup: $1"
    stage_line $((failed + 1))
    stage_finished=1
    exit 1
}

stage_stopped() {
    [ "$stage_finished" -eq 0 ] || return 0
    echo "FAIL setup: stopped before the end (status $1)"
    stage_line $((failed + 1))
    stage_finished=1
}

stage_end() {
    stage_line "$failed"
    stage_finished=1
    if [ "$failed" -gt 0 ]; then return 1; fi
    if [ "$passed" -eq 0 ] && [ "$skipped" -gt 0 ]; then return "${STAGE_SKIP_STATUS:-0}"; fi
    return 0
}
