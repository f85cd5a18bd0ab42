#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The stage library (tests/stages/stage_lib.sh): each case is a stage's checks,
# the output it must print and the status it must end with; then a run
# killed by a signal, and the guard that keeps a tree with a mount below it.
set -u
lib=$(cd "$(dirname "$0")" && pwd)/stage_lib.sh
bad=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/stage-lib-test.XXXXXX")
trap 'rm -rf --one-file-system "$scratch"' EXIT

report() { # NAME STATUS WANT-STATUS OUTPUT WANT-OUTPUT
    if [ "$2" -ne "$3" ] || [ "$4" != "$5" ]; then
        echo "FAIL $1: status $2 (expected $3), output:"
        printf '%s\n' "$4" | sed 's/^/    /'
        echo "    expected:"
        printf '%s\n' "$5" | sed 's/^/    /'
        bad=1
    fi
}

# expect NAME STATUS OUTPUT [SKIP_STATUS] <<< CHECKS
expect() {
    local name=$1 want_status=$2 want_out=$3 skip_status=${4:-} out status
    out=$(cd "$scratch" && STAGE_SKIP_STATUS=$skip_status bash -c ". '$lib'; stage_begin demo; $(cat)" 2>&1)
    status=$?
    report "$name" "$status" "$want_status" "$out" "$want_out"
}

expect "all passed" 0 $'PASS a\nPASS b\ndemo: 2 passed, 0 failed' <<<'pass a; pass b; stage_end'
expect "one failed" 1 $'PASS a\nFAIL b\ndemo: 1 passed, 1 failed' <<<'pass a; fail b; stage_end'
expect "skips beside passes" 0 $'PASS a\nSKIP b\ndemo: 1 passed, 0 failed, 1 skipped' 77 <<<'pass a; skip b; stage_end'
expect "only skips, run by hand" 0 $'SKIP b\ndemo: 0 passed, 0 failed, 1 skipped' <<<'skip b; stage_end'
expect "only skips, under ctest" 77 $'SKIP b\ndemo: 0 passed, 0 failed, 1 skipped' 77 <<<'skip b; stage_end'
expect "a failure beside skips" 1 $'SKIP b\nFAIL c\ndemo: 0 passed, 1 failed, 1 skipped' 77 <<<'skip b; fail c; stage_end'
expect "setup failure counts one more" 1 $'PASS a\nFAIL b\nFAIL setup: no qemu\ndemo: 1 passed, 2 failed' \
    <<<'pass a; fail b; setup_fail "no qemu"; pass never'
expect "setup failure in a stage with set -e" 1 $'FAIL setup: no qemu\ndemo: 0 passed, 1 failed' \
    <<<'set -e; setup_fail "no qemu"'
expect "stopped before the end keeps its status" 3 \
    $'PASS a\nFAIL setup: stopped before the end (status 3)\ndemo: 1 passed, 1 failed' <<<'pass a; exit 3'
# The status follows the line: "1 failed" never ends with 0, nor with
# ctest's skip status.
expect "stopped with status 0 fails" 1 \
    $'PASS a\nFAIL setup: stopped before the end (status 0)\ndemo: 1 passed, 1 failed' <<<'pass a; exit 0'
expect "stopped with the skip status fails" 1 \
    $'SKIP a\nFAIL setup: stopped before the end (status 77)\ndemo: 0 passed, 1 failed, 1 skipped' 77 <<<'skip a; exit 77'
expect "an error under set -e" 1 \
    $'PASS a\nFAIL setup: stopped before the end (status 1)\ndemo: 1 passed, 1 failed' <<<'set -e; pass a; false; pass never'
expect "stopped while a function writes to a file" 3 \
    $'PASS a\nFAIL setup: stopped before the end (status 3)\ncleaned\ndemo: 1 passed, 1 failed' \
    <<<'stage_at_exit echo cleaned; f() { echo inner; exit 3; }; pass a; f >inner.txt'
expect "nothing more after the end" 0 $'PASS a\ndemo: 1 passed, 0 failed' <<<'pass a; stage_end; exit 0'
expect "an exit 0 after a failed end" 1 $'FAIL a\ndemo: 0 passed, 1 failed' <<<'fail a; stage_end; exit 0'
expect "the former name's EXIT trap" 4 \
    $'PASS a\nFAIL setup: stopped before the end (status 4)\ndemo: 1 passed, 1 failed' \
    <<<"trap 'stage_stopped \$?' EXIT; pass a; exit 4"
expect "cleanups, last first, before the line" 0 $'PASS a\nsecond\nfirst\ndemo: 1 passed, 0 failed' \
    <<<'stage_at_exit echo first; stage_at_exit echo second; pass a; stage_end'
expect "cleanups on a setup failure, once" 1 $'FAIL setup: x\ncleaned\ndemo: 0 passed, 1 failed' \
    <<<'stage_at_exit echo cleaned; setup_fail x'
expect "cleanups on a stop" 5 $'FAIL setup: stopped before the end (status 5)\ncleaned\ndemo: 0 passed, 1 failed' \
    <<<'stage_at_exit echo cleaned; exit 5'
expect "a failing cleanup is a failure" 1 $'PASS a\nFAIL cleanup: false ended with status 1\ndemo: 1 passed, 1 failed' \
    <<<'stage_at_exit false; pass a; stage_end'
expect "a cleanup's words kept apart" 0 $'a b|c\ndemo: 0 passed, 0 failed' \
    <<<"stage_at_exit printf '%s|%s\n' 'a b' c; stage_end"
printf 'PASS x\nFAIL y\nSKIP z\n  PASS indented, not a verdict\nnote: PASS\n' >"$scratch/inner.out"
expect "an inner run's lines counted" 1 $'PASS a\ndemo: 2 passed, 1 failed, 1 skipped' \
    <<<'pass a; stage_take inner.out; stage_end'

# A run killed by a signal while it waits: its line, its status, its
# scratch directory gone. Killed runs of before are cleared at the start,
# but not the directory of a run still going (another stage's, say).
mkdir -p "$scratch/cache/run.killed-before/sub" "$scratch/cache/run.going/sub"
sleep 60 &
going=$!
echo "$going" >"$scratch/cache/run.going/.owner"
cat >"$scratch/stage.sh" <<STAGE
set -eu
. '$lib'
stage_begin demo
stage_scratch '$scratch/cache'
echo "\$stage_work" >'$scratch/work'
pass started
sleep 60 &
stage_at_exit kill \$!
wait
STAGE

bash "$scratch/stage.sh" >"$scratch/killed.out" 2>&1 &
pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/work" ] && grep -q 'PASS started' "$scratch/killed.out" && break
    sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
status=$?
report "killed by SIGTERM" "$status" 143 "$(cat "$scratch/killed.out")" \
    $'PASS started\nFAIL setup: stopped before the end (status 143)\ndemo: 1 passed, 1 failed'
if [ -e "$(cat "$scratch/work")" ] || [ -e "$scratch/cache/run.killed-before" ]; then
    echo "FAIL killed by SIGTERM: a scratch directory is left: $(ls "$scratch/cache")"
    bad=1
fi
[ -d "$scratch/cache/run.going/sub" ] || { echo "FAIL killed by SIGTERM: a going run's directory was cleared"; bad=1; }
kill "$going"

# The guard: the tree is kept while the mounts cannot be read.
mkdir -p "$scratch/nofindmnt/bin" "$scratch/keep/sub"
printf '#!/bin/sh\nexit 1\n' >"$scratch/nofindmnt/bin/findmnt"
chmod +x "$scratch/nofindmnt/bin/findmnt"
out=$(PATH=$scratch/nofindmnt/bin:$PATH bash -c ". '$lib'; stage_remove_tree '$scratch/keep'" 2>&1)
report "no mount table" "$?" 1 "$out" "note: the mounts cannot be read (findmnt failed); $scratch/keep is left in place"
[ -d "$scratch/keep/sub" ] || { echo "FAIL no mount table: the tree was removed"; bad=1; }
out=$(bash -c ". '$lib'; stage_remove_tree '$scratch/keep' && stage_remove_tree '$scratch/never-there'" 2>&1)
report "nothing mounted" "$?" 0 "$out" ""
[ ! -e "$scratch/keep" ] || { echo "FAIL nothing mounted: the tree is still there"; bad=1; }

# With a mount below it (a tmpfs in a mount namespace of a user namespace
# of its own, where the kernel makes one), nothing under the mount is
# removed, nor the tree around it, also where the path has a space.
if unshare -rm true 2>/dev/null; then
    mkdir -p "$scratch/with mount/a/m" "$scratch/outer/b"
    out=$(unshare -rm bash -c "
        . '$lib'
        mount -t tmpfs none '$scratch/with mount/a/m' && echo kept >'$scratch/with mount/a/m/file' || exit 9
        stage_remove_tree '$scratch/with mount'; echo \"status \$?\"
        cat '$scratch/with mount/a/m/file'
        stage_remove_tree '$scratch/outer'; echo \"status \$?\"" 2>&1)
    report "a mount below the tree" 0 0 "$out" \
        "note: something is still mounted below $scratch/with mount; it is left in place
status 1
kept
status 0"
    [ -d "$scratch/with mount/a/m" ] || { echo "FAIL a mount below the tree: the tree was removed"; bad=1; }
    [ ! -e "$scratch/outer" ] || { echo "FAIL a mount elsewhere: the tree is still there"; bad=1; }
else
    echo "note: no user namespace here: the guard is not tried with a mount below the tree"
fi

# The mount namespace: where / cannot be made private (a plain chroot;
# here an unshare that refuses --propagation private, as the kernel does
# there), one that keeps its propagation, but only where a probe mount
# stays inside it; where the mount below is shared, none, and the reason.
if unshare -rm true 2>/dev/null; then
    mkdir -p "$scratch/chroot-like/bin" "$scratch/probe-private" "$scratch/probe-shared"
    real_unshare=$(command -v unshare)
    cat >"$scratch/chroot-like/bin/unshare" <<SHIM
#!/bin/sh
case " \$* " in
*" --propagation private "*) echo "unshare: cannot change root filesystem propagation: Invalid argument" >&2; exit 1 ;;
esac
exec $real_unshare "\$@"
SHIM
    chmod +x "$scratch/chroot-like/bin/unshare"
    for propagation in private shared; do
        out=$(unshare -rm --propagation "$propagation" env PATH="$scratch/chroot-like/bin:$PATH" bash -c "
            . '$lib'
            stage_mount_namespace '$scratch/probe-$propagation'; echo \"status \$? \${stage_unshare_m[*]}|\$stage_no_mounts\"
            mountpoint -q '$scratch/probe-$propagation/.propagation-probe' && echo 'the probe is still mounted'
            [ ! -e '$scratch/probe-$propagation/.propagation-probe' ] || echo 'the probe is left'" 2>&1)
        case $propagation in
        private) want="status 0 unshare -m --propagation unchanged|" ;;
        shared) want="status 1 |/ is no mount point here (a plain chroot) and the mount below it is shared: a mount made in a namespace of ours would reach the namespace outside" ;;
        esac
        report "a mount namespace where / cannot be made private, the mount below it $propagation" 0 0 "$out" "$want"
    done
    out=$(bash -c ". '$lib'; stage_mount_namespace '$scratch'; echo \"status \$? \${stage_unshare_m[*]}\"" 2>&1)
    case $out in
    "status 0 unshare -m --propagation private" | "status 1 ") ;;
    *) report "a mount namespace here" 0 0 "$out" "status 0 unshare -m --propagation private" ;;
    esac
fi

[ "$bad" -eq 0 ] && echo "stage library: every case as expected"
exit "$bad"
