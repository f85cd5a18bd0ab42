#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Fuzzes the state-file and isadump reader for SECONDS (default 60) with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz/run.sh [SECONDS]
#
# Builds the fuzz target with CMake into build-fuzz/ (W83627HF_FUZZ), starts
# from the real dumps in tests/fixtures/dumps and the seeds in fuzz/corpus,
# and grows a working corpus in a temporary directory, so the tree is left
# as it was.  Inputs that fail are kept in
# build-fuzz/findings/ (replay one with build-fuzz/state_file_fuzz FILE);
# the exit status is non-zero on any finding.
set -eu

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [SECONDS]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
# The release's own clang (tools/llvm-version), unless FUZZ_CXX names one.
cxx=${FUZZ_CXX:-}
[ -n "$cxx" ] || cxx=clang++-$("$root/tools/llvm-version") || exit 2

mkdir -p "$out/findings"
# The fuzz build of the project (W83627HF_FUZZ), the target alone.
cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug -DW83627HF_FUZZ=ON \
    -DW83627HF_TESTS=OFF -DW83627HF_STATIC=OFF -DW83627HF_WERROR=ON >"$out/configure.log" 2>&1 || {
    cat "$out/configure.log" >&2
    echo "$0: cannot configure the fuzz build in $out" >&2
    exit 2
}
cmake --build "$out" --target state_file_fuzz -j "${FUZZ_JOBS:-4}" >"$out/build.log" 2>&1 || {
    cat "$out/build.log" >&2
    echo "$0: cannot build the fuzz target in $out" >&2
    exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/state-file-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/corpus"
cp "$root"/fuzz/corpus/* "$work/corpus/"
if [ -d "$root/tests/fixtures/dumps" ]; then
    find "$root/tests/fixtures/dumps" -type f -exec cp {} "$work/corpus/" \;
else
    echo "$0: no tests/fixtures/dumps; starting from fuzz/corpus alone" >&2
fi

# libFuzzer's log goes to build-fuzz/fuzz.log; its end, with any report
# and the failing input's name, is shown.
status=0
(cd "$work" && "$out/state_file_fuzz" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -dict="$root/fuzz/state_file.dict" -artifact_prefix="$out/findings/" \
    -print_final_stats=1 corpus) >"$out/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 "$out/fuzz.log" >&2
    echo "$0: the fuzzer found a fault (status $status); inputs in $out/findings/" >&2
    exit 1
fi
grep '^stat::' "$out/fuzz.log" || :
echo "$0: no findings in $seconds s ($(find "$work/corpus" -type f | wc -l) inputs in the corpus)"
