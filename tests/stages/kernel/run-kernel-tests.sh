#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The programs on real Linux kernels: Debian's own amd64 and 686 kernels,
# booted under QEMU with a small initramfs of busybox and our programs.
#
#   tests/stages/kernel/run-kernel-tests.sh [--x86-64 DIR64 --i686 DIR32] [--i386-deb DEB]
#                                    [--stage-tool TOOL] --cache DIR [--expected FILE]
#                                    [--timeout SECONDS]
#
# DIR64 and DIR32 hold the static programs w83627hf-monitor and
# w83627hf-monitor-sim of the x86-64 and i686 builds; DEB is the i386
# Debian package, whose dynamically linked w83627hf-monitor is carried into
# the 686 guest with the i386 libraries it needs (the host's multiarch
# ones, of i386 packages). The kernels and busybox are fetched with apt-get
# download (never installed) and kept, unpacked, in the cache DIR: the
# host release's amd64 kernel, and Debian 12's 686 kernel (the last
# Debian release with one), from Debian 12's archive when the host is not
# Debian 12. TOOL, by default DIR64's tests/kernel-stage-tool, reads the
# guests' consoles, QEMU's traces and the ELF and bzImage headers.
#
# amd64 kernel: the x86-64 and the i686 w83627hf-monitor. 686 kernel on an
# Athlon without SSE: the i686 w83627hf-monitor and w83627hf-monitor-sim,
# and the package's w83627hf-monitor. With --i386-deb alone only the 686
# kernel boots.
# Each w83627hf-monitor runs as root, as an ordinary user (uid 1000) and as
# a setuid-root copy started by that user. There is no chip on QEMU's
# board, so the ports read 0xff and every run must end with the
# chip-not-found report; the kernel grants the program 0x295-0x296 only,
# so any other port kills it with SIGSEGV. QEMU traces the guest's port
# accesses, and each run's accesses to the ports where no QEMU device
# sits (the chip's among them) must be exactly the presence test.
#
# In the amd64 guest, under fs.suid_dumpable 0 and then 1, each width's
# setuid-root and setcap (cap_dac_read_search,cap_sys_rawio+ep) copy is started by uid 1000
# with stdout a full pipe, so that it waits at its final write, after the
# privilege drop and with the grant; uid 1000's PTRACE_ATTACH and
# read-write open of /proc/PID/mem must both be refused (DIR64's
# tests/grant-borrower does this), while a plain process of uid 1000's own
# lets them through.
#
# One line per check, PASS or FAIL; the last line is
# "kernel: N passed, N failed". Exits 1 when anything failed or could not
# be run, 2 on bad usage.
set -euo pipefail

usage() {
    echo "usage: $0 [--x86-64 DIR64 --i686 DIR32] [--i386-deb DEB] [--stage-tool TOOL] --cache DIR [--expected FILE] [--timeout SECONDS]" >&2
    exit 2
}

repo=$(cd "$(dirname "$0")/../../.." && pwd)
dir64='' dir32='' deb='' stage_tool='' cache='' expected="$repo/tests/expected/sample-report.txt" limit=120
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --x86-64) dir64=$2 ;;
    --i686) dir32=$2 ;;
    --i386-deb) deb=$2 ;;
    --stage-tool) stage_tool=$2 ;;
    --cache) cache=$2 ;;
    --expected) expected=$2 ;;
    --timeout) limit=$2 ;;
    *) usage ;;
    esac
    shift 2
done
if [ -z "$cache" ] || { [ -z "$dir64" ] && [ -n "$dir32" ]; } || { [ -n "$dir64" ] && [ -z "$dir32" ]; }; then usage; fi
if [ -z "$dir64" ] && [ -z "$deb" ]; then usage; fi
[[ $limit =~ ^[1-9][0-9]*$ ]] || usage
[ -n "$stage_tool" ] || [ -n "$dir64" ] || usage
stage_tool=${stage_tool:-$dir64/tests/kernel-stage-tool}

# shellcheck source=tests/stages/stage_lib.sh
. "$repo/tests/stages/stage_lib.sh"
stage_begin kernel

# ---------------------------------------------------------------- the host

for tool in qemu-system-x86_64:qemu-system-x86 qemu-system-i386:qemu-system-x86 \
    cpio:cpio apt-get:apt apt-cache:apt dpkg-deb:dpkg dpkg:dpkg \
    xz:xz-utils zstd:zstd gzip:gzip timeout:coreutils paste:coreutils cmp:diffutils diff:diffutils pkill:procps; do
    command -v "${tool%%:*}" >/dev/null ||
        setup_fail "${tool%%:*} not found (Debian package ${tool#*:})"
done

[ -x "$stage_tool" ] || setup_fail "no program $stage_tool (a build with W83627HF_TESTS=ON; --stage-tool TOOL)"
# Both builds must be what their option says: a swapped or wrong directory
# would otherwise show up as puzzling guest failures.
elf_machine() { "$stage_tool" elf-machine "$1"; } # FILE -> e_machine (62 x86-64, 3 i386), or nothing
for p in "$dir64/w83627hf-monitor:62:x86-64" "$dir32/w83627hf-monitor:3:i686" \
    "$dir32/w83627hf-monitor-sim:3:i686"; do
    [ -n "$dir64" ] || break
    f=${p%%:*} want=${p#*:}
    if [ ! -f "$f" ] || [ ! -x "$f" ]; then setup_fail "no program $f"; fi
    [ "$(elf_machine "$f" || true)" = "${want%%:*}" ] || setup_fail "$f is not an ${want#*:} ELF program"
done
borrower=''
if [ -n "$dir64" ]; then
    borrower=$dir64/tests/grant-borrower
    [ -x "$borrower" ] || setup_fail "no program $borrower (a build with W83627HF_TESTS=ON)"
fi
[ -f "$expected" ] || setup_fail "no expected report $expected (--expected FILE)"
expected=$(cd "$(dirname "$expected")" && pwd)/$(basename "$expected")

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/kernel-tests.XXXXXX")
# On every way out: kept when anything failed, for its consoles and traces.
cleanup() {
    if [ "$failed" -gt 0 ]; then
        echo "the guests' consoles and QEMU's traces are kept in $work"
        return 0
    fi
    stage_remove_tree "$work"
}
stage_at_exit cleanup

# The package's program and the i386 libraries it needs, as "FILE PATH"
# lines in $work/package.libs: PATH where the guest's loader looks for it.
pkgdir=''
if [ -n "$deb" ]; then
    [ -f "$deb" ] || setup_fail "no package $deb"
    mkdir "$work/package"
    dpkg-deb -x "$deb" "$work/package" 2>/dev/null || setup_fail "$deb is not a Debian package"
    pkgdir=$work/package/usr/bin
    f=$pkgdir/w83627hf-monitor
    [ -f "$f" ] && [ "$(elf_machine "$f" || true)" = 3 ] || setup_fail "$deb holds no i386 program usr/bin/w83627hf-monitor"
    interp=$("$stage_tool" elf-interpreter "$f" 2>/dev/null || true)
    # Debian's i386 C library (libc6:i386), not amd64's lib32 copies.
    libdirs="/usr/lib/i386-linux-gnu /lib/i386-linux-gnu"
    find_lib() { local d; for d in $libdirs; do [ -e "$d/$1" ] && { readlink -f "$d/$1"; return; }; done; return 1; }
    loader=$(find_lib "$(basename "${interp:-ld-linux.so.2}")") ||
        setup_fail "the i386 C library is not installed: apt-get install libc6:i386 (tools/deps does)"
    echo "$loader ${interp:-/lib/ld-linux.so.2}" >"$work/package.libs"
    todo=$f seen=' '
    while [ -n "$todo" ]; do
        next=''
        for obj in $todo; do
            for lib in $("$stage_tool" elf-needed "$obj"); do
                case $seen in *" $lib "*) continue ;; esac
                seen="$seen$lib "
                [ "$lib" != "$(basename "${interp:-ld-linux.so.2}")" ] || continue
                path=$(find_lib "$lib") || setup_fail "$lib, which the package's program needs, is not installed for i386"
                echo "$path /lib/i386-linux-gnu/$lib" >>"$work/package.libs"
                next="$next $path"
            done
        done
        todo=$next
    done
fi

# ---------------------------------------------------------------- the cache

# The host's own apt gives the amd64 kernel, and the 686 kernel and
# busybox-static:i386 where it has them. Debian 13 has no 686 kernel, and
# a host may have no i386 architecture: what the host lacks comes from
# Debian 12's archive, through a private apt configuration in the cache
# directory (its own sources, package lists and downloads, Debian 12's
# keys from debian-archive-keyring), on the mirror the host's apt uses.
# The system's own apt sources and state are left as they are.
native=$(dpkg --print-architecture)
host_i386=0
if dpkg --print-foreign-architectures | grep -qx i386 || [ "$native" = i386 ]; then host_i386=1; fi

d12=$cache/debian12-apt
d12_apt=(-o Dir::Etc::SourceList="$d12/sources.list" -o Dir::Etc::SourceParts="$d12/none"
    -o Dir::Etc::Preferences="$d12/none/preferences" -o Dir::Etc::PreferencesParts="$d12/none"
    -o Dir::State="$d12/state" -o Dir::State::status="$d12/status" -o Dir::Cache="$d12/cache"
    -o APT::Architecture=i386 -o APT::Architectures=i386 -o Acquire::Languages=none
    -o APT::Sandbox::User=root)
d12_state='' # '' not yet asked, ok, or why Debian 12's archive could not be read
debian12_apt() { # -> d12_state; the package lists fetched once a run
    [ -z "$d12_state" ] || return 0
    local mirror key=/usr/share/keyrings/debian-archive-bookworm-stable.gpg
    # shellcheck disable=SC2016 # apt's own $(FIELD) format
    mirror=$(apt-get indextargets --format '$(LABEL) $(REPO_URI)' 2>/dev/null |
        awk '$1 == "Debian" { print $2; exit }')
    # shellcheck disable=SC2016 # apt's own $(FIELD) format
    [ -n "$mirror" ] || mirror=$(apt-get indextargets --format '$(REPO_URI)' 2>/dev/null | grep -m 1 '/debian/$' || true)
    if [ -z "$mirror" ]; then
        d12_state="the host's apt sources name no Debian mirror to take Debian 12's packages from"
        return 0
    fi
    if [ ! -r "$key" ]; then
        d12_state="no $key to check Debian 12's archive with (Debian package debian-archive-keyring)"
        return 0
    fi
    mkdir -p "$d12/none" "$d12/state/lists/partial" "$d12/cache/archives/partial"
    [ -e "$d12/status" ] || : >"$d12/status"
    echo "deb [signed-by=$key] $mirror bookworm main" >"$d12/sources.list"
    if apt-get "${d12_apt[@]}" -o DPkg::Lock::Timeout=600 -qq update >"$d12/update.log" 2>&1; then
        d12_state=ok
    else
        d12_state="apt-get update of Debian 12's archive ($mirror, configuration in $d12) failed: $(tail -n 3 "$d12/update.log" | tr '\n' ' ')"
        # Lists from an earlier run still serve.
        if apt-cache "${d12_apt[@]}" policy linux-image-686 2>/dev/null | grep -q 'Candidate: [^(]'; then
            echo "note: $d12_state; using the package lists from before" >&2
            d12_state=ok
        fi
    fi
}

# apt is slow to start here (a second each time), so the host's is asked
# twice in all: for the real packages behind the kernel metapackages
# (linux-image-amd64 -> linux-image-6.1.0-NN-amd64), then for the versions.
# from[PKG:ARCH] says whose apt has it: host or debian12.
declare -A real=() version=() from=()
resolve_meta() { # APT-CACHE-OPTIONS... -- METAPACKAGES...
    local opts=()
    while [ "$1" != -- ]; do opts+=("$1"); shift; done
    shift
    apt-cache "${opts[@]}" depends "$@" 2>/dev/null | awk '
        /^[^ ]/ { meta = $1; sub(/:.*/, "", meta); next }
        $1 == "Depends:" && $2 ~ /^linux-image-/ && !(meta in done) { done[meta]; sub(/:.*/, "", $2); print meta, $2 }'
}
host_metas=(linux-image-amd64:amd64)
[ "$host_i386" -eq 0 ] || host_metas+=(linux-image-686:i386)
while read -r meta pkg; do
    real[$meta]=$pkg
done < <(resolve_meta -- "${host_metas[@]}")
if [ -z "${real[linux-image-686]:-}" ]; then
    debian12_apt
    if [ "$d12_state" = ok ]; then
        while read -r meta pkg; do
            real[$meta]=$pkg
        done < <(resolve_meta "${d12_apt[@]}" -- linux-image-686)
    fi
fi

# Without apt's package lists, the newest cached kernel of the flavour.
cached_kernel() { # FLAVOUR ARCH
    find "$cache" -maxdepth 1 -name "linux-image-*-${1}_*_$2" -type d 2>/dev/null |
        sort -V | tail -n 1 | xargs -r basename | cut -d_ -f1
}
pkg64=${real[linux-image-amd64]:-$(cached_kernel amd64 amd64)}
pkg32=${real[linux-image-686]:-$(cached_kernel 686 i386)}
[ -n "$pkg64" ] || setup_fail "apt cannot resolve linux-image-amd64 to a kernel package: run 'apt-get update' as root"
if [ -z "$pkg32" ]; then
    if [ "$d12_state" = ok ]; then
        setup_fail "Debian 12's archive (apt configuration in $d12) resolves linux-image-686 to no kernel package"
    fi
    why=${d12_state:-"the host's apt has no linux-image-686:i386"}
    setup_fail "Debian 12's 686 kernel cannot be fetched: $why"
fi

policy() { # AWK-NATIVE APT-CACHE-OPTIONS... -- PACKAGES... -> "PKG:ARCH VERSION" lines
    local arch=$1 opts=()
    shift
    while [ "$1" != -- ]; do opts+=("$1"); shift; done
    shift
    apt-cache "${opts[@]}" policy "$@" 2>/dev/null | awk -v native="$arch" '
        /^[^ ]/ { p = $1; sub(/:$/, "", p); if (p !~ /:/) p = p ":" native; next }
        $1 == "Candidate:" && $2 != "(none)" { print p, $2 }'
}
host_pkgs=("$pkg64:amd64")
[ "$host_i386" -eq 0 ] || host_pkgs+=("$pkg32:i386" busybox-static:i386)
while read -r pkg ver; do
    version[$pkg]=$ver from[$pkg]=host
done < <(policy "$native" -- "${host_pkgs[@]}")
for pkg in "$pkg32" busybox-static; do
    [ -z "${version[$pkg:i386]:-}" ] || continue
    debian12_apt
    [ "$d12_state" = ok ] || continue
    while read -r p ver; do
        version[$p]=$ver from[$p]=debian12
    done < <(policy i386 "${d12_apt[@]}" -- "$pkg")
done

# fetch PACKAGE ARCH MEMBER... -> the cache directory holding the
# package's MEMBERs (./boot; ./bin/busybox or ./usr/bin/busybox), fetched
# and unpacked when not there yet; one of them must be in the package.
# When apt knows no version (no package lists) the cached copy is used.
fetch() {
    local pkg=$1 arch=$2 ver dir tmp deb m found='' opts=()
    shift 2
    ver=${version[$pkg:$arch]:-}
    if [ -z "$ver" ]; then
        dir=$(find "$cache" -maxdepth 1 -name "${pkg}_*_$arch" -type d 2>/dev/null | sort -V | tail -n 1)
        if [ -n "$dir" ] && [ -e "$dir/.complete" ]; then
            echo "note: apt knows no $pkg:$arch; using the cached $(basename "$dir")" >&2
            echo "$dir"
            return
        fi
        if [ "$arch" = amd64 ]; then
            echo "apt knows no package $pkg:$arch: run 'apt-get update' as root"
        else
            echo "neither the host's apt nor Debian 12's archive has $pkg:$arch${d12_state:+ ($d12_state)}"
        fi
        return 1
    fi
    [ "${from[$pkg:$arch]}" = host ] || opts=("${d12_apt[@]}")
    dir="$cache/${pkg}_${ver//:/%3a}_$arch"
    if [ ! -e "$dir/.complete" ]; then
        tmp=$(mktemp -d "$cache/.fetch.XXXXXX") || { echo "no directory to fetch $pkg:$arch into"; return 1; }
        if ! (cd "$tmp" && apt-get download -qq -o APT::Sandbox::User=root -o DPkg::Lock::Timeout=600 "${opts[@]}" "$pkg:$arch=$ver") >"$tmp/log" 2>&1; then
            echo "apt-get download $pkg:$arch=$ver failed: $(tr '\n' ' ' <"$tmp/log")"
            rm -rf "$tmp"
            return 1
        fi
        deb=$(ls "$tmp"/*.deb)
        mkdir "$tmp/x"
        for m in "$@"; do
            dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp/x" --wildcards "$m*" 2>/dev/null || true
            [ ! -e "$tmp/x/$m" ] || found=$m
        done
        if [ -z "$found" ]; then
            rm -rf "$tmp"
            echo "$pkg:$arch=$ver holds none of $*"
            return 1
        fi
        touch "$tmp/x/.complete"
        rm -rf "$dir"
        mv "$tmp/x" "$dir"
        rm -rf "$tmp"
        # Older versions of the same package are of no more use.
        find "$cache" -maxdepth 1 -name "${pkg}_*_$arch" -type d ! -path "$dir" -exec rm -rf {} +
    fi
    echo "$dir"
}

k64=$(fetch "$pkg64" amd64 ./boot) || setup_fail "$k64"
k32=$(fetch "$pkg32" i386 ./boot) || setup_fail "$k32"
bb=$(fetch busybox-static i386 ./bin/busybox ./usr/bin/busybox) || setup_fail "$bb"
bzimage64=$(find "$k64/boot" -name 'vmlinuz-*' | head -n 1)
bzimage32=$(find "$k32/boot" -name 'vmlinuz-*' | head -n 1)
if [ -z "$bzimage64" ] || [ -z "$bzimage32" ]; then setup_fail "a kernel package without /boot/vmlinuz-*"; fi
busybox=$bb/bin/busybox
[ -e "$busybox" ] || busybox=$bb/usr/bin/busybox

# The uncompressed ELF kernel inside a bzImage, for QEMU's PVH boot, taken
# from where the bzImage's setup header says its compressed payload is.
extract_vmlinux() { # BZIMAGE OUT
    local bz=$1 out=$2 offset length format
    read -r offset length format < <("$stage_tool" bzimage-payload "$bz") || return 1
    payload() { dd if="$bz" bs=64K iflag=skip_bytes,count_bytes skip="$offset" count="$length" status=none; }
    case $format in
    xz) payload | xz -dc --single-stream >"$out.tmp" ;;
    zstd) payload | zstd -dcq >"$out.tmp" ;;
    gzip) payload | gzip -dc >"$out.tmp" ;;
    *) return 1 ;;
    esac 2>/dev/null || { rm -f "$out.tmp"; return 1; }
    elf_machine "$out.tmp" >/dev/null || { rm -f "$out.tmp"; return 1; }
    mv "$out.tmp" "$out"
}
vmlinux64=$k64/vmlinux
if [ ! -e "$vmlinux64" ] && ! extract_vmlinux "$bzimage64" "$vmlinux64"; then
    echo "note: no ELF kernel could be taken out of $bzimage64; booting the bzImage"
fi

# ---------------------------------------------------------------- the guests

# The guest's /init. It reads /runs, lines "N ID WHO PROGRAM" (WHO: root,
# or user for uid 1000 through su), runs each PROGRAM with an empty
# environment and no input, and prints to the console
#   @@KT ID out BASE64     (stdout, in lines)
#   @@KT ID err BASE64     (stderr, in lines)
#   @@KT ID status N
# Before run N it writes N to port 0xe9, after the last run 255: QEMU's
# trace of port accesses then tells which run made which access.
# Bracketed by "@@KT boot MACHINE RELEASE", "@@KT cpu FLAGS..." and
# "@@KT done".
cat >"$work/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox mkdir -p /dev /proc /sys /tmp
/bin/busybox mount -t devtmpfs devtmpfs /dev
exec </dev/null >/dev/console 2>&1
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /home/user
chown 1000:1000 /home/user

port_mark() {
    printf "\\$(printf %o "$1")" | dd of=/dev/port bs=1 seek=233 count=1 2>/dev/null
}
emit() { # ID FIELD FILE
    base64 "$3" | while read -r line; do echo "@@KT $1 $2 $line"; done
}

echo "@@KT boot $(uname -m) $(uname -r)"
echo "@@KT cpu $(grep -m 1 '^flags' /proc/cpuinfo | cut -d: -f2)"
while read -r n id who prog; do
    port_mark "$n"
    case $who in
    root) env -i PATH=/bin "$prog" >/tmp/out 2>/tmp/err </dev/null ;;
    user) env -i PATH=/bin su -s /bin/sh user -c 'exec "$0"' "$prog" >/tmp/out 2>/tmp/err </dev/null ;;
    esac
    status=$?
    emit "$id" out /tmp/out
    emit "$id" err /tmp/err
    echo "@@KT $id status $status"
done </runs
port_mark 255
# Lines "ID SETTING PROGRAM...": can uid 1000 borrow the grant of PROGRAM,
# held at its final write, under fs.suid_dumpable SETTING? Yama, where the
# kernel has it, must not be what refuses.
if [ -e /borrows ]; then
    for f in /t/*/setcap/w83627hf-monitor; do
        grant-borrower setcap "$f" || echo "@@KT setcap-failed $f"
    done
    [ ! -e /proc/sys/kernel/yama/ptrace_scope ] || echo 0 >/proc/sys/kernel/yama/ptrace_scope
    while read -r id setting prog; do
        echo "$setting" >/proc/sys/fs/suid_dumpable
        grant-borrower hold 1000 $prog >/tmp/out 2>/tmp/err
        status=$?
        emit "$id" out /tmp/out
        emit "$id" err /tmp/err
        echo "@@KT $id status $status"
    done </borrows
fi
echo "@@KT done"
poweroff -f
EOF

# build_initramfs NAME ARCH:DIR... -> $work/NAME.cpio, with /runs for
# each ARCH: w83627hf-monitor as root, as user, setuid-root as user, and
# w83627hf-monitor-sim as root for an ARCH marked with a trailing +sim.
build_initramfs() {
    local name=$1 root n=0 spec arch dir
    root=$work/$name
    shift
    mkdir -p "$root/bin" "$root/etc" "$root/dev" "$root/t"
    cp "$busybox" "$root/bin/busybox"
    ln -s busybox "$root/bin/sh"
    cp "$work/init" "$root/init"
    chmod 755 "$root/init"
    printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/home/user:/bin/sh\n' >"$root/etc/passwd"
    printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"
    : >"$root/runs"
    for spec in "$@"; do
        arch=${spec%%:*} dir=${spec#*:}
        dir=${dir%+sim}
        # The setuid copy keeps the program's name: only its mode differs.
        mkdir -p "$root/t/$arch/suid"
        if [ "$arch" = i386-package ]; then
            while read -r from to; do
                mkdir -p "$root/$(dirname "$to")"
                cp -L "$from" "$root/$to"
            done <"$work/package.libs"
        fi
        cp "$dir/w83627hf-monitor" "$root/t/$arch/w83627hf-monitor"
        cp "$dir/w83627hf-monitor" "$root/t/$arch/suid/w83627hf-monitor"
        if [ -n "${borrows:-}" ]; then
            mkdir -p "$root/t/$arch/setcap"
            cp "$dir/w83627hf-monitor" "$root/t/$arch/setcap/w83627hf-monitor"
            chmod 755 "$root/t/$arch/setcap/w83627hf-monitor"
            for setting in 0 1; do
                echo "$arch.setuid.borrow$setting $setting /t/$arch/suid/w83627hf-monitor"
                echo "$arch.setcap.borrow$setting $setting /t/$arch/setcap/w83627hf-monitor"
            done >>"$root/borrows"
        fi
        chmod 755 "$root/t/$arch/w83627hf-monitor"
        chmod 4755 "$root/t/$arch/suid/w83627hf-monitor"
        {
            echo "$((n + 1)) $arch.root root /t/$arch/w83627hf-monitor"
            echo "$((n + 2)) $arch.user user /t/$arch/w83627hf-monitor"
            echo "$((n + 3)) $arch.setuid user /t/$arch/suid/w83627hf-monitor"
        } >>"$root/runs"
        n=$((n + 3))
        if [ "$spec" != "${spec%+sim}" ]; then
            cp "$dir/w83627hf-monitor-sim" "$root/t/$arch/w83627hf-monitor-sim"
            chmod 755 "$root/t/$arch/w83627hf-monitor-sim"
            n=$((n + 1))
            echo "$n $arch.sim root /t/$arch/w83627hf-monitor-sim" >>"$root/runs"
        fi
    done
    if [ -n "${borrows:-}" ]; then
        cp "$borrows" "$root/bin/grant-borrower"
        for setting in 0 1; do
            echo "control.borrow$setting $setting /bin/grant-borrower write" >>"$root/borrows"
        done
    fi
    # Everything owned by root, whoever builds it: the setuid copy is
    # setuid root.
    (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$work/$name.cpio"
}

progs686=()
[ -z "$dir32" ] || progs686+=("i686:$dir32+sim")
[ -z "$pkgdir" ] || progs686+=("i386-package:$pkgdir")
[ -z "$dir64" ] || borrows=$borrower build_initramfs amd64 "x86-64:$dir64" "i686:$dir32"
borrows='' build_initramfs 686 "${progs686[@]}"

# boot NAME QEMU KERNEL CPU -> $work/NAME.console (the serial console),
# NAME.trace (QEMU's trace of the guest's device accesses), NAME.qemu
# (QEMU's own messages), NAME.rc (timeout's status), NAME.secs.
boot() {
    local name=$1 qemu=$2 kernel=$3 cpu=$4 start rc=0
    start=$(date +%s%N)
    timeout "$limit" "$qemu" -nodefaults -no-user-config -machine pc -cpu "$cpu" -m 256M \
        -display none -monitor none -serial stdio -no-reboot \
        -kernel "$kernel" -initrd "$work/$name.cpio" \
        -append "console=ttyS0 panic=-1 quiet" \
        -trace "enable=memory_region_ops_*,file=$work/$name.trace" \
        </dev/null >"$work/$name.console" 2>"$work/$name.qemu" || rc=$?
    echo "$rc" >"$work/$name.rc"
    awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f\n", ns / 1e9 }' >"$work/$name.secs"
}

booted() { grep -q '@@KT boot ' "$work/$1.console"; }

kernel64=$bzimage64 how64=bzImage
if [ -e "$vmlinux64" ]; then
    kernel64=$vmlinux64 how64='PVH, vmlinux'
fi
# On a stop the guests are stopped too: timeout, each boot job's child,
# passes the signal on to its QEMU.
pid64='' pid32=''
stop_guests() {
    local p
    for p in $pid64 $pid32; do pkill -TERM -P "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    return 0
}
stage_at_exit stop_guests
if [ -n "$dir64" ]; then
    boot amd64 qemu-system-x86_64 "$kernel64" qemu64 &
    pid64=$!
fi
boot 686 qemu-system-i386 "$bzimage32" athlon,-sse,-sse2 &
pid32=$!
[ -z "$pid64" ] || wait "$pid64" || true
wait "$pid32" || true
if [ -n "$dir64" ] && [ "$kernel64" = "$vmlinux64" ] && ! booted amd64; then
    echo "note: the PVH boot of $vmlinux64 printed nothing (status $(cat "$work/amd64.rc")$(head -c 300 "$work/amd64.qemu" | tr '\n' ' ' | sed 's/^./: &/')); booting the bzImage"
    kernel64=$bzimage64 how64=bzImage
    boot amd64 qemu-system-x86_64 "$kernel64" qemu64
fi

# ---------------------------------------------------------------- the checks

no_chip=$repo/tests/expected/no-chip.txt
# The presence test on an empty bus, and nothing more, on one line.
probe=$(paste -sd ';' "$repo/tests/expected/no-chip-trace.txt" | sed 's/;/; /g')

# The console's marker lines (what follows "@@KT "); a run's stdout or
# stderr, sent in base64 in them.
markers() { "$stage_tool" markers "$work/$1.console"; }
run_output() { "$stage_tool" output "$work/$1.markers" "$2" "$3"; } # VM ID FIELD

status_note() {
    case $1 in
    139) echo " (SIGSEGV: an access to a port outside 0x295-0x296)" ;;
    132) echo " (SIGILL: an instruction this CPU lacks, such as SSE)" ;;
    127) echo " (cannot be run here: a missing program, loader or library)" ;;
    *) [ "$1" -le 128 ] || echo " (killed by signal $(($1 - 128)))" ;;
    esac
}

# FILE shown on one line, escapes visible, at most 300 bytes.
shown() { [ -s "$1" ] || { echo "(nothing)"; return; }; head -c 300 "$1" | sed -n 'l 0' | tr '\n' ' ' | sed 's/ $//'; }

show_console() {
    echo "    --- last lines of the $1 guest's console:"
    tr -d '\r' <"$work/$1.console" | tail -n 25 | sed 's/^/    /'
    if [ -s "$work/$1.qemu" ]; then
        echo "    --- QEMU:"
        head -n 10 "$work/$1.qemu" | sed 's/^/    /'
    fi
}

same_bytes() { # LABEL EXPECTED GOT WHAT
    if cmp -s "$2" "$3"; then
        pass "$1: stdout is $4, byte for byte"
    else
        fail "$1: stdout is not $4: $(cd "$(dirname "$3")" && cmp "$2" "$(basename "$3")" 2>&1 | sed "s|$2|expected|; s|$(basename "$3")|got|")"
        diff -u --label expected --label got "$2" "$3" | head -n 25 | sed 's/^/    /' || true
    fi
}

# check_vm NAME TITLE MACHINE RELEASE HOW [nosse]
check_vm() {
    local vm=$1 title=$2 machine=$3 release=$4 how=$5 nosse=${6:-} rc secs m r ports
    local n id arch kind label status out err first got want
    rc=$(cat "$work/$vm.rc" 2>/dev/null || echo 255)
    secs=$(cat "$work/$vm.secs" 2>/dev/null || echo '?')
    markers "$vm" >"$work/$vm.markers" || true
    if ! m=$("$stage_tool" guest-boot "$work/$vm.markers"); then
        if [ "$rc" -eq 124 ]; then
            fail "$title: the guest printed nothing in $limit s"
        else
            fail "$title: the guest printed nothing (QEMU status $rc)"
        fi
        show_console "$vm"
        return
    fi
    r=${m#* } m=${m%% *}
    if ! "$stage_tool" guest-done "$work/$vm.markers"; then
        if [ "$rc" -eq 124 ]; then
            fail "$title: the guest did not finish in $limit s"
        else
            fail "$title: the guest stopped before its end (panic?)"
        fi
        show_console "$vm"
    elif [ "$m $r" != "$machine $release" ]; then
        fail "$title: the guest ran $m $r, not $machine $release"
    else
        pass "$title: Debian's $release booted ($how) and ran every program in $secs s"
    fi
    if [ -n "$nosse" ]; then
        if "$stage_tool" guest-sse "$work/$vm.markers"; then
            fail "$title: the guest's CPU has SSE, so SSE in the program would go unnoticed"
        else
            pass "$title: the guest's CPU has neither SSE nor SSE2"
        fi
    fi

    # From QEMU's trace: each run's accesses to the ports no QEMU device
    # has, lines "N out 0x295 0x20; ...", told apart by the guest's marks.
    ports=$work/$vm.ports
    if ! "$stage_tool" ports "$work/$vm.trace" >"$ports" 2>/dev/null; then
        fail "$title: QEMU's trace holds none of the guest's marks: no port accesses to check"
        ports=''
    fi

    while read -r n id _; do
        arch=${id%%.*} kind=${id#*.}
        case $kind in
        root) label="$title, $arch w83627hf-monitor as root" ;;
        user) label="$title, $arch w83627hf-monitor as uid 1000" ;;
        setuid) label="$title, $arch w83627hf-monitor setuid root, started by uid 1000" ;;
        sim) label="$title, $arch w83627hf-monitor-sim" ;;
        esac
        if ! status=$("$stage_tool" run-status "$work/$vm.markers" "$id"); then
            fail "$label: did not finish"
            continue
        fi
        out=$work/$vm.$id.out err=$work/$vm.$id.err
        if ! run_output "$vm" "$id" out >"$out" 2>/dev/null || ! run_output "$vm" "$id" err >"$err" 2>/dev/null; then
            fail "$label: its output came garbled over the console"
            continue
        fi

        if [ "$kind" = sim ]; then
            same_bytes "$label" "$expected" "$out" "$(basename "$expected")"
        else
            same_bytes "$label" "$no_chip" "$out" "the chip-not-found report"
        fi

        if [ "$kind" = user ]; then
            first=$(head -n 1 "$err")
            if "$stage_tool" refusal "$err"; then
                pass "$label: stderr is one line: $first"
            else
                fail "$label: stderr is not one line \"w83627hf-monitor: ...0x295...Operation not permitted...\": $(shown "$err")"
            fi
        elif [ -s "$err" ]; then
            fail "$label: stderr is not empty: $(shown "$err")"
        else
            pass "$label: stderr is empty"
        fi

        want=1
        [ "$kind" != sim ] || want=0
        if [ "$status" -eq "$want" ]; then
            pass "$label: exit status $status"
        else
            fail "$label: exit status $status$(status_note "$status"), expected $want"
        fi

        if [ -n "$ports" ]; then
            got=$(sed -n "s/^$n //p" "$ports")
            want=''
            [ "$kind" != root ] && [ "$kind" != setuid ] || want=$probe
            if [ "$got" = "$want" ]; then
                pass "$label: port accesses: ${got:-none}"
            else
                fail "$label: port accesses: ${got:-none}; expected ${want:-none}"
            fi
        fi
    done <"$work/$vm/runs"
}

# check_borrows NAME TITLE: the lines of each borrow, as /borrows names them.
check_borrows() {
    local vm=$1 title=$2 id setting arch kind label got want err
    while read -r f; do
        fail "$title: $f takes no file capability here: its borrow checks are of a copy without one"
    done < <("$stage_tool" setcap-failed "$work/$vm.markers")
    while read -r id setting _; do
        arch=${id%%.*} kind=${id#*.}
        kind=${kind%.*}
        case $arch in
        control)
            label="$title, fs.suid_dumpable=$setting, a plain process of uid 1000"
            want=$(cat "$repo/tests/expected/borrow-allowed.txt")
            ;;
        *)
            label="$title, fs.suid_dumpable=$setting, $arch w83627hf-monitor $kind, started by uid 1000"
            want=$(cat "$repo/tests/expected/borrow-refused.txt")
            ;;
        esac
        got=$(run_output "$vm" "$id" out 2>/dev/null || true)
        err=$(run_output "$vm" "$id" err 2>/dev/null || true)
        if [ "$got" = "$want" ] && [ -z "$err" ]; then
            pass "$label: held at its final write, uid 1000's attach and /proc/PID/mem: ${got//$'\n'/; }"
        else
            fail "$label: expected \"${want//$'\n'/; }\", got \"${got//$'\n'/; }\"${err:+, stderr: $err}"
        fi
    done <"$work/$vm/borrows"
}

release() { basename "$1" | sed 's/^vmlinuz-//'; }
[ -z "$dir64" ] || check_vm amd64 "amd64 kernel" x86_64 "$(release "$bzimage64")" "$how64"
[ -z "$dir64" ] || check_borrows amd64 "amd64 kernel"
check_vm 686 "686 kernel" i686 "$(release "$bzimage32")" "bzImage, Athlon without SSE" nosse

stage_end
