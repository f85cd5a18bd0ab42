#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian packages, built and installed as a user would.
#
#   tests/stages/packages/run-package-tests.sh --cache DIR [--kernel-cache DIR] [--harness PROGRAM]
#                                       [--stage-tool TOOL]
#
# Builds the source package and the amd64 and i386 binary packages from a
# copy of the source tree (its tracked files and any new ones git does not
# ignore) with exactly
#   dpkg-buildpackage -us -uc          and
#   dpkg-buildpackage -us -uc -ai386   (cross-built, multiarch)
# and checks each: the source package (3.0 (native)), the binary package's
# fields and files, the program (dynamically linked against Debian's C
# library, Debian's hardening; x87 only and large-file support for i386),
# lintian without error or warning (pedantic and experimental tags shown).
# With --harness (a 64-bit build's tests/port-harness), each package's own
# program, as the package holds it, runs under the port harness on the
# simulated sample board: the sample report, its port trace and status 0,
# the kernel asked for 0x295-0x296 only. TOOL (by default the harness's
# neighbour tests/kernel-stage-tool, or build/tests/kernel-stage-tool)
# reads the ELF headers here and the guest's console in the kernel stage.
#
# Then, as root:
# - the i386 cross build once more where this machine cannot run i386
#   programs (the i386 loader not executable, in a mount namespace of the
#   build's own), with the cross profile: it must build and say that the
#   suite is not run;
# - autopkgtest (debian/tests, unshare backend) on fresh minimal Debian 12
#   and Debian 13 testbeds: the amd64 package on amd64, the i386 package on
#   i386 (the board) and, on Debian 12, on amd64 through multiarch;
# - piuparts' install and purge test of both packages on Debian 12 and 13
#   (where Debian 13 fails for piuparts itself, Debian's own hello must
#   fail the same way: that is noted, not counted);
# - what neither tool can show, each in its own copy of the minimal Debian
#   12 root: /usr/bin on a ramfs, which cannot carry file capabilities (the
#   package must fall back to setuid root and say so, with setcap's reason),
#   and a local dpkg-statoverride of the program (which the package must
#   leave alone).
# The testbed tarballs are made once with mmdebstrap and kept in the cache
# DIR (testbeds/RELEASE-ARCH.tar.gz). Every mount is made inside a mount
# namespace (unshare -m) and ends with it: a private one, or in a plain
# chroot, whose / is no mount point and cannot be made private, one that
# keeps the propagation it is given, where each mount of ours is made
# private (and where even that would reach outside, the steps that mount
# are skipped with the reason). The scratch directory is removed on every
# path, never through a mount (tests/stages/stage_lib.sh). As an ordinary user
# the builds and their checks run, and the rest is skipped with a SKIP line.
#
# Last, the i386 package's program in Debian's 686 kernel under QEMU
# (tests/stages/kernel/run-kernel-tests.sh --i386-deb, kernel cache DIR, by default
# build-kernel-cache), and both packages' programs with the chip present
# (tests/stages/present-chip/run-present-chip-tests.sh --amd64-deb --i386-deb).
#
# One line per check, PASS, FAIL or SKIP; the last line is
# "packages: N passed, N failed" (", N skipped" when something was). Exits 1 when anything failed or could not
# be run, 2 on bad usage.
set -euo pipefail

usage() {
    echo "usage: $0 --cache DIR [--kernel-cache DIR] [--harness PROGRAM] [--stage-tool TOOL]" >&2
    exit 2
}

repo=$(cd "$(dirname "$0")/../../.." && pwd)
self=$repo/tests/stages/packages/run-package-tests.sh
version=0.06
program=/usr/bin/w83627hf-monitor

# ------------------------------------------------- inside a mount namespace

# step LABEL COMMAND...: for in_root and forky_build, COMMAND's output in
# the caller's OUT/LABEL.log, its status in OUT/LABEL.rc.
step() {
    local label=$1 rc=0
    shift
    "$@" >"$out/$label.log" 2>&1 || rc=$?
    echo "$rc" >"$out/$label.rc"
    return "$rc"
}

# mount_root ROOT ARCHIVES: ROOT's /proc, and apt's downloads kept in
# ARCHIVES, both private to this namespace; the host's resolver.
mount_root() {
    mount -t proc proc "$1/proc"
    mount --make-private "$1/proc"
    mount --bind "$2" "$1/var/cache/apt/archives"
    mount --make-private "$1/var/cache/apt/archives"
    cp -L /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}

# in_root NAME ARCH ROOT DEB OUT MODE ARCHIVES: run as "$0 --in-root ..."
# under unshare -m. Installs DEB into ROOT, looks at the result and purges
# it, leaving what it saw in the directory OUT for the checks outside. MODE
# is plain, nocaps (/usr/bin on a ramfs) or statoverride. Every mount is
# below ROOT, in this namespace only.
in_root() {
    local name=$1 arch=$2 root=$3 deb=$4 out=$5 mode=$6 archives=$7 pkg
    pkg=w83627hf-monitor:$arch
    mkdir -p "$out"
    inr() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }
    # An ordinary user's login environment.
    user() {
        chroot "$root" /usr/bin/setpriv --reuid=1000 --regid=1000 --init-groups \
            /usr/bin/env -i HOME=/home/user PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C "$@"
    }
    mount_root "$root" "$archives"
    if [ "$mode" = nocaps ]; then
        # /usr/bin on a file system without extended attributes.
        mkdir "$out/usr-bin"
        cp -a "$root/usr/bin/." "$out/usr-bin/"
        mount -t ramfs ramfs "$root/usr/bin"
        mount --make-private "$root/usr/bin"
        cp -a "$out/usr-bin/." "$root/usr/bin/"
        rm -rf --one-file-system "$out/usr-bin"
        : >"$root/usr/bin/.probe"
        step caps-probe setcap cap_dac_read_search,cap_sys_rawio+ep "$root/usr/bin/.probe" || true
        rm -f "$root/usr/bin/.probe"
    fi

    step useradd inr useradd -m -u 1000 -U -s /bin/sh user || return 0
    if [ "$mode" = statoverride ]; then
        step statoverride-add inr dpkg-statoverride --add root staff 0750 "$program" || return 0
    fi
    if [ "$arch" != "$(inr dpkg --print-architecture)" ]; then
        step add-arch inr dpkg --add-architecture "$arch" || return 0
    fi
    step update inr apt-get -o DPkg::Lock::Timeout=600 update || return 0
    mkdir -p "$root/tmp/pkg"
    cp "$deb" "$root/tmp/pkg/"
    # man-db for man -w: the minimal root has none.
    step install inr apt-get -o DPkg::Lock::Timeout=600 install -y "./tmp/pkg/$(basename "$deb")" man-db || return 0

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

    step purge inr apt-get -o DPkg::Lock::Timeout=600 purge -y "$pkg" || true
    # The kept downloads: no superseded versions.
    inr apt-get -o DPkg::Lock::Timeout=600 autoclean >/dev/null 2>&1 || true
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

# without_i386 DIR COMMAND...: run as "$0 --without-i386 ..." under
# unshare -m. The i386 loader is bound over by a copy that cannot be
# executed (the linker still reads it), so that no dynamic i386 program
# can start here, as on a machine with the cross compiler but no i386
# runtime; a small i386 program is tried first to prove it.
without_i386() {
    local dir=$1 loader rc=0
    shift
    loader=$(readlink -f /lib/ld-linux.so.2)
    cp "$loader" "$dir/ld-linux.so.2.noexec"
    chmod 0644 "$dir/ld-linux.so.2.noexec"
    mount --bind "$dir/ld-linux.so.2.noexec" "$loader"
    mount --make-private "$loader"
    printf 'int main(void) { return 0; }\n' >"$dir/probe.c"
    i686-linux-gnu-gcc -o "$dir/probe" "$dir/probe.c" || { echo "probe: cannot link an i386 program"; return 3; }
    "$dir/probe" 2>/dev/null || rc=$?
    if [ "$rc" -eq 0 ]; then
        echo "probe: an i386 program still runs here"
        return 3
    fi
    echo "probe: an i386 program cannot start here (status $rc)"
    "$@"
}

if [ "${1:-}" = --without-i386 ]; then
    shift
    without_i386 "$@"
    exit
fi

# lintian_13 ROOT DIR...: run as "$0 --lintian-13 ..." under unshare -m.
# Debian 13's lintian, installed into ROOT (a copy of the minimal Debian 13
# root), on the .changes of each DIR (copied in with what they list);
# its output in DIR/lintian-13.log, its status in DIR/lintian-13.rc.
lintian_13() {
    local root=$1 dir rc
    shift
    mount -t proc proc "$root/proc"
    mount --make-private "$root/proc"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive sh -c \
        'apt-get -o DPkg::Lock::Timeout=600 update && apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends lintian' >"$root.install.log" 2>&1 || return 3
    for dir in "$@"; do
        mkdir -p "$root/tmp/lintian"
        rm -rf "${root:?}/tmp/lintian/"*
        cp "$dir"/*.changes "$dir"/*.dsc "$dir"/*.tar.xz "$dir"/*.deb "$dir"/*.buildinfo "$root/tmp/lintian/"
        rc=0
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 sh -c \
            'cd /tmp/lintian && lintian --pedantic --display-experimental --fail-on error,warning *.changes' \
            >"$dir/lintian-13.log" 2>&1 || rc=$?
        echo "$rc" >"$dir/lintian-13.rc"
    done
}

if [ "${1:-}" = --lintian-13 ]; then
    shift
    lintian_13 "$@"
    exit
fi

# forky_build ROOT ARCHIVES OUT JOBS: run as "$0 --forky-build ..." under
# unshare -m. In ROOT, a fresh Debian forky build root with the source in
# /src, as root in a plain chroot: what the release is, apt-get build-dep
# ./ and dpkg-buildpackage -us -uc, the suite on; each step's output in
# OUT/STEP.log, its status in OUT/STEP.rc. apt's downloads are kept in
# ARCHIVES.
forky_build() {
    local root=$1 archives=$2 out=$3 jobs=$4 start
    mkdir -p "$out"
    inr() {
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
            LC_ALL=C.UTF-8 HOME=/root "$@"
    }
    mount_root "$root" "$archives"
    # shellcheck disable=SC2016 # the root's own shell expands them
    inr sh -c '. /etc/os-release && echo "$VERSION_CODENAME" && echo "${VERSION_ID:-}" &&
        cat /etc/debian_version && dpkg-query -W -f "\${Version}\n" bash dpkg' >"$out/release" 2>&1 || true
    inr g++ -dumpfullversion >"$out/gxx" 2>&1 || true
    step build-dep inr sh -c 'cd /src && apt-get -o DPkg::Lock::Timeout=600 update &&
        apt-get -o DPkg::Lock::Timeout=600 build-dep -y ./' || true
    # The archive the root and the build's packages came from.
    sed -n 's/^Date: //p' "$root"/var/lib/apt/lists/*_dists_forky_InRelease 2>/dev/null | head -n 1 >"$out/archive-date" || true
    [ "$(cat "$out/build-dep.rc")" -eq 0 ] || return 0
    inr apt-get -o DPkg::Lock::Timeout=600 autoclean >/dev/null 2>&1 || true
    start=$(date +%s%N)
    step build inr sh -c "cd /src && DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc" || true
    awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f\n", ns / 1e9 }' >"$out/build.secs"
}

if [ "${1:-}" = --forky-build ]; then
    shift
    [ $# -eq 4 ] || exit 2
    forky_build "$@"
    exit 0
fi

# ---------------------------------------------------------------- options

cache='' kcache=build-kernel-cache harness='' stage_tool=''
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --cache) cache=$2 ;;
    --kernel-cache) kcache=$2 ;;
    --harness) harness=$2 ;;
    --stage-tool) stage_tool=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[ -n "$cache" ] || usage

# shellcheck source=tests/stages/stage_lib.sh
. "$repo/tests/stages/stage_lib.sh"
stage_begin packages
indent() { sed 's/^/    /'; }
# FILE shown on one line, escapes visible, at most 300 bytes.
shown() { [ -s "$1" ] || { echo "(nothing)"; return; }; head -c 300 "$1" | sed -n 'l 0' | tr '\n' ' ' | sed 's/ $//'; }

# ---------------------------------------------------------------- the host

for tool in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian dpkg-deb:dpkg hardening-check:devscripts \
    objdump:binutils git:git perl:perl-base cmp:diffutils i686-linux-gnu-g++:crossbuild-essential-i386; do
    command -v "${tool%%:*}" >/dev/null ||
        setup_fail "${tool%%:*} not found (Debian package ${tool#*:}; tools/deps installs it)"
done
[ "$(dpkg --print-architecture)" = amd64 ] || setup_fail "the packages are built on amd64, this is $(dpkg --print-architecture)"
as_root=0
userns=1
if [ "$(id -u)" -eq 0 ]; then
    as_root=1
    for tool in mmdebstrap:mmdebstrap unshare:util-linux findmnt:util-linux chroot:coreutils \
        autopkgtest:autopkgtest autopkgtest-virt-unshare:autopkgtest piuparts:piuparts \
        newuidmap:uidmap arch-test:arch-test; do
        command -v "${tool%%:*}" >/dev/null || setup_fail "${tool%%:*} not found (Debian package ${tool#*:}; tools/deps installs it)"
    done
    # autopkgtest's unshare backend maps root's subordinate IDs into a user
    # namespace. In a plain chroot the kernel makes no user namespace at
    # all: autopkgtest cannot run there, which is no fault of the package.
    if ! unshare --user true 2>/dev/null; then
        userns=0
    elif ! unshare --map-auto --map-root-user true 2>/dev/null; then
        setup_fail "root has no subordinate user and group IDs in /etc/subuid and /etc/subgid (autopkgtest-virt-unshare needs them; tools/deps adds them)"
    fi
fi
# Debian's hardening flags as hardening-check judges them, control-flow
# protection aside (Debian 12's build flags do not ask for it), and branch
# protection, an arm64 feature, where its version knows that check.
hardening=(hardening-check --nocfprotection)
# (--help ends with status 1.)
hardening_help=$(hardening-check --help 2>&1 || true)
if [[ $hardening_help == *--nobranchprotection* ]]; then hardening+=(--nobranchprotection); fi
if [ -z "$stage_tool" ] && [ -n "$harness" ]; then stage_tool=$(dirname "$harness")/kernel-stage-tool; fi
stage_tool=$(realpath -m "${stage_tool:-$repo/build/tests/kernel-stage-tool}")
[ -x "$stage_tool" ] || setup_fail "no program $stage_tool (a native build with W83627HF_TESTS=ON; --stage-tool TOOL)"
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

# The scratch directory, removed on every way out; the mounts live in
# namespaces that are gone by then. Nothing may still be using the roots:
# first the builds, installs and the guest are waited for (their
# namespaces, and the mounts in them, end with them).
stage_scratch "$cache"
work=$stage_work
stage_at_exit wait
# Where a mount namespace cannot keep our mounts to itself, every step
# that mounts is skipped.
mounts=0
if [ "$as_root" -eq 1 ] && stage_mount_namespace "$work"; then mounts=1; fi

# ---------------------------------------------------------------- the builds

# The source as it stands, without anything built in it.
copy_source() { # DEST
    mkdir -p "$1"
    (cd "$repo" && git ls-files -z -co --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
        tar -c --null -T - -f -) | tar -x -C "$1"
}

build() { # NAME ARCH [ARG...]: $work/NAME/src, the packages in $work/NAME
    local name=$1 arch=$2 dir=$work/$1 start rc=0
    shift 2
    local args=(-us -uc "$@") wrap=()
    [ "$arch" = amd64 ] || args+=(-a"$arch")
    # The build that cannot run i386 programs, in a mount namespace of its own.
    [ "$name" != i386-noexec ] || wrap=("${stage_unshare_m[@]}" bash "$self" --without-i386 "$dir")
    copy_source "$dir/src"
    # A developer's checkout holds the presets' builds: the source package
    # must leave them out.
    if [ "$name" = i386 ]; then
        mkdir -p "$dir/src/build" "$dir/src/build-i686"
        echo stale >"$dir/src/build/CMakeCache.txt"
        echo stale >"$dir/src/build-i686/CMakeCache.txt"
    fi
    start=$(date +%s%N)
    (cd "$dir/src" && env -u DEB_BUILD_PROFILES DEB_BUILD_OPTIONS="parallel=$(nproc)" \
        "${wrap[@]}" dpkg-buildpackage "${args[@]}") >"$dir/build.log" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$dir/build.rc"
    awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f\n", ns / 1e9 }' >"$dir/build.secs"
}

build amd64 amd64 &
pid_amd64=$!
build i386 i386 &
pid_i386=$!
pid_noexec=''
if [ "$mounts" -eq 1 ]; then
    build i386-noexec i386 -b -Pcross &
    pid_noexec=$!
fi
wait "$pid_amd64" || true
wait "$pid_i386" || true

declare -A debs=()

check_package() { # ARCH MACHINE INTERPRETER
    local arch=$1 machine=$2 interp=$3 dir=$work/$1 deb changes got x field problem
    local flag=''
    [ "$arch" = amd64 ] || flag=" -a$arch"
    if [ "$(cat "$dir/build.rc")" -ne 0 ]; then
        fail "$arch: dpkg-buildpackage -us -uc$flag failed (status $(cat "$dir/build.rc")):"
        tail -n 30 "$dir/build.log" | indent
        return
    fi
    pass "$arch: dpkg-buildpackage -us -uc$flag built the source and binary packages in $(cat "$dir/build.secs") s"
    if got=$("$stage_tool" ctest-summary "$dir/build.log"); then
        pass "$arch: the build ran the test suite: $got"
    else
        fail "$arch: the build log shows no passing run of the test suite${got:+: $got}"
    fi
    deb=$dir/w83627hf-monitor_${version}_$arch.deb
    changes=$dir/w83627hf-monitor_${version}_$arch.changes
    if [ ! -f "$deb" ] || [ ! -f "$changes" ]; then
        fail "$arch: no $(basename "$deb") and $(basename "$changes") beside the source"
        return
    fi
    debs[$arch]=$deb

    # The source package: native, its tarball the tree without build outputs
    # (the i386 build's tree holds the presets' build directories).
    local dsc=$dir/w83627hf-monitor_$version.dsc tarball=$dir/w83627hf-monitor_$version.tar.xz
    if [ -f "$dsc" ] && [ -f "$tarball" ] && [ "$("$stage_tool" control-field "$dsc" Format || true)" = "3.0 (native)" ] &&
        "$stage_tool" changes-files "$changes" | grep -xF "w83627hf-monitor_$version.tar.xz" >/dev/null; then
        tar -tJf "$tarball" >"$dir/source.list"
        if got=$("$stage_tool" build-outputs "$dir/source.list"); then
            pass "$arch: the source package $(basename "$dsc") (3.0 (native)) and its tarball, in the .changes"
        else
            fail "$arch: the source tarball holds build outputs: $(echo "$got" | head -n 3)"
        fi
    else
        fail "$arch: no 3.0 (native) source package $(basename "$dsc") with $(basename "$tarball") in the .changes"
    fi

    for field in Package:w83627hf-monitor Version:$version Architecture:$arch Multi-Arch:foreign; do
        got=$(dpkg-deb -f "$deb" "${field%%:*}")
        if [ "$got" = "${field#*:}" ]; then
            pass "$arch: ${field%%:*} $got"
        else
            fail "$arch: ${field%%:*} is '$got', not '${field#*:}'"
        fi
    done
    # The i386 program depends on i386's libc6, not on amd64's 32-bit
    # compatibility libraries.
    dpkg-deb -f "$deb" Depends >"$dir/depends"
    got=$(cat "$dir/depends")
    if problem=$("$stage_tool" depends "$dir/depends"); then
        pass "$arch: Depends: $got"
    else
        fail "$arch: Depends: $got ($problem; expected libc6 (>= ...) and libcap2-bin, and no libc6-i386 or lib32*)"
    fi

    # Exactly these files, root's, the program not setuid in the package.
    dpkg-deb -c "$deb" >"$dir/contents"
    if problem=$("$stage_tool" contents "$dir/contents"); then
        pass "$arch: the package holds the program (0755), its man page, changelog and copyright"
    else
        fail "$arch: the package's files are not as expected:"
        echo "$problem" | indent
    fi

    x=$dir/x
    dpkg-deb -x "$deb" "$x"
    if "$stage_tool" copyright "$x/usr/share/doc/w83627hf-monitor/copyright"; then
        pass "$arch: the copyright file is machine-readable (copyright-format 1.0)"
    else
        fail "$arch: the copyright file does not start with the copyright-format 1.0 Format: line"
    fi

    # Its linking from its ELF file; Debian's hardening (PIE, RELRO,
    # BIND_NOW, the stack protector, fortified functions).
    local prog=$x$program problems=() line
    while IFS= read -r line; do
        problems+=("$line")
    done < <("$stage_tool" linking "$prog" "$machine" "$interp" 2>&1 || true)
    if ! "${hardening[@]}" "$prog" >"$dir/hardening" 2>&1; then
        while IFS= read -r line; do
            problems+=("hardening-check:${line}")
        done < <(grep -E ': no' "$dir/hardening" | grep -v '(ignored)' || sed 's/^/ /' "$dir/hardening" | head -n 3)
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        pass "$arch: the program is dynamically linked ($interp, libc.so.6), PIE, full RELRO, stack protector, fortified"
    else
        fail "$arch: the program: $(IFS=';'; echo "${problems[*]}")"
    fi
    if [ "$arch" = i386 ]; then
        # Large files: the 64-bit offset functions, never the 32-bit ones.
        if got=$("$stage_tool" large-file "$prog"); then
            pass "$arch: the program is built with large-file support: $got"
        else
            fail "$arch: the program uses 32-bit file offsets: $got"
        fi
        if got=$(bash "$repo/tests/tools/x87_only.sh" "$prog" 2>&1); then
            pass "$arch: the program does its floating point on the x87, without SSE: $got"
        else
            fail "$arch: the program is not x87 only:"
            echo "$got" | indent
        fi
    fi

    [ -z "$harness" ] || under_harness "$arch" "$prog" "$dir"

    # Lintian, as root or not: it only reads the packages.
    local lrc=0
    lintian --pedantic --display-experimental --fail-on error,warning "$changes" >"$dir/lintian.log" 2>&1 || lrc=$?
    got=$("$stage_tool" lintian-said "$dir/lintian.log" || true)
    if [ "$lrc" -eq 0 ]; then
        pass "$arch: lintian on the source and binary packages reports no error and no warning${got:+ (pedantic and experimental tags beside):}"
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
        [ "$("$stage_tool" harness-grants "$dir/harness.log")" = "ioperm 0x295 2 1" ]; then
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

# The cross build on a machine that cannot run i386 programs: built, the
# suite built too, and not run.
if [ -n "$pid_noexec" ]; then
    wait "$pid_noexec" || true
    d=$work/i386-noexec
    suite_not_run=0
    probe=$("$stage_tool" cross-build "$d/build.log") && suite_not_run=1
    if [ "$(cat "$d/build.rc")" -eq 0 ] && [[ $probe == "an i386 program cannot start here"* ]] &&
        [ "$suite_not_run" -eq 1 ] && [ -f "$d/w83627hf-monitor_${version}_i386.deb" ]; then
        pass "i386 where no i386 program can run ($probe): dpkg-buildpackage -us -uc -b -ai386 -Pcross builds in $(cat "$d/build.secs") s and says the suite is not run"
    else
        fail "i386 where no i386 program can run: dpkg-buildpackage -us -uc -b -ai386 -Pcross (status $(cat "$d/build.rc")):"
        [ -z "$probe" ] || echo "probe: $probe" | indent
        tail -n 20 "$d/build.log" | indent
    fi
fi

# ---------------------------------------------------------------- the 686 guest

kernel_guest() {
    local log=$work/kernel.log
    if [ -z "${debs[i386]:-}" ]; then
        echo "no i386 package" >"$log"
        echo 1 >"$work/kernel.rc"
        return
    fi
    local rc=0
    "$repo/tests/stages/kernel/run-kernel-tests.sh" --i386-deb "${debs[i386]}" --stage-tool "$stage_tool" --cache "$kcache" >"$log" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$work/kernel.rc"
}
kernel_guest &
pid_kernel=$!
# Both packages' programs with the chip present, beside its kernel driver.
present_guest() {
    local rc=0 dir64
    dir64=$(dirname "$(dirname "${stage_tool:-.}")")
    "$repo/tests/stages/present-chip/run-present-chip-tests.sh" --amd64-deb "${debs[amd64]:-}" --i386-deb "${debs[i386]:-}" \
        --x86-64 "$dir64" --cache "$repo/build-present-chip-cache" --kernel-cache "$kcache" >"$work/present.log" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$work/present.rc"
}
present_guest &
pid_present=$!

# ---------------------------------------------------------------- Debian forky

# The next Debian release builds the package as Debian will: a fresh forky
# build root (mmdebstrap's buildd variant), apt-get build-dep ./ and
# dpkg-buildpackage -us -uc in it as root in a plain chroot, the suite on.
# Testing moves: its root is made again once a day old. A mirror's copy of
# testing's Release file may be past its Valid-Until, which the root's apt
# lets pass (mmdebstrap writes the option into it).
forky_tar=$cache/testbeds/forky-amd64-buildd.tar.gz
forky_ok() {
    [ -s "$forky_tar" ] && [ -n "$(find "$forky_tar" -mmin -1440)" ] &&
        tar -tzf "$forky_tar" ./usr/bin/apt-get ./usr/bin/dpkg-buildpackage ./usr/bin/g++ ./var/lib/dpkg/status >/dev/null 2>&1
}
run_forky() {
    local tmp=$cache/testbeds/.forky-amd64-buildd.new.tar.gz root=$work/root-forky start
    mkdir -p "$cache/testbeds" "$cache/apt-archives/forky/partial"
    if ! forky_ok; then
        if ! stage_remove_tree "$forky_tar" || ! stage_remove_tree "$tmp"; then
            echo "the old root's tarball cannot be removed" >"$work/forky.failed"
            return
        fi
        start=$(date +%s)
        if mmdebstrap --quiet --variant=buildd --aptopt='Acquire::Check-Valid-Until "false"' forky "$tmp" \
            >"$work/mmdebstrap-forky.log" 2>&1 </dev/null && mv "$tmp" "$forky_tar" && forky_ok; then
            echo "$(($(date +%s) - start))" >"$work/forky.made"
        else
            rm -f "$tmp" "$forky_tar"
            echo "mmdebstrap could not make a forky build root: $(tail -n 3 "$work/mmdebstrap-forky.log" | tr '\n' ' ')" >"$work/forky.failed"
            return
        fi
    fi
    mkdir "$root"
    if ! tar -xzf "$forky_tar" -C "$root" 2>"$work/forky.untar"; then
        echo "$forky_tar cannot be unpacked: $(shown "$work/forky.untar")" >"$work/forky.failed"
        return
    fi
    copy_source "$root/src"
    "${stage_unshare_m[@]}" bash "$self" --forky-build "$root" "$cache/apt-archives/forky" "$work/forky" "$(nproc)" \
        >"$work/forky.inner" 2>&1 </dev/null || echo "its namespace ended with status $?: $(shown "$work/forky.inner")" >"$work/forky.failed"
}
pid_forky=''
if [ "$as_root" -eq 1 ] && [ "$mounts" -eq 1 ]; then
    run_forky &
    pid_forky=$!
fi

# ---------------------------------------------------------------- the roots

# ---------------------------------------------------------------- the testbeds

# Minimal roots of Debian 12 (bookworm) and 13 (trixie), one per release and
# architecture. A cached tarball is of use only whole: an interrupted or
# damaged one is made again.
testbed() { echo "$cache/testbeds/$1-$2.tar.gz"; }
testbed_ok() {
    [ -s "$1" ] && tar -tzf "$1" ./usr/bin/apt-get ./usr/sbin/useradd ./var/lib/dpkg/status >/dev/null 2>&1
}
make_testbed() { # RELEASE ARCH
    local tar tmp start
    tar=$(testbed "$1" "$2")
    tmp=$cache/testbeds/.$1-$2.new.tar.gz
    testbed_ok "$tar" && return 0
    stage_remove_tree "$tar" && stage_remove_tree "$tmp" || return 1
    start=$(date +%s)
    # No mirror named: mmdebstrap takes Debian's own, with the updates and
    # security suites of a stable release.
    if mmdebstrap --quiet --variant=minbase --architectures="$2" "$1" "$tmp" >"$work/mmdebstrap-$1-$2.log" 2>&1 </dev/null &&
        mv "$tmp" "$tar" && testbed_ok "$tar"; then
        echo "note: made the minimal $1 $2 root $(basename "$tar") in $(($(date +%s) - start)) s"
    else
        rm -f "$tmp" "$tar"
        echo "FAIL setup: mmdebstrap could not make a minimal $1 $2 root:"
        tail -n 20 "$work/mmdebstrap-$1-$2.log" | indent
        return 1
    fi
}

# autopkgtest NAME RELEASE TESTBED-ARCH DEB: debian/tests on the installed
# DEB, in a fresh copy of the testbed (the unshare backend), results in
# $work/apt-NAME. A foreign DEB is installed through multiarch.
run_autopkgtest() {
    local name=$1 release=$2 tarch=$3 deb=$4 out=$work/apt-$1 rc=0 setup=()
    [[ $deb == *_"$tarch".deb ]] ||
        setup=(--setup-commands "dpkg --add-architecture $(dpkg-deb -f "$deb" Architecture) && apt-get -o DPkg::Lock::Timeout=600 update")
    mkdir -p "$work/tmp-$name"
    TMPDIR=$work/tmp-$name autopkgtest -U "${setup[@]}" --output-dir "$out" "$work/autopkgtest-src/" "$deb" -- \
        unshare --tarball "$(testbed "$release" "$tarch")" --arch "$tarch" --release "$release" \
        >"$out.log" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$out.rc"
}

# piuparts NAME RELEASE ARCH DEB-OR-PACKAGE: install, purge, and nothing
# left, in a fresh copy of the testbed; a bare package name comes from the
# archive.
run_piuparts() {
    local name=$1 release=$2 arch=$3 what=$4 out=$work/piuparts-$1 rc=0 args=()
    [[ $what == *.deb ]] && args=("$what") || args=(--apt "$what")
    mkdir -p "$work/tmp-piuparts-$name"
    # Its mounts in a mount namespace that ends with it.
    "${stage_unshare_m[@]}" piuparts --basetgz "$(testbed "$release" "$arch")" --distribution "$release" --arch "$arch" --keep-sources-list \
        --tmpdir "$work/tmp-piuparts-$name" "${args[@]}" >"$out.log" 2>&1 </dev/null || rc=$?
    echo "$rc" >"$out.rc"
}

# NAME RELEASE TESTBED-ARCH PACKAGE-ARCH
autopkgtests=("bookworm-amd64 bookworm amd64 amd64" "bookworm-i386 bookworm i386 i386"
    "bookworm-i386-on-amd64 bookworm amd64 i386" "trixie-amd64 trixie amd64 amd64" "trixie-i386 trixie i386 i386")
# NAME RELEASE ARCH PACKAGE (hello: Debian's own, beside ours on Debian 13)
piupartses=("bookworm-amd64 bookworm amd64 amd64" "bookworm-i386 bookworm i386 i386"
    "trixie-amd64 trixie amd64 amd64" "trixie-i386 trixie i386 i386" "trixie-hello trixie amd64 hello")
if [ "$as_root" -eq 1 ] && [ "$userns" -eq 0 ]; then
    skip "autopkgtest: no user namespace can be made here (in a plain chroot the kernel makes none), and its unshare backend needs one"
    autopkgtests=()
fi
if [ "$as_root" -eq 1 ] && [ "$mounts" -eq 0 ]; then
    skip "the cross build where no i386 program runs, the build in a Debian forky root, Debian 13's lintian, piuparts and the installs into minimal Debian 12 roots mount: $stage_no_mounts"
    piupartses=()
fi
scenarios=()
testbeds_made=0
if [ "$as_root" -eq 0 ]; then
    skip "the cross build where no i386 program runs, the build in a Debian forky root, Debian 13's lintian, autopkgtest, piuparts and the installs into minimal Debian roots need root (they mount and chroot): run this script as root"
    autopkgtests=() piupartses=()
elif [ -z "${debs[amd64]:-}" ] || [ -z "${debs[i386]:-}" ]; then
    fail "no autopkgtest, piuparts or installs: a package is missing"
    autopkgtests=() piupartses=()
elif [ "${#autopkgtests[@]}" -eq 0 ] && [ "$mounts" -eq 0 ]; then
    : # nothing left that needs the testbeds
else
    mkdir -p "$cache/testbeds"
    # The root of earlier runs, with man-db in it.
    stage_remove_tree "$cache/bookworm-minbase.tar" || true
    declare -A tpid=()
    for t in bookworm-amd64 bookworm-i386 trixie-amd64 trixie-i386; do
        make_testbed "${t%-*}" "${t#*-}" >"$work/testbed-$t.out" 2>&1 &
        tpid[$t]=$!
    done
    testbeds_made=1
    for t in "${!tpid[@]}"; do
        wait "${tpid[$t]}" || testbeds_made=0
        cat "$work/testbed-$t.out"
    done
    [ "$testbeds_made" -eq 1 ] || setup_fail "the minimal Debian roots could not be made"
    copy_source "$work/autopkgtest-src"

    declare -A jpid=()
    for s in "${autopkgtests[@]}"; do
        read -r name release tarch parch <<<"$s"
        run_autopkgtest "$name" "$release" "$tarch" "${debs[$parch]}" &
        jpid[apt-$name]=$!
    done
    for s in "${piupartses[@]}"; do
        read -r name release arch what <<<"$s"
        [ "$what" = hello ] || what=${debs[$what]}
        run_piuparts "$name" "$release" "$arch" "$what" &
        jpid[piuparts-$name]=$!
    done

    # Debian 13's lintian knows more than Debian 12's.
    if [ "$mounts" -eq 1 ]; then
        (
            mkdir "$work/root-lintian-13"
            tar -xz -C "$work/root-lintian-13" -f "$(testbed trixie amd64)" &&
                "${stage_unshare_m[@]}" bash "$self" --lintian-13 "$work/root-lintian-13" "$work/amd64" "$work/i386" \
                    >"$work/lintian-13.inner" 2>&1 </dev/null || echo "$?" >"$work/lintian-13.failed"
        ) &
        jpid[lintian-13]=$!
    fi

    # NAME ARCH MODE
    [ "$mounts" -eq 0 ] || scenarios=("amd64-nocaps amd64 nocaps" "amd64-statoverride amd64 statoverride")
    for s in "${scenarios[@]}"; do
        read -r name arch mode <<<"$s"
        (
            root=$work/root-$name
            mkdir "$root"
            if ! tar -x -C "$root" -f "$(testbed bookworm amd64)" 2>"$work/$name.untar"; then
                echo untar >"$work/$name.failed"
                exit 0
            fi
            mkdir -p "$cache/apt-archives/$name/partial"
            "${stage_unshare_m[@]}" bash "$self" --in-root "$name" "$arch" "$root" "${debs[$arch]}" \
                "$work/$name" "$mode" "$cache/apt-archives/$name" >"$work/$name.inner" 2>&1 </dev/null ||
                echo "namespace $?" >"$work/$name.failed"
        ) &
        jpid[root-$name]=$!
    done
    for j in "${!jpid[@]}"; do wait "${jpid[$j]}" || true; done
fi

# check_autopkgtest NAME RELEASE TESTBED-ARCH PACKAGE-ARCH
check_autopkgtest() {
    local name=$1 release=$2 tarch=$3 parch=$4 out=$work/apt-$1 t rc test result
    t="autopkgtest $release $tarch testbed, $parch package"
    [ "$tarch" = "$parch" ] || t="$t (multiarch)"
    rc=$(cat "$out.rc")
    if [ ! -s "$out/summary" ]; then
        fail "$t: no results (status $rc):"
        tail -n 20 "$out.log" | indent
        return
    fi
    while read -r test result; do
        if [ "$result" = PASS ]; then
            pass "$t: $test"
        else
            fail "$t: $test $result:"
            indent <"$out/$test-stdout" 2>/dev/null || true
            indent <"$out/$test-stderr" 2>/dev/null || true
        fi
    done < <("$stage_tool" autopkgtest-summary "$out/summary")
    [ "$rc" -eq 0 ] || fail "$t: autopkgtest ended with status $rc"
    # The testbeds are on this machine's file system, which carries file
    # capabilities: the fallback is for elsewhere.
    if [ -f "$out/installed-stdout" ] && "$stage_tool" autopkgtest-caps "$out/installed-stdout"; then
        pass "$t: installed with the file capability, not the setuid fallback"
    else
        fail "$t: not installed with exactly CAP_SYS_RAWIO and CAP_DAC_READ_SEARCH: $(shown "$out/installed-stdout")"
    fi
}

# check_piuparts NAME RELEASE ARCH
check_piuparts() {
    local name=$1 release=$2 arch=$3 out=$work/piuparts-$1 t verdict
    t="piuparts $release $arch: $(basename "${debs[$arch]}")"
    # Debian's own hello beside ours, where it ran, for what piuparts
    # itself leaves.
    verdict=$("$stage_tool" piuparts "$out.log" "$(cat "$out.rc")" "$work/piuparts-$release-hello.log" 2>&1 || true)
    case $verdict in
    passed)
        pass "$t: installs, purges and leaves nothing"
        ;;
    like-hello\ *)
        # piuparts' only complaint is what Debian's own hello leaves as well.
        pass "$t: installs and purges; note: piuparts also finds ${verdict#like-hello }left behind, as it does for Debian's own hello: piuparts $(dpkg-query -W -f '${Version}' piuparts) on $release, not this package"
        ;;
    *)
        fail "$t (status $(cat "$out.rc")):"
        grep -E 'ERROR|FAIL' "$out.log" | head -n 20 | indent
        echo "$verdict" | tail -n +2 | indent
        ;;
    esac
}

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

    # What the install said of the setuid fallback: 1 nothing, 3 the
    # fallback without setcap's reason, 0 with it.
    local fallback=0 said
    said=$("$stage_tool" setuid-fallback "$o/install.log") || fallback=$?
    local want_mode want_caps mode_ok=0 caps_ok=0
    # What each kind of install must leave, and whether it did.
    want_mode=$("$stage_tool" install-mode "$o/mode" "$mode") && mode_ok=1
    want_caps=$("$stage_tool" file-caps "$o/caps" "$program" "$mode") && caps_ok=1
    if [ "$mode" = nocaps ]; then
        if [ "$(cat "$o/caps-probe.rc")" -ne 0 ] && "$stage_tool" setcap-refused "$o/caps-probe.log"; then
            pass "$t: /usr/bin is a ramfs and takes no file capabilities: $(shown "$o/caps-probe.log")"
        else
            fail "$t: setcap works on the ramfs /usr/bin: the fallback is not tested"
        fi
        case $fallback in
        0) pass "$t: the install says so, with setcap's reason: $said" ;;
        3) fail "$t: the install's message of the setuid fallback lacks setcap's reason: $said" ;;
        *) fail "$t: the install gave no message of the setuid fallback" ;;
        esac
    elif [ "$fallback" -ne 1 ]; then
        fail "$t: the install fell back to setuid root: $said"
    fi
    got=$(cat "$o/mode")
    if [ "$mode_ok" -eq 1 ]; then pass "$t: $program is mode $got"; else fail "$t: $program is mode $got, not $want_mode"; fi
    got=$(cat "$o/caps")
    if [ "$caps_ok" -eq 1 ]; then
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
        if got=$("$stage_tool" i386-libc "$o/ldd" "$o/libc-package" "$o/libc6-i386"); then
            pass "$t: the program runs on $got of libc6:i386; libc6-i386 is not installed"
        else
            fail "$t: the program's C library: $(shown "$o/ldd"); its package: $(shown "$o/libc-package"); libc6-i386: $(shown "$o/libc6-i386")"
        fi
    fi

    if [ "$(cat "$o/purge.rc" 2>/dev/null || echo none)" != 0 ]; then
        fail "$t: apt-get purge failed:"
        tail -n 20 "$o/purge.log" | indent
    elif [ -s "$o/left" ]; then
        fail "$t: after apt-get purge these remain: $(sed "s|^$work/root-$name||" "$o/left" | tr '\n' ' ')"
    elif ! "$stage_tool" purged "$o/status-after"; then
        fail "$t: dpkg still knows the package after the purge: $(shown "$o/status-after")"
    else
        pass "$t: apt-get purge leaves no file of the package"
    fi
}

if [ "$testbeds_made" -eq 1 ] && [ "$mounts" -eq 1 ]; then
    if [ -e "$work/lintian-13.failed" ]; then
        fail "Debian 13's lintian could not be installed (status $(cat "$work/lintian-13.failed")): $(shown "$work/lintian-13.inner")"
        tail -n 10 "$work/root-lintian-13.install.log" 2>/dev/null | indent || true
    else
        for arch in amd64 i386; do
            got=$("$stage_tool" lintian-said "$work/$arch/lintian-13.log" || true)
            if [ "$(cat "$work/$arch/lintian-13.rc")" -eq 0 ]; then
                pass "$arch: Debian 13's lintian on the source and binary packages reports no error and no warning${got:+ (beside):}"
            else
                fail "$arch: Debian 13's lintian (status $(cat "$work/$arch/lintian-13.rc")):"
            fi
            [ -z "$got" ] || echo "$got" | indent
        done
    fi
fi
for s in "${autopkgtests[@]}"; do
    read -r name release tarch parch <<<"$s"
    check_autopkgtest "$name" "$release" "$tarch" "$parch"
done
for s in "${piupartses[@]}"; do
    read -r name release arch what <<<"$s"
    [ "$what" = hello ] || check_piuparts "$name" "$release" "$arch"
done
for s in "${scenarios[@]}"; do
    read -r name arch mode <<<"$s"
    check_root "$name" "$arch" "$mode"
done

# check_forky: what the build in the forky root showed.
check_forky() {
    local o=$work/forky rel=() what got warnings
    if [ -e "$work/forky.failed" ]; then
        fail "forky: no build in a Debian forky root: $(cat "$work/forky.failed")"
        return
    fi
    [ ! -e "$work/forky.made" ] || echo "note: made the forky build root $(basename "$forky_tar") in $(cat "$work/forky.made") s"
    mapfile -t rel <"$o/release"
    what="Debian ${rel[0]:-?} (${rel[1]:+${rel[1]}, }debian_version ${rel[2]:-?}$([ ! -s "$o/archive-date" ] || echo ", its archive of $(cat "$o/archive-date")")), bash ${rel[3]:-?}, dpkg ${rel[4]:-?}, g++ $(cat "$o/gxx")"
    if [ "${rel[0]:-}" = forky ]; then
        pass "forky: the build root is $what"
    else
        fail "forky: the build root is $what, not Debian forky"
    fi
    if [ "$(cat "$o/build-dep.rc")" -ne 0 ]; then
        fail "forky: apt-get build-dep ./ failed (status $(cat "$o/build-dep.rc")):"
        tail -n 20 "$o/build-dep.log" | indent
        return
    fi
    pass "forky: apt-get build-dep ./ installs debian/control's Build-Depends"
    if [ "$(cat "$o/build.rc")" -ne 0 ]; then
        fail "forky: dpkg-buildpackage -us -uc as root in a plain chroot failed (status $(cat "$o/build.rc")):"
        tail -n 30 "$o/build.log" | indent
        return
    fi
    if [ -f "$work/root-forky/w83627hf-monitor_${version}_amd64.deb" ] && [ -f "$work/root-forky/w83627hf-monitor_$version.dsc" ]; then
        pass "forky: dpkg-buildpackage -us -uc as root in a plain chroot built the source and binary packages in $(cat "$o/build.secs") s"
    else
        fail "forky: dpkg-buildpackage -us -uc ended with status 0 and left no w83627hf-monitor_$version.dsc and w83627hf-monitor_${version}_amd64.deb"
    fi
    if got=$("$stage_tool" ctest-summary "$o/build.log"); then
        pass "forky: the build ran the test suite: $got"
    else
        fail "forky: the build log shows no passing run of the test suite${got:+: $got}"
    fi
    # Our warnings are no errors in a package build: the next compiler's
    # new ones are told here, to be fixed before they reach the presets.
    warnings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: warning: ' "$o/build.log" | sort -u || true)
    [ -z "$warnings" ] ||
        { echo "note: forky's g++ $(cat "$o/gxx") warns $(echo "$warnings" | grep -c '') times in the build:"; echo "$warnings" | head -n 10 | indent; }
}
if [ -n "$pid_forky" ]; then
    wait "$pid_forky" || true
    check_forky
fi

wait "$pid_kernel" || true
if [ "$(cat "$work/kernel.rc")" -eq 0 ]; then
    pass "the i386 package's program in Debian's 686 kernel: $(tail -n 1 "$work/kernel.log")"
else
    fail "the i386 package's program in Debian's 686 kernel: $(tail -n 1 "$work/kernel.log")"
fi
indent <"$work/kernel.log"
wait "$pid_present" || true
case $(cat "$work/present.rc") in
0) pass "the packages' programs with the chip present: $(tail -n 1 "$work/present.log")" ;;
77) skip "the packages' programs with the chip present: $(tail -n 1 "$work/present.log")" ;;
*) fail "the packages' programs with the chip present: $(tail -n 1 "$work/present.log")" ;;
esac
indent <"$work/present.log"

stage_end
