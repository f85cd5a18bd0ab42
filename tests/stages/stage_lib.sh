# SPDX-License-Identifier: GPL-2.0-or-later
# What every test stage script shares, sourced by each: its verdicts, its
# exit path, its cleanup and its guard against deleting through a mount.
#
# Verdicts: one line per check, PASS, FAIL or SKIP, and the last line
#   "NAME: N passed, N failed" (", N skipped" when something was).
# A check that could not even be reached is a failure, never a skip.
#
#   stage_begin NAME       before the first check: the counts, and the traps
#                          (EXIT; INT, TERM and HUP end the run with 130,
#                          143 and 129)
#   pass/fail/skip TEXT    one check
#   stage_take FILE        the PASS, FAIL and SKIP lines of a run inside
#                          this one (its output in FILE), counted as ours
#   setup_fail TEXT        the checks cannot be reached: FAIL setup: TEXT,
#                          the last line, exit 1
#   stage_at_exit CMD...   run CMD on every way out (stage_end, setup_fail,
#                          an error under set -e, a signal, any exit), the
#                          last registered first, before the last line; a
#                          CMD that fails is one failure more
#   stage_end              the cleanups, then the last line; status 0 when
#                          nothing failed, 1 when something did, and
#                          $STAGE_SKIP_STATUS (0 unless the caller says,
#                          ctest says 77) when everything was skipped
#   stage_remove_tree DIR  rm -rf --one-file-system DIR, refused (a note,
#                          status 1) while anything is mounted at or below
#                          DIR, or when the mounts cannot be read
#   stage_mount_namespace DIR
#                          how this machine makes a mount namespace whose
#                          mounts stay in it: the command prefix in the
#                          array stage_unshare_m (unshare -m ...), status
#                          0; or status 1 and why not in $stage_no_mounts.
#                          DIR is where a probe may mount.
#   stage_scratch PARENT   a new scratch directory PARENT/run.XXXXXX in
#                          $stage_work, removed on every way out; those of
#                          earlier runs that were killed are removed first
#
# The status always follows the last line: a run that stops before
# stage_end ("FAIL setup: stopped before the end (status N)" and the line)
# ends with its own status, or 1 where that was 0 or ctest's skip status
# 77; after stage_end, an exit with another status still ends with the
# verdict's.
# shellcheck shell=bash

stage_begin() {
    stage_name=$1
    passed=0
    failed=0
    skipped=0
    stage_finished=0
    stage_status=0
    stage_cleanups=()
    stage_setup_failed=0
    # The stage's own stdout, for a stop that comes while a function's
    # output goes to a file: its line and the last line still come here.
    exec {stage_stdout}>&1
    trap stage_exit EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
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

stage_take() {
    local line
    while IFS= read -r line; do
        case $line in
        'PASS '*) passed=$((passed + 1)) ;;
        'FAIL '*) failed=$((failed + 1)) ;;
        'SKIP '*) skipped=$((skipped + 1)) ;;
        esac
    done <"$1"
}

stage_at_exit() {
    stage_cleanups+=("$(printf '%q ' "$@")")
}

# The cleanups, each once, the last registered first.
stage_run_cleanups() {
    local i cmd
    for ((i = ${#stage_cleanups[@]} - 1; i >= 0; i--)); do
        cmd=${stage_cleanups[i]}
        unset 'stage_cleanups[i]'
        eval "$cmd" || fail "cleanup: ${cmd% } ended with status $?"
    done
    stage_cleanups=()
}

stage_finish() { # the verdict's status when nothing else is given
    stage_run_cleanups
    local line="$stage_name: $passed passed, $failed failed"
    [ "$skipped" -eq 0 ] || line="$line, $skipped skipped"
    echo "$line"
    stage_finished=1
    if [ "$failed" -gt 0 ]; then
        stage_status=1
    elif [ "$passed" -eq 0 ] && [ "$skipped" -gt 0 ]; then
        stage_status=${STAGE_SKIP_STATUS:-0}
    else
        stage_status=0
    fi
}

setup_fail() {
    fail "setup: $1"
    stage_setup_failed=1
    exit 1
}

# Kept for stage scripts with an EXIT trap of their own: the same as the
# library's own exit path, without ending the shell.
stage_stopped() {
    [ "$stage_finished" -eq 0 ] || return 0
    echo "FAIL setup: stopped before the end (status $1)"
    failed=$((failed + 1))
    stage_finish
}

stage_end() {
    stage_finish
    return "$stage_status"
}

stage_exit() {
    local rc=$?
    trap - EXIT INT TERM HUP
    exec >&"$stage_stdout"
    if [ "$stage_finished" -eq 1 ]; then
        exit "$stage_status"
    fi
    # setup_fail has already counted its own failure.
    if [ "$stage_setup_failed" -eq 0 ]; then
        echo "FAIL setup: stopped before the end (status $rc)"
        failed=$((failed + 1))
    fi
    stage_finish
    if [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]; then rc=1; fi
    exit "$rc"
}

# Whether anything is mounted at or below DIR (an absolute path); status 2
# when the mount table cannot be read, which must count as "yes".
stage_mounted_below() {
    local table target
    table=$(findmnt -rn -o TARGET 2>/dev/null) || return 2
    [ -n "$table" ] || return 2
    while IFS= read -r target; do
        # findmnt -r writes a space and other such bytes as \xHH.
        target=$(printf '%b' "$target")
        case $target in "$1" | "$1"/*) return 0 ;; esac
    done <<<"$table"
    return 1
}

stage_remove_tree() {
    local dir rc=0
    [ -e "$1" ] || [ -L "$1" ] || return 0
    dir=$(realpath -s "$1")
    stage_mounted_below "$dir" || rc=$?
    case $rc in
    0) echo "note: something is still mounted below $dir; it is left in place" ;;
    2) echo "note: the mounts cannot be read (findmnt failed); $dir is left in place" ;;
    *)
        # A bare return in a trap's cleanup would give the status from
        # before the trap.
        if rm -rf --one-file-system "$dir"; then return 0; fi
        ;;
    esac
    return 1
}

# A run's scratch directory under the cache DIR, its process's number in
# it: what runs of before left is cleared, but never a live run's (another
# stage may share the cache).
stage_scratch() {
    local old owner
    for old in "$1"/run.*; do
        [ -d "$old" ] || continue
        owner=$(cat "$old/.owner" 2>/dev/null) || owner=''
        if [ -n "$owner" ] && [ -d "/proc/$owner" ]; then continue; fi
        stage_remove_tree "$old" || true
    done
    stage_work=$(mktemp -d "$1/run.XXXXXX") || setup_fail "no scratch directory can be made in $1"
    stage_at_exit stage_remove_tree "$stage_work"
    echo "$$" >"$stage_work/.owner"
}

# shellcheck disable=SC2034 # stage_unshare_m and stage_no_mounts are the caller's
stage_mount_namespace() {
    local probe=$1/.propagation-probe
    stage_unshare_m=()
    stage_no_mounts=''
    if unshare -m --propagation private true 2>/dev/null; then
        stage_unshare_m=(unshare -m --propagation private)
        return 0
    fi
    # In a plain chroot / is no mount point and cannot be made private:
    # the namespace keeps the propagation it is given, and the scripts
    # make each mount of their own private. A mount made there still
    # reaches the namespace outside when the mount the chroot lies on is
    # shared; a probe mount left behind by its namespace tells, and is
    # taken away again.
    if ! unshare -m --propagation unchanged true 2>/dev/null; then
        stage_no_mounts="no mount namespace can be made here ($(unshare -m --propagation unchanged true 2>&1 | head -n 1))"
        return 1
    fi
    mkdir -p "$probe"
    if ! unshare -m --propagation unchanged mount -t tmpfs stage-probe "$probe" 2>/dev/null; then
        rmdir "$probe" 2>/dev/null || true
        stage_no_mounts="no file system can be mounted in a mount namespace here"
        return 1
    fi
    if mountpoint -q "$probe"; then
        umount "$probe" 2>/dev/null || true
        rmdir "$probe" 2>/dev/null || true
        stage_no_mounts="/ is no mount point here (a plain chroot) and the mount below it is shared: a mount made in a namespace of ours would reach the namespace outside"
        return 1
    fi
    rmdir "$probe"
    stage_unshare_m=(unshare -m --propagation unchanged)
}
