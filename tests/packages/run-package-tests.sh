#!/usr/bin/env bash
# The Debian packages, built and installed as a user would.
#
#   tests/packages/run-package-tests.sh --cache DIR [--kernel-cache DIR] [--harness PROGRAM]
#
# Builds the amd64 and the i386 package from a copy of the source tree (its
# tracked files and any new ones git does not ignore) with exactly
#   dpkg-buildpackage -us -uc -b          and
#   dpkg-buildpackage -us -uc -b -ai386   (cross-built, multiarch)
# and checks each package: its fields and files, the program (dynamically
# linked against Debian's C library, Debian's hardening; x87 only for i386),
# lintian without error or warning. With --harness (a 64-bit build's
# tests/port-harness), each package's own program, as the package holds it,
# runs under the port harness on the simulated sample board: the sample
# report, its port trace and status 0, the kernel asked for 0x295-0x296 only.
#
# Then, as root, each package is installed with apt-get install ./PACKAGE.deb
# into its own copy of a minimal Debian 12 root (made once with mmdebstrap
# and kept, as a tarball, in the cache DIR; the i386 package through
# multiarch), where the program must be on PATH with exactly CAP_SYS_RAWIO,
# give an ordinary user this machine's answer, have its man page found, and
# leave none of its files after apt-get purge. Two more roots: one whose
# /usr/bin is a ramfs, which cannot carry file capabilities (the package
# must fall back to setuid root and say so), and one with a local
# dpkg-statoverride of the program (which the package must leave alone).
# Every mount is made inside a private mount namespace (unshare -m) and ends
# with it; the scratch directory is removed on every path, never through a
# mount. As an ordinary user the builds and their checks run, and the
# installs are skipped with a SKIP line.
#
# Last, the i386 package's program in Debian's 686 kernel under QEMU
# (tests/kernel/run-kernel-tests.sh --i386-deb, kernel cache DIR, by default
# build-kernel-cache).
#
# One line per check, PASS, FAIL or SKIP; the last line is
# "packages: N passed, N failed". Exits 1 when anything failed or could not
# be run, 2 on bad usage.
set -euo pipefail

usage() {
    echo "usage: $0 --cache DIR [--kernel-cache DIR] [--harness PROGRAM]" >&2
    exit 2
}

repo=$(cd "$(dirname "$0")/../.." && pwd)
self=$repo/tests/packages/run-package-tests.sh
version=0.06-1
program=/usr/bin/w83627hf-monitor

# ------------------------------------------------- inside a mount namespace

# in_root NAME ARCH ROOT DEB OUT MODE ARCHIVES: run as "$0 --in-root ..."
# under unshare -m. Installs DEB into ROOT, looks at the result and purges
# it, leaving what it saw in the directory OUT for the checks outside. MODE
# is plain, nocaps (/usr/bin on a ramfs) or statoverride. Every mount is
# below ROOT, in this namespace only.
in_root() {
    local name=$1 arch=$2 root=$3 deb=$4 out=$5 mode=$6 archives=$7 pkg user
    pkg=w83627hf-monitor:$arch
    mkdir -p "$out"
    inr() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }
    # An ordinary user's login environment.
    user() {
        chroot "$root" /usr/bin/setpriv --reuid=1000 --regid=1000 --init-groups \
            /usr/bin/env -i HOME=/home/user PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C "$@"
    }
    step() { # LABEL COMMAND...: output in OUT/LABEL.log, status in OUT/LABEL.rc
        local label=$1 rc=0
        shift
        "$@" >"$out/$label.log" 2>&1 || rc=$?
        echo "$rc" >"$out/$label.rc"
        return "$rc"
    }

    mount --make-rprivate / 2>/dev/null || true
    mount -t proc proc "$root/proc"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    if [ "$mode" = nocaps ]; then
        # /usr/bin on a file system without extended attributes.
        mkdir "$out/usr-bin"
        cp -a "$root/usr/bin/." "$out/usr-bin/"
        mount -t ramfs ramfs "$root/usr/bin"
        cp -a "$out/usr-bin/." "$root/usr/bin/"
        rm -rf --one-file-system "$out/usr-bin"
        : >"$root/usr/bin/.probe"
        step caps-probe setcap cap_sys_rawio+ep "$root/usr/bin/.probe" || true
        rm -f "$root/usr/bin/.probe"
    fi

    step useradd inr useradd -m -u 1000 -U -s /bin/sh user || return 0
    if [ "$mode" = statoverride ]; then
        step statoverride-add inr dpkg-statoverride --add root staff 0750 "$program" || return 0
    fi
    if [ "$arch" != "$(inr dpkg --print-architecture)" ]; then
        step add-arch inr dpkg --add-architecture "$arch" || return 0
    fi
    step update inr apt-get update || return 0
    mkdir -p "$root/tmp/pkg"
    cp "$deb" "$root/tmp/pkg/"
    step install inr apt-get install -y "./tmp/pkg/$(basename "$deb")" || return 0

    inr dpkg-query -W -f '${Status} ${Architecture} ${Version}\n' "$pkg" >"$out/status" 2>&1 || true
    user sh -c 'command -v w83627hf-monitor' >"$out/path" 2>&1 || true
    inr stat -c '%a %U %G' "$program" >"$out/mode" 2>&1 || true
    inr getcap "$program" >"$out/caps" 2>&1 || true
    local rc=0
    user w83627hf-monitor >"$out/run.out" 2>"$out/run.err" </dev/null || rc=$?
    echo "$rc" >"$out/run.rc"
    user man -w w83627hf-monitor >"$out/man" 2>&1 || true
    # The C library the program runs on, and the package it is from.
    inr ldd "$program" >"$out/ldd" 2>&1 || true
    local libc
    libc=$(awk '$1 == "libc.so.6" { print $3 }' "$out/ldd")
    if [ -n "$libc" ]; then
        inr dpkg -S "$libc" >"$out/libc-package" 2>&1 || inr dpkg -S "$(inr realpath "$libc")" >"$out/libc-package" 2>&1 || true
    fi
    inr dpkg-query -W -f '${Package}:${Architecture} ${Status}\n' libc6-i386 >"$out/libc6-i386" 2>&1 || true

    step purge inr apt-get purge -y "$pkg" || true
    # The kept downloads: no superseded versions.
    inr apt-get autoclean >/dev/null 2>&1 || true
    rm -rf "$root/tmp/pkg"
    find "$root" -path "$root/proc" -prune -o -path "$root/var/cache/apt/archives" -prune -o \
        -name '*w83627hf*' -print >"$out/left" 2>&1 || true
    inr dpkg-query -W -f '${Status}\n' "$pkg" >"$out/status-after" 2>&1 || true
    if [ "$mode" = statoverride ]; then
        inr dpkg-statoverride --list "$program" >"$out/statoverride-after" 2>&1 || true
    fi
}

if [ "${1:-}" = --in-root ]; then
    shift
    [ $# -eq 7 ] || exit 2
    in_root "$@"
    exit 0
fi

# ---------------------------------------------------------------- options

cache='' kcache=build-kernel-cache harness=''
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --cache) cache=$2 ;;
    --kernel-cache) kcache=$2 ;;
    --harness) harness=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[ -n "$cache" ] || usage

passed=0
failed=0
skipped=0
finished=0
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
# Could not even get to the checks: that is a failure, never a skip.
setup_fail() {
    echo "FAIL setup: $1"
    echo "packages: $passed passed, $((failed + 1)) failed"
    finished=1
    exit 1
}
indent() { sed 's/^/    /'; }
# FILE shown on one line, escapes visible, at most 300 bytes.
shown() { [ -s "$1" ] || { echo "(nothing)"; return; }; head -c 300 "$1" | sed -n 'l 0' | tr '\n' ' ' | sed 's/ $//'; }

# ---------------------------------------------------------------- the host

for tool in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian dpkg-deb:dpkg readelf:binutils \
    objdump:binutils git:git perl:perl-base cmp:diffutils i686-linux-gnu-g++:crossbuild-essential-i386; do
    command -v "${tool%%:*}" >/dev/null ||
        setup_fail "${tool%%:*} not found (Debian package ${tool#*:}; tools/deps installs it)"
done
[ "$(dpkg --print-architecture)" = amd64 ] || setup_fail "the packages are built on amd64, this is $(dpkg --print-architecture)"
as_root=0
if [ "$(id -u)" -eq 0 ]; then
    as_root=1
    for tool in mmdebstrap:mmdebstrap unshare:util-linux findmnt:util-linux chroot:coreutils; do
        command -v "${tool%%:*}" >/dev/null || setup_fail "${tool%%:*} not found (Debian package ${tool#*:})"
    done
fi
git -C "$repo" rev-parse --git-dir >/dev/null 2>&1 || setup_fail "$repo is not a git checkout: its files cannot be told from build outputs"

# This machine's answer for an ordinary user whose program has
# CAP_SYS_RAWIO: a kernel without ioperm refuses the ports to anyone (one
# line on stderr); one with it grants them, and there is no chip here. The
# kernel is asked with ioperm(0x295, 2, 0), which needs no privilege and
# changes nothing.
no_chip=$repo/tests/expected/no-chip.txt
ioperm_errno=$(perl -e 'print syscall(173, 0x295, 2, 0) == -1 ? $! + 0 : 0')
case $ioperm_errno in
38) answer_err="w83627hf-monitor: cannot access I/O ports 0x295-0x296: Function not implemented; this kernel has no ioperm; the program needs one built with it" ;;
0) answer_err='' ;;
*) setup_fail "ioperm(0x295, 2, 0) fails with errno $ioperm_errno here: no expected answer for this machine" ;;
esac

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# Nothing may be mounted below a directory before it is removed; the mounts
# live in namespaces that are gone by then, so this is only a guard.
mounted_below() { findmnt -rn -o TARGET 2>/dev/null | awk -v d="$1" 'index($0, d "/") == 1 || $0 == d { f = 1 } END { exit !f }'; }
remove_tree() {
    if command -v findmnt >/dev/null && mounted_below "$1"; then
        echo "note: something is still mounted below $1; it is left in place"
        return 1
    fi
    rm -rf --one-file-system "$1"
}
# Scratch directories of runs that were killed.
for old in "$cache"/run.*; do
    [ -d "$old" ] && remove_tree "$old" || true
done
work=$(mktemp -d "$cache/run.XXXXXX")
on_exit() {
    local rc=$?
    if [ "$finished" -eq 0 ]; then
        echo "FAIL setup: stopped before the end (status $rc)"
        echo "packages: $passed passed, $((failed + 1)) failed"
    fi
    # Nothing may still be using the roots: wait for the builds, installs
    # and the guest (their namespaces, and the mounts in them, end with them).
    wait
    remove_tree "$work" || true
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------------- the builds

# The source as it stands, without anything built in it.
copy_source() { # DEST
    mkdir -p "$1"
    (cd "$repo" && git ls-files -z -co --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
        tar -c --null -T - -f -) | tar -x -C "$1"
}

build() { # ARCH: $work/ARCH/src, the packages in $work/ARCH
    local arch=$1 dir=$work/$1 start rc=0
    local args=(-us -uc -b)
    [ "$arch" = amd64 ] || args+=(-a"$arch")
    copy_source "$dir/src"
    start=$(date +%s%N)
    (cd "$dir/src" && env -u DEB_BUILD_PROFILES DEB_BUILD_OPTIONS="parallel=$(nproc)" \
        dpkg-buildpackage "${args[@]}") >"$dir/build.log" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$dir/build.rc"
    awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f\n", ns / 1e9 }' >"$dir/build.secs"
}

build amd64 &
pid_amd64=$!
build i386 &
pid_i386=$!
wait "$pid_amd64" || true
wait "$pid_i386" || true

elf_machine() { od -An -tu2 -j 18 -N 2 "$1" | tr -d ' '; }
declare -A debs=()

check_package() { # ARCH MACHINE INTERPRETER
    local arch=$1 machine=$2 interp=$3 dir=$work/$1 deb changes got x field want
    local flag=''
    [ "$arch" = amd64 ] || flag=" -a$arch"
    if [ "$(cat "$dir/build.rc")" -ne 0 ]; then
        fail "$arch: dpkg-buildpackage -us -uc -b$flag failed (status $(cat "$dir/build.rc")):"
        tail -n 30 "$dir/build.log" | indent
        return
    fi
    pass "$arch: dpkg-buildpackage -us -uc -b$flag built the packages in $(cat "$dir/build.secs") s"
    got=$(grep -E '^100% tests passed, 0 tests failed out of [0-9]+' "$dir/build.log" || true)
    if [ -n "$got" ]; then
        pass "$arch: the build ran the test suite: $got"
    else
        fail "$arch: the build log shows no passing run of the test suite"
    fi
    deb=$dir/w83627hf-monitor_${version}_$arch.deb
    changes=$dir/w83627hf-monitor_${version}_$arch.changes
    if [ ! -f "$deb" ] || [ ! -f "$changes" ]; then
        fail "$arch: no $(basename "$deb") and $(basename "$changes") beside the source"
        return
    fi
    debs[$arch]=$deb

    for field in Package:w83627hf-monitor Version:$version Architecture:$arch; do
        got=$(dpkg-deb -f "$deb" "${field%%:*}")
        if [ "$got" = "${field#*:}" ]; then
            pass "$arch: ${field%%:*} $got"
        else
            fail "$arch: ${field%%:*} is '$got', not '${field#*:}'"
        fi
    done
    got=$(dpkg-deb -f "$deb" Depends)
    # The i386 program depends on i386's libc6, not on amd64's 32-bit
    # compatibility libraries.
    if [[ ", $got," =~ ,\ libc6\ \( ]] && [[ ", $got," == *", libcap2-bin,"* ]] && [[ $got != *libc6-i386* ]] && [[ $got != *lib32* ]]; then
        pass "$arch: Depends: $got"
    else
        fail "$arch: Depends: $got (expected libc6 (>= ...) and libcap2-bin, and no libc6-i386 or lib32*)"
    fi

    # Exactly these files, root's, the program not setuid in the package.
    got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }')
    want="-rwxr-xr-x root/root .$program
-rw-r--r-- root/root ./usr/share/doc/w83627hf-monitor/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/w83627hf-monitor/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/w83627hf-monitor
-rw-r--r-- root/root ./usr/share/man/man1/w83627hf-monitor.1.gz"
    if [ "$got" = "$want" ]; then
        pass "$arch: the package holds the program (0755), its man page, changelog, copyright and lintian overrides"
    else
        fail "$arch: the package's files are not as expected:"
        diff <(echo "$want") <(echo "$got") | indent || true
    fi

    x=$dir/x
    dpkg-deb -x "$deb" "$x"
    if head -n 1 "$x/usr/share/doc/w83627hf-monitor/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'; then
        pass "$arch: the copyright file is machine-readable (copyright-format 1.0)"
    else
        fail "$arch: the copyright file does not start with the copyright-format 1.0 Format: line"
    fi

    local prog=$x$program elf=() problems=()
    [ "$(elf_machine "$prog")" = "$machine" ] || problems+=("not an ELF program for machine $machine")
    readelf -lW "$prog" | grep -qF "[Requesting program interpreter: $interp]" || problems+=("no interpreter $interp: not dynamically linked?")
    readelf -dW "$prog" | grep -qF 'Shared library: [libc.so.6]' || problems+=("does not need libc.so.6")
    readelf -hW "$prog" | grep -q 'Type: *DYN' || problems+=("not PIE")
    readelf -lW "$prog" | grep -q GNU_RELRO || problems+=("no RELRO")
    readelf -dW "$prog" | grep -q 'FLAGS.*NOW' || problems+=("not BIND_NOW")
    readelf --dyn-syms -W "$prog" | grep -q ' __stack_chk_fail' || problems+=("no stack protector")
    readelf --dyn-syms -W "$prog" | grep -qE ' __[a-z]*printf_chk' || problems+=("no fortified functions")
    if [ ${#problems[@]} -eq 0 ]; then
        pass "$arch: the program is dynamically linked ($interp, libc.so.6), PIE, full RELRO, stack protector, fortified"
    else
        fail "$arch: the program: $(IFS=';'; echo "${problems[*]}")"
    fi
    if [ "$arch" = i386 ]; then
        if got=$(bash "$repo/tests/x87_only.sh" "$prog" 2>&1); then
            pass "$arch: the program does its floating point on the x87, without SSE: $got"
        else
            fail "$arch: the program is not x87 only:"
            echo "$got" | indent
        fi
    fi

    [ -z "$harness" ] || under_harness "$arch" "$prog" "$dir"

    # Lintian, as root or not: it only reads the packages.
    local lrc=0
    lintian --fail-on error,warning "$changes" >"$dir/lintian.log" 2>&1 || lrc=$?
    got=$(grep -v '^running with root privileges is not recommended!$' "$dir/lintian.log" || true)
    if [ "$lrc" -eq 0 ]; then
        pass "$arch: lintian reports no error and no warning${got:+:}"
    else
        fail "$arch: lintian (status $lrc):"
    fi
    [ -z "$got" ] || echo "$got" | indent
}

# The packaged program itself on the simulated chip. As root it is shown a
# /proc/ioports with nothing on the monitor's ports.
under_harness() {
    local arch=$1 prog=$2 dir=$3 opts=() rc=0
    if [ "$as_root" -eq 1 ]; then
        printf '0000-0cf7 : PCI Bus 0000:00\n  0290-0297 : pnp 00:08\n' >"$dir/ioports"
        opts=(--ioports "$dir/ioports")
    fi
    env -i W83627HF_SIM_TRACE="$dir/harness.trace" "$harness" --log "$dir/harness.log" "${opts[@]}" "$prog" \
        >"$dir/harness.out" 2>"$dir/harness.err" </dev/null || rc=$?
    if [ "$rc" -eq 0 ] && cmp -s "$dir/harness.out" "$repo/tests/expected/sample-report.txt" &&
        [ ! -s "$dir/harness.err" ] && cmp -s "$dir/harness.trace" "$repo/tests/expected/sample-trace.txt" &&
        [ "$(grep -E '^(ioperm|iopl) ' "$dir/harness.log")" = "ioperm 0x295 2 1" ]; then
        pass "$arch: the packaged program under the port harness: the sample report, its port trace, ioperm(0x295, 2, 1) alone"
    else
        fail "$arch: the packaged program under the port harness (status $rc):"
        indent <"$dir/harness.err"
        diff "$repo/tests/expected/sample-report.txt" "$dir/harness.out" | indent || true
        diff "$repo/tests/expected/sample-trace.txt" "$dir/harness.trace" | head -20 | indent || true
        indent <"$dir/harness.log"
    fi
}

check_package amd64 62 /lib64/ld-linux-x86-64.so.2
check_package i386 3 /lib/ld-linux.so.2

# ---------------------------------------------------------------- the 686 guest

kernel_guest() {
    local log=$work/kernel.log
    if [ -z "${debs[i386]:-}" ]; then
        echo "no i386 package" >"$log"
        echo 1 >"$work/kernel.rc"
        return
    fi
    local rc=0
    "$repo/tests/kernel/run-kernel-tests.sh" --i386-deb "${debs[i386]}" --cache "$kcache" >"$log" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$work/kernel.rc"
}
kernel_guest &
pid_kernel=$!

# ---------------------------------------------------------------- the roots

root_tar=$cache/bookworm-minbase.tar
root_tmp=$cache/.bookworm-minbase.new.tar
# A cached root is of use only whole: an interrupted or damaged tarball is
# made again.
root_ok() {
    [ -s "$root_tar" ] &&
        tar -tf "$root_tar" ./usr/bin/apt-get ./usr/bin/man ./usr/sbin/useradd ./var/lib/dpkg/status ./dev/null >/dev/null 2>&1
}
drop_root() { remove_tree "$root_tar" && remove_tree "$root_tmp"; }
make_root() {
    drop_root || return 1
    # No mirror named: mmdebstrap takes Debian's own, with the updates and
    # security suites of a stable release.
    mmdebstrap --quiet --variant=minbase --include=man-db --architectures=amd64 --format=tar bookworm "$root_tmp" \
        >"$work/mmdebstrap.log" 2>&1 </dev/null &&
        mv "$root_tmp" "$root_tar"
}

scenarios=()
if [ "$as_root" -eq 0 ]; then
    skip "the installs into minimal Debian 12 roots need root (they mount and chroot): run this script as root"
elif [ -z "${debs[amd64]:-}" ] || [ -z "${debs[i386]:-}" ]; then
    fail "no installs: a package is missing"
else
    if ! root_ok; then
        start=$(date +%s)
        if make_root && root_ok; then
            echo "note: made the minimal Debian 12 root $(basename "$root_tar") in $(($(date +%s) - start)) s"
        else
            drop_root || true
            tail -n 20 "$work/mmdebstrap.log" | indent
            setup_fail "mmdebstrap could not make a minimal Debian 12 root"
        fi
    fi
    # NAME ARCH MODE
    scenarios=("amd64 amd64 plain" "i386 i386 plain" "amd64-nocaps amd64 nocaps" "amd64-statoverride amd64 statoverride")
    declare -A spid=()
    for s in "${scenarios[@]}"; do
        read -r name arch mode <<<"$s"
        (
            root=$work/root-$name
            mkdir "$root"
            if ! tar -x -C "$root" -f "$root_tar" 2>"$work/$name.untar"; then
                echo untar >"$work/$name.failed"
                exit 0
            fi
            mkdir -p "$cache/apt-archives/$name/partial"
            unshare -m --propagation private bash "$self" --in-root "$name" "$arch" "$root" "${debs[$arch]}" \
                "$work/$name" "$mode" "$cache/apt-archives/$name" >"$work/$name.inner" 2>&1 </dev/null ||
                echo "namespace $?" >"$work/$name.failed"
        ) &
        spid[$name]=$!
    done
    for name in "${!spid[@]}"; do wait "${spid[$name]}" || true; done
fi

# check_root NAME ARCH MODE
check_root() {
    local name=$1 arch=$2 mode=$3 o=$work/$1 t got step
    t="$name root"
    if [ -e "$work/$name.failed" ]; then
        fail "$t: could not be set up ($(cat "$work/$name.failed")): $(shown "$work/$name.untar") $(shown "$work/$name.inner")"
        return
    fi
    for step in useradd statoverride-add add-arch update install; do
        [ -e "$o/$step.rc" ] || continue
        if [ "$(cat "$o/$step.rc")" -ne 0 ]; then
            fail "$t: $step failed (status $(cat "$o/$step.rc")):"
            tail -n 20 "$o/$step.log" | indent
            return
        fi
    done
    if [ ! -e "$o/install.rc" ]; then
        fail "$t: the install did not run: $(shown "$work/$name.inner")"
        return
    fi
    [ ! -e "$o/add-arch.rc" ] || pass "$t: dpkg --add-architecture $arch"
    pass "$t: apt-get install ./$(basename "${debs[$arch]}")"

    got=$(cat "$o/status")
    if [ "$got" = "install ok installed $arch $version" ]; then pass "$t: dpkg: $got"; else fail "$t: dpkg: $got"; fi

    local fallback=0
    grep -q 'file capabilities cannot be set on /usr/bin/w83627hf-monitor here; it is setuid root instead' "$o/install.log" && fallback=1
    local want_mode want_caps
    case $mode in
    plain) want_mode='755 root root' want_caps="$program cap_sys_rawio=ep" ;;
    nocaps) want_mode='4755 root root' want_caps='' ;;
    statoverride) want_mode='750 root staff' want_caps='' ;;
    esac
    if [ "$mode" = nocaps ]; then
        if [ "$(cat "$o/caps-probe.rc")" -ne 0 ] && grep -q 'Operation not supported' "$o/caps-probe.log"; then
            pass "$t: /usr/bin is a ramfs and takes no file capabilities: $(shown "$o/caps-probe.log")"
        else
            fail "$t: setcap works on the ramfs /usr/bin: the fallback is not tested"
        fi
        if [ "$fallback" -eq 1 ]; then
            pass "$t: the install says so: $(grep -m 1 'setuid root instead' "$o/install.log")"
        else
            fail "$t: the install gave no message of the setuid fallback"
        fi
    elif [ "$fallback" -eq 1 ]; then
        fail "$t: the install fell back to setuid root: $(grep -m 1 'setuid root instead' "$o/install.log")"
    fi
    got=$(cat "$o/mode")
    if [ "$got" = "$want_mode" ]; then pass "$t: $program is mode $got"; else fail "$t: $program is mode $got, not $want_mode"; fi
    got=$(cat "$o/caps")
    if [ "$got" = "$want_caps" ]; then
        pass "$t: file capabilities: ${got:-none}"
    else
        fail "$t: file capabilities: ${got:-none}, not ${want_caps:-none}"
    fi
    if [ "$mode" = statoverride ]; then
        got=$(cat "$o/statoverride-after")
        if [ "$got" = "root staff 750 $program" ]; then
            pass "$t: the administrator's statoverride is still there after the purge: $got"
        else
            fail "$t: the statoverride after the purge: $(shown "$o/statoverride-after")"
        fi
    else
        got=$(cat "$o/path")
        if [ "$got" = "$program" ]; then pass "$t: an ordinary user finds $got on PATH"; else fail "$t: on an ordinary user's PATH: $(shown "$o/path")"; fi
        # This machine's answer for an ordinary user.
        local bad=()
        cmp -s "$no_chip" "$o/run.out" || bad+=("stdout $(shown "$o/run.out")")
        if [ -z "$answer_err" ]; then
            [ ! -s "$o/run.err" ] || bad+=("stderr $(shown "$o/run.err")")
        elif [ "$(cat "$o/run.err")" != "$answer_err" ] || [ "$(tail -c 1 "$o/run.err" | od -An -tx1 | tr -d ' ')" != 0a ]; then
            bad+=("stderr $(shown "$o/run.err")")
        fi
        [ "$(cat "$o/run.rc")" = 1 ] || bad+=("status $(cat "$o/run.rc")")
        if [ ${#bad[@]} -eq 0 ]; then
            pass "$t: uid 1000 gets the chip-not-found report, status 1${answer_err:+, and on stderr: $answer_err}"
        else
            fail "$t: uid 1000: $(IFS=';'; echo "${bad[*]}")"
        fi
        got=$(cat "$o/man")
        if [ "$got" = /usr/share/man/man1/w83627hf-monitor.1.gz ]; then pass "$t: man -w finds $got"; else fail "$t: man -w: $(shown "$o/man")"; fi
    fi
    if [ "$arch" = i386 ]; then
        got=$(cut -d: -f1-2 "$o/libc-package" 2>/dev/null || true)
        if [ "$got" = libc6:i386 ] && ! grep -q 'install ok installed' "$o/libc6-i386"; then
            pass "$t: the program runs on $(awk '$1 == "libc.so.6" { print $3 }' "$o/ldd") of libc6:i386; libc6-i386 is not installed"
        else
            fail "$t: the program's C library: $(shown "$o/ldd"); its package: $(shown "$o/libc-package"); libc6-i386: $(shown "$o/libc6-i386")"
        fi
    fi

    if [ "$(cat "$o/purge.rc" 2>/dev/null || echo none)" != 0 ]; then
        fail "$t: apt-get purge failed:"
        tail -n 20 "$o/purge.log" | indent
    elif [ -s "$o/left" ]; then
        fail "$t: after apt-get purge these remain: $(sed "s|^$work/root-$name||" "$o/left" | tr '\n' ' ')"
    elif grep -q 'install ok installed\|config-files' "$o/status-after"; then
        fail "$t: dpkg still knows the package after the purge: $(shown "$o/status-after")"
    else
        pass "$t: apt-get purge leaves no file of the package"
    fi
}

for s in "${scenarios[@]}"; do
    read -r name arch mode <<<"$s"
    check_root "$name" "$arch" "$mode"
done

wait "$pid_kernel" || true
if [ "$(cat "$work/kernel.rc")" -eq 0 ]; then
    pass "the i386 package's program in Debian's 686 kernel: $(tail -n 1 "$work/kernel.log")"
else
    fail "the i386 package's program in Debian's 686 kernel: $(tail -n 1 "$work/kernel.log")"
fi
indent <"$work/kernel.log"

[ "$skipped" -eq 0 ] || echo "packages: $skipped skipped (not root)"
echo "packages: $passed passed, $failed failed"
finished=1
[ "$failed" -eq 0 ]
