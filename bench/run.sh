#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# What a report costs beyond starting a program at all.
#
#   bench/run.sh [RUNS]      (RUNS: paired wall-time runs, default 200)
#
# 1. Instructions (callgrind's Ir) of a full simulated report (the sample
#    board, stdout to /dev/null) against an empty static C program built
#    with the same compiler; goal: at most twice the empty program.  Counted
#    twice: in the caller's environment, and in one holding PATH alone, since
#    the C library's start-up work grows with the environment's size.
#    Then the firmware check's walk of one ACPI table of a real DSDT's size
#    (tests/fixtures/acpi/large-dsdt.aml, 64 KiB): instructions a table
#    byte, goal at most 20.
# 2. Wall time over RUNS alternating runs of each: median and mean.
# 3. Heap use of the real program (no chip reachable: it reports none), and
#    of the simulated one, split into our code's allocations and the C and
#    C++ libraries' own.  valgrind cannot see malloc in a static program, so
#    this part uses a dynamically linked build with debug information.
#
# Builds into build-bench/ (Release, static: what ships) and
# build-bench-heap/.  Prints figures and never fails on a slow machine: the
# status is 0 unless something cannot be built or run.
set -eu

runs=${1:-200}
case $runs in
'' | *[!0-9]* | 0)
    echo "usage: $0 [RUNS]" >&2
    exit 2
    ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/build-bench
heap=$root/build-bench-heap
for tool in cmake valgrind callgrind_annotate ms_print; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool not found" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# A build's output is shown only when it fails.
quietly() {
    if ! "$@" >"$work/log" 2>&1; then
        cat "$work/log" >&2
        echo "$0: failed: $*" >&2
        exit 2
    fi
}

quietly cmake -S "$root" -B "$bench" -DCMAKE_BUILD_TYPE=Release -DW83627HF_TESTS=OFF \
    -DW83627HF_STATIC=ON
quietly cmake --build "$bench" -j "$(nproc)" --target w83627hf-monitor-sim w83627hf-monitor
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$bench/CMakeCache.txt")
release_flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$bench/CMakeCache.txt")
# shellcheck disable=SC2086 # the flags are words
quietly "$cxx" -x c $release_flags -static "$root/bench/empty.c" -o "$bench/empty"
quietly "$cxx" -x c -std=c99 -O2 "$root/bench/timing.c" -o "$bench/timing"
# shellcheck disable=SC2086 # the flags are words
quietly "$cxx" -std=c++17 $release_flags -static -I"$root" "$root/bench/table_scan.cpp" \
    "$root/linux_x86/acpi_regions.cpp" -o "$bench/table-scan"

sim=$bench/w83627hf-monitor-sim
empty=$bench/empty
# Neither program may see a state or trace file from the caller.
unset W83627HF_SIM_STATE W83627HF_SIM_TRACE

# Instructions of one run of "$@" with stdout to /dev/null; callgrind's
# output file is kept as $work/$name.cg.
instructions() {
    name=$1
    shift
    if ! (cd "$work" && "$@" valgrind --tool=callgrind --callgrind-out-file="$work/$name.cg" \
        "$prog" >/dev/null 2>"$work/$name.err"); then
        # The program's own status does not matter; valgrind's output does.
        :
    fi
    total=$(sed -n 's/^summary: *//p' "$work/$name.cg" 2>/dev/null)
    if [ -z "$total" ]; then
        cat "$work/$name.err" >&2
        echo "$0: callgrind could not measure $prog" >&2
        exit 2
    fi
    echo "$total"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" 'BEGIN { print (r <= 2 ? "goal <= 2 met" : "over the goal of 2") }'; }

echo "Instructions (callgrind Ir), compiler $cxx, Release, static:"
for envname in caller path-only; do
    if [ "$envname" = caller ]; then
        set -- env
        label="this environment ($(env | wc -l) variables)"
    else
        set -- env -i PATH="/usr/bin:/bin"
        label="PATH alone"
    fi
    prog=$sim
    sim_ir=$(instructions "sim-$envname" "$@")
    prog=$empty
    empty_ir=$(instructions "empty-$envname" "$@")
    r=$(ratio "$sim_ir" "$empty_ir")
    echo "  $label:"
    printf '    simulated report %9d\n    empty program    %9d\n    ratio %11s   (%s)\n' \
        "$sim_ir" "$empty_ir" "$r" "$(verdict "$r")"
done
dump=$root/tests/fixtures/dumps/tyan-i7505-banks.isadump
if [ -f "$dump" ]; then
    prog=$sim
    dump_ir=$(W83627HF_SIM_STATE=$dump instructions sim-dump env)
    echo "  for comparison, the report of a 3-table isadump file (${dump#"$root"/}): $dump_ir"
fi
# Each function's own instructions, "COUNT NAME" a line.
own_costs() {
    callgrind_annotate --inclusive=no --threshold=100 "$1" 2>/dev/null |
        awk '/file:function/ { on = 1; next } on && NF == 0 { exit } on { print }' |
        sed -n 's/^ *\([0-9,]*\) *([ 0-9.]*%) *[^:]*:\([^[]*[^[ ]\) *\[.*/\1 \2/p' |
        awk '{ n = $1; gsub(",", "", n); print n substr($0, length($1) + 1) }'
}
own_costs "$work/empty-caller.cg" >"$work/empty.own"
own_costs "$work/sim-caller.cg" >"$work/sim.own"
echo "  what the simulated report adds to the empty program, by function (this environment):"
awk 'NR == FNR { base[substr($0, index($0, " ") + 1)] = $1; next }
     { name = substr($0, index($0, " ") + 1); d = $1 - base[name]; if (d > 0) print d, name }' \
    "$work/empty.own" "$work/sim.own" | sort -rn | head -12 |
    awk '{ n = $1; $1 = ""; printf "    %7d %s\n", n, substr($0, 2) }'

echo "  the report's own work (simulated report less the empty program, PATH alone): $((sim_ir - empty_ir))" \
    "($(awk -v d=$((sim_ir - empty_ir)) 'BEGIN { print (d <= 32000 ? "goal <= 32,000 met" : "over the goal of 32,000") }'))"

table=$root/tests/fixtures/acpi/large-dsdt.aml
if [ -f "$table" ]; then
    bytes=$(wc -c <"$table")
    # one program, which walks the table when started as table-scan
    cp "$bench/table-scan" "$work/table-read"
    prog=$work/table-read
    read_ir=$(instructions table-read env W83627HF_BENCH_TABLE="$table")
    prog=$bench/table-scan
    scan_ir=$(instructions table-scan env W83627HF_BENCH_TABLE="$table")
    per_byte=$(awk -v d=$((scan_ir - read_ir)) -v n="$bytes" 'BEGIN { printf "%.1f", d / n }')
    echo "  the walk of one ACPI table (${table#"$root"/}, $bytes bytes): $((scan_ir - read_ir)) instructions," \
        "$per_byte a byte ($(awk -v r="$per_byte" 'BEGIN { print (r <= 20 ? "goal <= 20 met" : "over the goal of 20") }'))"
fi

echo
echo "Wall time over $runs alternating runs each, stdout to /dev/null:"
"$bench/timing" "$runs" "$sim" "$empty" || {
    echo "$0: the wall-time runs failed" >&2
    exit 2
}

echo
quietly cmake -S "$root" -B "$heap" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DW83627HF_TESTS=OFF \
    -DW83627HF_STATIC=OFF
quietly cmake --build "$heap" -j "$(nproc)" --target w83627hf-monitor-sim w83627hf-monitor

# Our sources' file names, to tell our frames from the libraries'.
ours=$(cd "$root" && find hw report sim -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) -exec basename {} \; |
    tr '\n' ' ')

# Heap use of one run of a program ($1: a short name for the files, $2:
# what to call it, $3: the program, then how to start it): the total as memcheck counts it, then each allocation site.
# A site is ours when the allocating code is in our sources or is C++
# library code inlined into them (a container growing); otherwise it is
# the C or C++ library's own, as stdout's buffer or the C++ run time's
# start-up.
heap_use() {
    key=$1
    label=$2
    prog=$3
    shift 3
    chmod 1777 "$work"
    (cd "$work" && "$@" valgrind --tool=memcheck --xtree-memory=full \
        --xtree-memory-file="$work/$key.ms" "$prog" >/dev/null 2>"$work/$key.err") || :
    total=$(sed -n 's/^==[0-9]*== *total heap usage: //p' "$work/$key.err")
    if [ -z "$total" ] || [ ! -f "$work/$key.ms" ]; then
        cat "$work/$key.err" >&2
        echo "$0: memcheck could not measure $prog" >&2
        exit 2
    fi
    echo "  $label: $total"
    ms_print --threshold=0 "$work/$key.ms" | awk -v ours="$ours" '
        function file_of(frame) { # "f (x.cpp:12)" -> "x.cpp"; "(in /lib/...)" -> ""
            if (frame ~ /\(in \//) return ""
            if (!match(frame, /\([^()]*:[0-9]+\)$/)) return ""
            f = substr(frame, RSTART + 1, RLENGTH - 2)
            sub(/:[0-9]+$/, "", f)
            return f
        }
        function is_ours(f) { return f != "" && index(" " ours, " " f " ") > 0 }
        BEGIN { n = 0 }
        /totBk : total allocated Blocks/ { section = "blocks"; next }
        /totB : total allocated Bytes/ { section = "bytes"; next }
        / : / && /^[0-9.]+% / { section = ""; next }
        section == "" || !/->/ { next }
        {
            match($0, /\([0-9,]+B\)/); amount = substr($0, RSTART + 1, RLENGTH - 3)
            gsub(",", "", amount)
            match($0, /0x[0-9A-Fa-f]+: /); frame = substr($0, RSTART + RLENGTH)
            address = substr($0, RSTART, RLENGTH - 2)
        }
        /^->/ {
            site = address
            if (section == "blocks" && amount > 0) { order[++n] = site; first[site] = frame; blocks[site] = amount }
            else bytes[site] = amount
            next
        }
        section == "blocks" && !(site in caller) && is_ours(file_of(frame)) { caller[site] = frame }
        END {
            for (i = 1; i <= n; ++i) {
                s = order[i]
                f = file_of(first[s])
                mine = is_ours(f) || (f ~ /\.h$/ && (s in caller))
                if (mine) { our_blocks += blocks[s]; our_bytes += bytes[s] }
                from = (s in caller) && caller[s] != first[s] ? ", from " caller[s] : ""
                printf "    %-9s %4d blocks %7d bytes  %s%s\n", mine ? "ours" : "library", \
                    blocks[s], bytes[s], first[s], from
            }
            printf "    our code: %d blocks, %d bytes\n", our_blocks, our_bytes
        }'
}

echo "Heap use (valgrind memcheck, dynamically linked RelWithDebInfo build):"
# The real program must not reach the ports: as root it runs as nobody,
# with no capabilities, so the kernel refuses them and it reports no chip.
if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null 2>&1; then
        echo "$0: running as root without setpriv: cannot keep the real program off the ports" >&2
        exit 2
    fi
    cp "$heap/w83627hf-monitor" "$work/w83627hf-monitor"
    chmod 755 "$work" "$work/w83627hf-monitor"
    heap_use real "w83627hf-monitor (as nobody, no chip)" "$work/w83627hf-monitor" setpriv --reuid=65534 --regid=65534 --clear-groups
else
    heap_use real "w83627hf-monitor (no chip)" "$heap/w83627hf-monitor" env
fi
heap_use sim "w83627hf-monitor-sim (sample board)" "$heap/w83627hf-monitor-sim" env
