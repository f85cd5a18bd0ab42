#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The x87 check (x87_only.sh) on small objects built from x87_only_samples.cpp:
# the x87 arithmetic passes; the same arithmetic on SSE2 registers, and the
# SSE and SSE2 instructions that need no SSE register, fail it, each one
# named in its report.
set -u
[ $# -eq 3 ] || { echo "usage: $0 X87-OBJECT SSE-MATH-OBJECT SSE-INSTRUCTIONS-OBJECT" >&2; exit 2; }
check=$(cd "$(dirname "$0")" && pwd)/x87_only.sh
x87=$1 sse_math=$2 sse_insns=$3
bad=0

# expect NAME STATUS WANTED-LINE-PATTERN... -- OBJECT...
expect() {
    local name=$1 want_status=$2 out status pattern failed=0
    shift 2
    local patterns=()
    while [ "$1" != -- ]; do
        patterns+=("$1")
        shift
    done
    shift
    out=$(bash "$check" "$@" 2>&1)
    status=$?
    [ "$status" -eq "$want_status" ] || { echo "FAIL $name: status $status (expected $want_status)"; failed=1; }
    for pattern in "${patterns[@]}"; do
        grep -qE "$pattern" <<<"$out" || { echo "FAIL $name: no line matching '$pattern'"; failed=1; }
    done
    if [ "$failed" -ne 0 ]; then
        printf '%s\n' "$out" | sed 's/^/    /'
        bad=1
    fi
}

expect "x87 arithmetic" 0 '^x87 only: 1 files, no SSE$' -- "$x87"
# The x87 object first: the check looks at every file, not only the first.
expect "arithmetic on SSE2 registers" 1 "^FAIL: SSE in .*$(basename "$sse_math"):\$" \
    '[[:space:]]mulsd[[:space:]].*%xmm[0-9]' -- "$x87" "$sse_math"
expect "SSE instructions without SSE registers" 1 "^FAIL: SSE in .*$(basename "$sse_insns"):\$" \
    '[[:space:]]sfence$' '[[:space:]]lfence$' '[[:space:]]mfence$' '[[:space:]]clflush[[:space:]]' \
    '[[:space:]]movnti[[:space:]]' '[[:space:]]prefetchnta[[:space:]]' '[[:space:]]ldmxcsr[[:space:]]' \
    '[[:space:]]stmxcsr[[:space:]]' '[[:space:]]pmaxub[[:space:]].*%mm[0-9]' -- "$x87" "$sse_insns"

[ "$bad" -eq 0 ] && echo "x87 check: every case as expected"
exit "$bad"
