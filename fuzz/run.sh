#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Fuzzes the state-file and isadump reader, then the reader of the
# firmware's ACPI tables, for SECONDS each (default 60) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz/run.sh [SECONDS]
#
# Builds the fuzz targets with CMake into build-fuzz/ (W83627HF_FUZZ); the
# state-file target starts from the real dumps in tests/fixtures/dumps and
# the seeds in fuzz/corpus, the ACPI one from the compiled tables in
# tests/fixtures/acpi.  Each grows a working corpus in a temporary
# directory, so the tree is left as it was.  Inputs that fail are kept in
# build-fuzz/findings/TARGET-* (replay one with build-fuzz/TARGET FILE);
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
# The fuzz build of the project (W83627HF_FUZZ), the targets alone.
cmake -S "$root" -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug -DW83627HF_FUZZ=ON \
    -DW83627HF_TESTS=OFF -DW83627HF_STATIC=OFF -DW83627HF_WERROR=ON >"$out/configure.log" 2>&1 || {
    cat "$out/configure.log" >&2
    echo "$0: cannot configure the fuzz build in $out" >&2
    exit 2
}
cmake --build "$out" --target state_file_fuzz acpi_table_fuzz -j "${FUZZ_JOBS:-4}" >"$out/build.log" 2>&1 || {
    cat "$out/build.log" >&2
    echo "$0: cannot build the fuzz targets in $out" >&2
    exit 2
}

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# fuzz TARGET DICT MAX_LEN SEED...: libFuzzer's log goes to
# build-fuzz/TARGET.log; its end, with any report and the failing input's
# name, is shown.
fuzz() {
    target=$1 dict=$2 max_len=$3
    shift 3
    mkdir "$work/$target"
    for seed in "$@"; do
        if [ -d "$seed" ]; then
            find "$seed" -type f -exec cp {} "$work/$target/" \;
        elif [ -f "$seed" ]; then
            cp "$seed" "$work/$target/"
        else
            echo "$0: no $seed; $target starts without it" >&2
        fi
    done
    status=0
    (cd "$work" && "$out/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        -dict="$dict" -artifact_prefix="$out/findings/$target-" \
        -print_final_stats=1 "$target") >"$out/$target.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$out/$target.log" >&2
        echo "$0: the fuzzer found a fault in $target (status $status); inputs in $out/findings/" >&2
        exit 1
    fi
    grep '^stat::' "$out/$target.log" || :
    echo "$0: $target: no findings in $seconds s ($(find "$work/$target" -type f | wc -l) inputs in the corpus)"
}

fuzz state_file_fuzz "$root/fuzz/state_file.dict" 16384 "$root"/fuzz/corpus "$root/tests/fixtures/dumps"
# The tables as iasl compiles them; 64 KiB holds a real DSDT's size.
fuzz acpi_table_fuzz "$root/fuzz/acpi_table.dict" 65536 "$root"/tests/fixtures/acpi/*.aml
