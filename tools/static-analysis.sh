#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Static analysis of the project's own code, every finding an error:
# clang-tidy (the checks in .clang-tidy) and cppcheck over each source under
# hw/, linux_x86/, report/, sim/, tests/ and fuzz/ that
# BUILD_DIR/compile_commands.json compiles, and shellcheck at warning level
# over every shell script of the tree (the .sh files, and those whose first
# line runs sh, bash or busybox sh), outside its builds. A shellcheck
# disable keeps its reason on its line.
#
#   tools/static-analysis.sh BUILD_DIR
#
# BUILD_DIR is a configured build with CMAKE_EXPORT_COMPILE_COMMANDS=ON.
# The status is 0 when the tools find nothing, 1 on any finding, 2 when
# the analysis cannot run.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" 2>/dev/null && pwd) || {
    echo "$0: $1: no such build directory" >&2
    exit 2
}
db=$build/compile_commands.json
if [ ! -f "$db" ]; then
    echo "$0: $db missing: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
    exit 2
fi
# The release's own clang-tidy (tools/llvm-version), unless CLANG_TIDY names one.
tidy=${CLANG_TIDY:-}
[ -n "$tidy" ] || tidy=clang-tidy-$("$root/tools/llvm-version") || exit 2
cppcheck=${CPPCHECK:-cppcheck}
shellcheck=${SHELLCHECK:-shellcheck}
for tool in "$tidy" "$cppcheck" "$shellcheck"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool not found" >&2
        exit 2
    fi
done
jobs=$(nproc 2>/dev/null || echo 4)

work=$(mktemp -d "${TMPDIR:-/tmp}/static-analysis.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The project's sources as the build compiles them (CMake writes one
# "file" entry a line), relative to the top of the tree; GoogleTest's are
# left out.  The test files first: they take longest.
sed -n 's/^ *"file": *"\(.*\)",\{0,1\} *$/\1/p' "$db" |
    sed -n "s|^$root/||p" | grep -E '^(hw|linux_x86|report|sim|text|tests|fuzz)/' |
    sort -u | sort -t/ -k1,1r >"$work/sources"
if [ ! -s "$work/sources" ]; then
    echo "$0: $db lists none of the project's sources" >&2
    exit 2
fi

cd "$root"
status=0

# clang-tidy prints "N warnings generated." for what its filters then
# hide; only the findings are shown.
quiet() { grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' "$1" || true; }

tidy_status=0
xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet <"$work/sources" >"$work/tidy" 2>&1 ||
    tidy_status=1
quiet "$work/tidy"
if [ "$tidy_status" -ne 0 ]; then
    echo "$0: clang-tidy found problems" >&2
    status=1
fi

# cppcheck 2.11 and later stop following a function's branches past a
# limit unless told to follow them all (older ones always do, and know no
# such option).
level=''
if "$cppcheck" --help 2>/dev/null | grep -q -- '--check-level='; then
    level=--check-level=exhaustive
fi
# shellcheck disable=SC2046 # one word a file
if ! "$cppcheck" ${level:+"$level"} --enable=warning,style,performance,portability --error-exitcode=1 \
    --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt \
    --std=c++17 --language=c++ --library=googletest -I . -j "$jobs" --quiet \
    --template=gcc $(cat "$work/sources"); then
    echo "$0: cppcheck found problems" >&2
    status=1
fi

# The shell scripts, wherever they are: a tree without git (a copy of the
# checkout) is searched as well as a checkout.
find . \( -name .git -o -name 'build*' -o -name 'obj-*' -o -name .debhelper \
    -o -path ./debian/w83627hf-monitor -o -path ./debian/tmp \) -prune -o -type f -print |
    sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r f; do
    case $f in
    *.sh) echo "$f" ;;
    *) head -n 1 "$f" 2>/dev/null | grep -qE '^#! *(/usr)?/bin/((env +)?(ba)?sh|busybox +sh)( |$)' && echo "$f" ;;
    esac
done >"$work/scripts" || true
if [ ! -s "$work/scripts" ]; then
    echo "$0: no shell scripts found under $root" >&2
    exit 2
fi
# Each script is checked with the files it sources (-x), from the top of
# the tree, where their source= directives point.
# shellcheck disable=SC2046 # one word a file
if ! "$shellcheck" -S warning -x $(cat "$work/scripts"); then
    echo "$0: shellcheck found problems" >&2
    status=1
fi
# A disable says why on its own line, as a NOLINT does.
# shellcheck disable=SC2046 # one word a file
if grep -n -E '^[[:space:]]*# shellcheck disable=[A-Za-z0-9,]+[[:space:]]*$' $(cat "$work/scripts"); then
    echo "$0: a shellcheck disable without its reason on its line (# shellcheck disable=SCNNNN # why)" >&2
    status=1
fi

n=$(wc -l <"$work/sources")
s=$(wc -l <"$work/scripts")
if [ "$status" -eq 0 ]; then
    echo "$0: clang-tidy and cppcheck: no findings in $n files; shellcheck: none in $s shell scripts"
fi
exit "$status"
