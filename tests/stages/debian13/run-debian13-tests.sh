#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The suite on Debian 13, from a machine of any Debian release: built and
# run in a fresh Debian 13 (trixie) root, set up by tools/deps there.
#
#   tests/stages/debian13/run-debian13-tests.sh --cache DIR
#
# The root is made once with mmdebstrap (tools/deps run inside it) and kept
# as a tarball in the cache DIR; it is made again when it is damaged or
# tools/deps has changed since. Each run unpacks it afresh into a scratch
# directory below DIR, with a copy of this checkout as /src, and enters it
# as root in a plain chroot whose / is no mount point, as a Debian build
# chroot is. There: the i686 and native presets' suites, the sanitizer
# preset's, the GCC and clang Release presets', static analysis with Debian 13's clang-tidy and cppcheck, the
# fuzzer for FUZZ_SECONDS (default 60; 0 leaves it out), and the i686 and
# native suites once more as an ordinary user (uid 1000).
#
# The only mount, /proc, is made inside a mount and PID namespace of the
# run's own (unshare), so it ends with that namespace, whatever way the run
# ends; the scratch directory is removed with rm --one-file-system, and only
# when findmnt shows nothing mounted below it (tests/stages/stage_lib.sh). Where
# this script itself runs in a plain chroot, whose / is no mount point and
# cannot be made private, the namespace keeps the propagation it is given
# and the /proc mount is made private; where even that would reach the
# namespace outside, the run is skipped with the reason.
#
# One line per check, PASS, FAIL or SKIP; the last line is
# "debian13: N passed, N failed". Exits 1 when anything failed or could not
# be run, 2 on bad usage. Not root: one SKIP line, status 0.
set -euo pipefail

usage() {
    echo "usage: $0 --cache DIR" >&2
    exit 2
}

repo=$(cd "$(dirname "$0")/../../.." && pwd)
cache=''
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --cache) cache=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[ -n "$cache" ] || usage
fuzz_seconds=${FUZZ_SECONDS:-60}
[[ $fuzz_seconds =~ ^[0-9]+$ ]] || usage

# shellcheck source=tests/stages/stage_lib.sh
. "$repo/tests/stages/stage_lib.sh"
stage_begin debian13

if [ "$(id -u)" -ne 0 ]; then
    skip "the Debian 13 root needs root (it unpacks a root file system and chroots into it): run this script as root"
    stage_end
    exit
fi
for tool in mmdebstrap:mmdebstrap unshare:util-linux findmnt:util-linux chroot:coreutils tar:tar sha256sum:coreutils; do
    command -v "${tool%%:*}" >/dev/null || setup_fail "${tool%%:*} not found (Debian package ${tool#*:})"
done

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The scratch directory, removed on every way out (a tree still mounted
# is left in place and counts as a failure), once the run in it is stopped.
stage_scratch "$cache"
work=$stage_work
# The run in the root, stopped: unshare and the PID namespace's first
# process killed, which takes every process of the namespace with it; the
# first process has gone (or is a zombie) only once they all have.
upid=''
stop_run() {
    local child
    [ -n "$upid" ] || return 0
    child=$(awk -v p="$upid" '$4 == p { print $1; exit }' /proc/[0-9]*/stat 2>/dev/null || true)
    kill -KILL "$upid" 2>/dev/null || true
    if [ -n "$child" ]; then
        kill -KILL "$child" 2>/dev/null || true
        for _ in $(seq 100); do
            [ -e "/proc/$child" ] && [ "$(cut -d' ' -f3 "/proc/$child/stat" 2>/dev/null)" != Z ] || break
            sleep 0.1
        done
    fi
    upid=''
}
stage_at_exit stop_run
if ! stage_mount_namespace "$work"; then
    skip "the Debian 13 root cannot be entered: $stage_no_mounts"
    stage_end
    exit
fi

# ---------------------------------------------------------------- the root

root_tar=$cache/trixie.tar
root_tmp=$cache/.trixie.new.tar
stamp=$cache/trixie.stamp
# What the root was made from: a change to tools/deps, other than to its
# comments, makes it again.
made_from() { cat "$repo/tools/deps" "$repo/tools/llvm-version" | grep -v '^ *#' | sha256sum | cut -d' ' -f1; }
# A cached root is of use only whole: an interrupted or damaged tarball is
# made again.
root_ok() {
    [ -s "$root_tar" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$(made_from)" ] &&
        tar -tf "$root_tar" ./usr/bin/cmake ./usr/bin/i686-linux-gnu-g++ ./usr/bin/clang++ ./usr/src/googletest \
            ./usr/bin/setpriv ./var/lib/dpkg/status ./dev/null ./dev/full >/dev/null 2>&1
}
make_root() {
    rm -f "$root_tar" "$root_tmp" "$stamp"
    # No mirror named: mmdebstrap takes Debian's own, with the updates and
    # security suites of a stable release.
    # shellcheck disable=SC2016 # "$1" is the hooks' own: the root
    mmdebstrap --quiet --variant=apt --include=ca-certificates --format=tar \
        --customize-hook="copy-in $repo/tools/deps $repo/tools/llvm-version /tmp" \
        --customize-hook='chroot "$1" bash /tmp/deps' \
        --customize-hook='rm -f "$1/tmp/deps" "$1/tmp/llvm-version"' \
        trixie "$root_tmp" >"$work/mmdebstrap.log" 2>&1 </dev/null &&
        mv "$root_tmp" "$root_tar" && made_from >"$stamp"
}
if ! root_ok; then
    start=$(date +%s)
    if make_root && root_ok; then
        echo "note: made the Debian 13 root $(basename "$root_tar") (tools/deps run in it) in $(($(date +%s) - start)) s"
    else
        rm -f "$root_tar" "$root_tmp" "$stamp"
        tail -n 20 "$work/mmdebstrap.log" | sed 's/^/    /'
        setup_fail "mmdebstrap could not make a Debian 13 root with tools/deps' packages"
    fi
fi

root=$work/root
mkdir "$root"
tar -xf "$root_tar" -C "$root" || setup_fail "$root_tar cannot be unpacked"
# The checkout as it is, without its builds.
mkdir "$root/src"
if git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$repo" && git ls-files -z -co --exclude-standard | tar -c --null -T - -f -) | tar -x -C "$root/src"
else
    (cd "$repo" && tar -c --exclude='./build*' --exclude=./obj-* -f - .) | tar -x -C "$root/src"
fi
cp "$repo/tests/stages/debian13/in-root.sh" "$root/in-root.sh"

# ---------------------------------------------------------------- the run

# The chroot's only mount, /proc, in namespaces of the run's own: it ends
# with them, and the run's processes end with its PID namespace.
start=$(date +%s)
rc=0
# shellcheck disable=SC2016 # the inner shell's own arguments
# In the background, so that a signal to this script stops it at once.
"${stage_unshare_m[@]}" --pid --fork --kill-child \
    bash -c 'mount -t proc proc "$1/proc" && mount --make-private "$1/proc" && exec chroot "$1" /bin/bash /in-root.sh "$2"' \
    in-root "$root" "$fuzz_seconds" </dev/null >"$work/in-root.out" 2>&1 &
upid=$!
wait "$upid" || rc=$?
upid=''
cat "$work/in-root.out"
stage_take "$work/in-root.out"
if [ "$rc" -ne 0 ] && ! grep -q '^FAIL ' "$work/in-root.out"; then
    fail "the run in the Debian 13 root ended with status $rc and no FAIL line"
fi
rm -rf "$cache/last-logs"
if [ "$failed" -gt 0 ] && [ -d "$root/logs" ]; then
    cp -r "$root/logs" "$cache/last-logs"
    echo "the logs of the run are kept in $cache/last-logs"
fi
echo "note: the run in the Debian 13 root took $(($(date +%s) - start)) s"

stage_end
