#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The programs on real kernels with the chip present: Debian's kernels
# under a QEMU of our own build (build-qemu.sh) whose w83627hf-chip device
# hands every access to the chip's ports 0x2e-0x2f and 0x290-0x297 to
# chip-server, the simulated chip as a host process.
#
#   tests/stages/present-chip/run-present-chip-tests.sh --x86-64 DIR64 [--i686 DIR32]
#       [--amd64-deb DEB --i386-deb DEB] --cache DIR [--kernel-cache DIR]
#       [--chip-server PROGRAM] [--present-chip-tool PROGRAM]
#       [--stage-tool PROGRAM] [--jobs N] [--timeout SECONDS]
#
# DIR64 and DIR32 hold the static programs of the x86-64 and i686 builds;
# DIR64/tests also holds chip-server, present-chip-tool, kernel-stage-tool
# and grant-borrower (DIR32/tests the i686 grant-borrower) unless the
# options name others. With the two Debian packages, their dynamically
# linked programs run too (amd64's in the amd64 guests, i386's in the 686
# guest), with the host's libraries they need; without DIR32 they are the
# only programs, and the 686 guest's setcap copy is skipped (no i686
# grant-borrower). DIR keeps QEMU's build, the kernel packages (the
# kernel and the two hwmon modules) and lm-sensors; busybox comes from the
# kernel stage's cache when it is there.
#
# Guests, one boot each with 2 vCPUs, with the chip present and the
# board's firmware tables (tests/stages/present-chip/acpi, compiled with iasl):
# Debian 12's amd64 kernel (qemu64) with both widths' programs and
# lm-sensors, Debian 12's 686 kernel (Athlon without SSE) with the i686
# program, Debian 13 backports' and forky's amd64 kernels (as Debian 12's
# amd64), and the host release's amd64 kernel where it is another. Before
# each step the guest writes the step's number to port 0xe9; chip-server
# then snapshots the chip (DIR/before-N.state), marks the step in its trace
# and loads the state the steps file names for it. Each access in the
# trace carries the vCPU's privilege level: CPL 3 the program's, CPL 0 the
# kernel's (its driver, the firmware's AML). So one boot per kernel, beside
# the board's PNP0C02 reservation of 0x290-0x29f, serves the sample board
# and every dump of tests/fixtures/dumps:
#  - the programs as root, setuid root and setcap (cap_dac_read_search,cap_sys_rawio+ep), both
#    started by uid 1000: exact stdout, stderr and status, and exactly the
#    port accesses the simulated program makes on the same state;
#  - Debian's w83627hf driver (with hwmon-vid): found at 0x290, 0295-0296
#    claimed, its sysfs values and sensors -u judged by present-chip-tool
#    against the chip as the driver left it;
#  - with the driver loaded, the programs leave the chip alone: one line on
#    stderr, status 1, no access to 0x295-0x296; 300 runs per width beside
#    a loop reading the driver's values; after rmmod they report again.
# On Debian 12's kernels and 7.3, two boots more beside the firmware's
# thermal zone (an OpRegion over 0x295-0x296, polled every 0.1 s):
#  - strict: the kernel refuses the driver; the programs print the
#    firmware's line, status 1, and make no access in 300 runs beside the
#    polling; every poll of the firmware reads the chip's 0x27;
#  - lax (acpi_enforce_resources=lax): the driver loads and the programs
#    leave the chip to it; after rmmod, the zone's polling stopped, they
#    read with the warning line.
#
# One line per check; the last line is "present-chip: N passed, N failed".
# Status 0, 1 when anything failed, $STAGE_SKIP_STATUS when everything was
# skipped (no QEMU source to be had here: an ordinary user's apt), 2 on bad
# usage.
set -euo pipefail

usage() {
    echo "usage: $0 --x86-64 DIR64 [--i686 DIR32] [--amd64-deb DEB --i386-deb DEB] --cache DIR [--kernel-cache DIR] [--chip-server PROGRAM] [--present-chip-tool PROGRAM] [--stage-tool PROGRAM] [--jobs N] [--timeout SECONDS]" >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
dir64='' deb64='' deb32='' dir32='' cache='' kcache='' server='' judge='' stage_tool='' jobs=$(nproc) limit=400
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --x86-64) dir64=$2 ;;
    --i686) dir32=$2 ;;
    --amd64-deb) deb64=$2 ;;
    --i386-deb) deb32=$2 ;;
    --cache) cache=$2 ;;
    --kernel-cache) kcache=$2 ;;
    --chip-server) server=$2 ;;
    --present-chip-tool) judge=$2 ;;
    --stage-tool) stage_tool=$2 ;;
    --jobs) jobs=$2 ;;
    --timeout) limit=$2 ;;
    *) usage ;;
    esac
    shift 2
done
if [ -z "$dir64" ] || [ -z "$cache" ]; then usage; fi
{ [ -n "$deb64" ] && [ -n "$deb32" ]; } || { [ -z "$deb64" ] && [ -z "$deb32" ] && [ -n "$dir32" ]; } || usage
[[ $limit =~ ^[1-9][0-9]*$ ]] || usage
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage
server=${server:-$dir64/tests/chip-server}
judge=${judge:-$dir64/tests/present-chip-tool}
stage_tool=${stage_tool:-$dir64/tests/kernel-stage-tool}

# shellcheck source=tests/stages/stage_lib.sh
. "$repo/tests/stages/stage_lib.sh"
stage_begin present-chip

# ---------------------------------------------------------------- the host

for tool in apt-get:apt apt-cache:apt dpkg-deb:dpkg cpio:cpio xz:xz-utils timeout:coreutils \
    cmp:diffutils diff:diffutils objdump:binutils readelf:binutils flock:util-linux pkill:procps iasl:acpica-tools; do
    command -v "${tool%%:*}" >/dev/null || setup_fail "${tool%%:*} not found (Debian package ${tool#*:})"
done
for f in /usr/share/seabios/bios-256k.bin /usr/share/qemu/linuxboot_dma.bin; do
    [ -e "$f" ] || setup_fail "no $f (Debian packages seabios and qemu-system-data)"
done
progs=("$server" "$judge" "$stage_tool" "$dir64/tests/grant-borrower" "$dir64/w83627hf-monitor-sim")
[ -z "$dir32" ] || progs+=("$dir32/tests/grant-borrower" "$dir64/w83627hf-monitor" "$dir32/w83627hf-monitor")
for p in "${progs[@]}"; do
    [ -x "$p" ] || setup_fail "no program $p (a build with W83627HF_TESTS=ON, or its option)"
done
if [ -n "$dir32" ]; then
    for p in "$dir64/w83627hf-monitor:62:x86-64" "$dir32/w83627hf-monitor:3:i686"; do
        f=${p%%:*} want=${p#*:}
        [ "$("$stage_tool" elf-machine "$f" || true)" = "${want%%:*}" ] || setup_fail "$f is not an ${want#*:} ELF program"
    done
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
[ -z "$kcache" ] || { [ -d "$kcache" ] && kcache=$(cd "$kcache" && pwd); } || kcache=''

# The cache's scratch (the downloads being unpacked), gone on every way
# out; a killed run's is removed at the next start.
stage_scratch "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/present-chip.XXXXXX")
# Kept when a check failed, for its consoles, traces and snapshots; gone
# when the run stopped before its checks.
keep_work=0
cleanup() {
    if [ "$keep_work" -eq 1 ]; then
        echo "the guests' consoles, the chip's traces and snapshots are kept in $work"
        return 0
    fi
    stage_remove_tree "$work"
}
stage_at_exit cleanup

# ---------------------------------------------------------------- QEMU

start=$(date +%s)
rc=0
qemu_dir=$("$here/build-qemu.sh" --cache "$cache" --jobs "$jobs" 2>"$work/qemu-build.err") || rc=$?
if [ "$rc" -eq 77 ]; then
    skip "QEMU with the chip's device cannot be built here: $qemu_dir"
    stage_end
    exit $?
elif [ "$rc" -ne 0 ]; then
    cat "$work/qemu-build.err" >&2
    setup_fail "QEMU with the chip's device did not build: $(tail -n 1 "$work/qemu-build.err")"
fi
qemu=$qemu_dir/qemu-system-x86_64
pass "QEMU with the chip's device: $qemu ($(($(date +%s) - start)) s)"

# ---------------------------------------------------------------- packages

# Debian 12's kernels, busybox and lm-sensors come from Debian 12's archive,
# Debian 13 backports' and forky's kernels from theirs, each through a
# private apt configuration in DIR (its own sources, lists and downloads,
# Debian's archive keys, the mirror the host's apt uses), whatever the host
# runs; the host's own amd64 kernel from the host's apt. The system's apt
# sources and state are left as they are.
# shellcheck disable=SC2016 # apt's own $(FIELD) format
mirror=$(apt-get indextargets --format '$(LABEL) $(REPO_URI)' 2>/dev/null | awk '$1 == "Debian" { print $2; exit }')
[ -n "$mirror" ] || setup_fail "the host's apt sources name no Debian mirror"
declare -A apt_dir=()
# apt_opts WHERE -> the private configuration's apt options, one a line
# (none for the host's own apt)
apt_opts() {
    local d=${apt_dir[$1]:-}
    [ -n "$d" ] || return 0
    printf '%s\n' -o "Dir::Etc::SourceList=$d/sources.list" -o "Dir::Etc::SourceParts=$d/none" \
        -o "Dir::Etc::Preferences=$d/none/preferences" -o "Dir::Etc::PreferencesParts=$d/none" \
        -o "Dir::State=$d/state" -o "Dir::State::status=$d/status" -o "Dir::Cache=$d/cache" \
        -o Acquire::Languages=none -o APT::Sandbox::User=root -o APT::Architecture=amd64
    cat "$d/options"
}
# private_apt WHERE DIRNAME SUITE KEY ARCHS [apt options...]: its lists fetched
private_apt() {
    local where=$1 d=$cache/$2 suite=$3 key=$4 archs=$5 opts
    shift 5
    [ -r "$key" ] || setup_fail "no $key (Debian package debian-archive-keyring)"
    apt_dir[$where]=$d
    mkdir -p "$d/none" "$d/state/lists/partial" "$d/cache/archives/partial"
    [ -e "$d/status" ] || : >"$d/status"
    echo "deb [signed-by=$key] $mirror $suite main" >"$d/sources.list"
    printf '%s\n' -o "APT::Architectures=$archs" "$@" >"$d/options"
    mapfile -t opts < <(apt_opts "$where")
    if ! apt-get "${opts[@]}" -qq update >"$work/$where-update.log" 2>&1; then
        echo "note: apt-get update of $suite failed: $(tail -n 2 "$work/$where-update.log" | tr '\n' ' ')" >&2
    fi
}
private_apt d12 debian12-apt bookworm /usr/share/keyrings/debian-archive-bookworm-stable.gpg amd64,i386
# The mirror's copies of these suites' Release files are past their
# Valid-Until; their signatures are still checked.
private_apt bpo debian13-backports-apt trixie-backports /usr/share/keyrings/debian-archive-keyring.gpg amd64 \
    -o Acquire::Check-Valid-Until=false
private_apt forky forky-apt forky /usr/share/keyrings/debian-archive-keyring.gpg amd64 \
    -o Acquire::Check-Valid-Until=false

# candidate PKG:ARCH WHERE -> the version apt would take
candidate() {
    local opts
    mapfile -t opts < <(apt_opts "$2")
    { apt-cache "${opts[@]}" policy "$1" 2>/dev/null || true; } | awk '$1 == "Candidate:" && $2 != "(none)" { print $2; exit }'
}
# depends_on PKG:ARCH WHERE PREFIX... -> the packages PKG depends on whose
# names start with a PREFIX, one a line
depends_on() {
    local p=$1 where=$2 opts
    shift 2
    mapfile -t opts < <(apt_opts "$where")
    { apt-cache "${opts[@]}" depends "$p" 2>/dev/null || true; } |
        awk -v prefixes="$*" 'BEGIN { n = split(prefixes, pre, " ") }
            $1 == "Depends:" { for (i = 1; i <= n; i++) if (index($2, pre[i]) == 1) { sub(/:.*/, "", $2); print $2; next } }'
}

# fetch PKG ARCH VERSION WHERE PATTERN... -> the cache directory holding what
# of the package matches the tar PATTERNs; fetched and unpacked when not
# there yet (WHERE: d12, bpo, forky or host apt).
fetch() {
    local pkg=$1 arch=$2 ver=$3 where=$4 dir tmp deb opts
    shift 4
    if [ -z "$ver" ]; then
        dir=$(find "$cache" -maxdepth 1 -name "${pkg}_*_$arch" -type d 2>/dev/null | sort -V | tail -n 1)
        if [ -n "$dir" ] && [ -e "$dir/.complete" ]; then
            echo "$dir"
            return
        fi
        echo "apt knows no $pkg:$arch (lists: $(tail -n 1 "$work/$where-update.log" 2>/dev/null))"
        return 1
    fi
    mapfile -t opts < <(apt_opts "$where")
    dir="$cache/${pkg}_${ver//:/%3a}_$arch"
    if [ ! -e "$dir/.complete" ]; then
        tmp=$(mktemp -d "$stage_work/fetch.XXXXXX") || { echo "no directory to fetch $pkg:$arch into"; return 1; }
        if ! (cd "$tmp" && apt-get download -qq -o APT::Sandbox::User=root "${opts[@]}" "$pkg:$arch=$ver") >"$tmp/log" 2>&1; then
            echo "apt-get download $pkg:$arch=$ver failed: $(tr '\n' ' ' <"$tmp/log")"
            stage_remove_tree "$tmp" >&2 || true
            return 1
        fi
        deb=$(ls "$tmp"/*.deb)
        mkdir "$tmp/x"
        dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp/x" --wildcards "$@" 2>/dev/null || true
        touch "$tmp/x/.complete"
        stage_remove_tree "$dir" >&2 || { echo "$dir cannot be replaced"; return 1; }
        mv "$tmp/x" "$dir"
        stage_remove_tree "$tmp" >&2 || true
        # Older versions of the same package are of no more use.
        while IFS= read -r old; do
            stage_remove_tree "$old" >&2 || true
        done < <(find "$cache" -maxdepth 1 -name "${pkg}_*_$arch" -type d ! -path "$dir")
    fi
    echo "$dir"
}

kpat=('./boot/vmlinuz-*' './usr/lib/modules/*/vmlinuz' '*/kernel/drivers/hwmon/w83627hf.ko*' '*/kernel/drivers/hwmon/hwmon-vid.ko*')
# kernel NAME META ARCH WHERE -> $kdirs[NAME], the cache directories (one a
# line) holding the kernel (boot/vmlinuz-REL; 7.x: usr/lib/modules/REL/vmlinuz)
# and the two modules. apt resolves META to
# the newest kernel package; Debian's 7.x kernel packages are split, the
# image empty but for its dependencies linux-binary-REL (vmlinuz) and
# linux-modules-REL (the modules), followed by name. What apt resolved is
# noted in DIR (kernel-NAME), for a run whose lists cannot be fetched.
declare -A kdirs=()
kernel() {
    local name=$1 meta=$2 arch=$3 where=$4 pkg ver dir note=$cache/kernel-$1 parts=() p
    pkg=$(depends_on "$meta:$arch" "$where" linux-image- | sed -n 1p)
    if [ -n "$pkg" ] && ver=$(candidate "$pkg:$arch" "$where") && [ -n "$ver" ]; then
        parts=("$pkg $ver")
        for p in $(depends_on "$pkg:$arch" "$where" linux-binary- linux-modules-); do
            parts+=("$p $(candidate "$p:$arch" "$where")")
        done
        printf '%s\n' "${parts[@]}" >"$note"
    elif [ -s "$note" ]; then
        mapfile -t parts <"$note"
    else
        echo "apt resolves $meta:$arch to no kernel package and none is cached"
        return 1
    fi
    kdirs[$name]=''
    for p in "${parts[@]}"; do
        dir=$(fetch "${p%% *}" "$arch" "${p#* }" "$where" "${kpat[@]}") || { echo "$dir"; return 1; }
        kdirs[$name]+="$dir"$'\n'
    done
}
# kfind NAME PATTERN -> the first file of the kernel's packages named PATTERN
kfind() {
    local d
    while IFS= read -r d; do
        [ -z "$d" ] || find "$d" -name "$2"
    done <<<"${kdirs[$1]}" | sed -n 1p
}
kernel amd64 linux-image-amd64 amd64 d12 >"$work/why" || setup_fail "Debian 12's amd64 kernel: $(cat "$work/why")"
kernel 686 linux-image-686 i386 d12 >"$work/why" || setup_fail "Debian 12's 686 kernel: $(cat "$work/why")"
kernel bpo linux-image-amd64 amd64 bpo >"$work/why" || setup_fail "Debian 13 backports' amd64 kernel: $(cat "$work/why")"
kernel forky linux-image-amd64 amd64 forky >"$work/why" || setup_fail "Debian forky's amd64 kernel: $(cat "$work/why")"
# shellcheck disable=SC1091 # the running system's
host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
kernels=(amd64 686 bpo forky)
if [ "$host_release" = bookworm ]; then
    skip "the host release's amd64 kernel: the host runs Debian 12, whose kernel the amd64 guest boots already"
elif kernel host linux-image-amd64 amd64 host >"$work/why"; then
    kernels+=(host)
else
    fail "the host release's ($host_release) amd64 kernel: $(cat "$work/why")"
fi
for k in "${kernels[@]}"; do
    [ -n "$(kfind "$k" 'vmlinuz*')" ] || setup_fail "the $k kernel's packages hold no vmlinuz"
done

# busybox-static:i386: the kernel stage's copy when it has this version.
bbver=$(candidate busybox-static:i386 d12)
bb=''
if [ -n "$kcache" ] && [ -n "$bbver" ] && [ -e "$kcache/busybox-static_${bbver//:/%3a}_i386/.complete" ]; then
    bb=$kcache/busybox-static_${bbver//:/%3a}_i386
else
    bb=$(fetch busybox-static i386 "$bbver" d12 './bin/busybox' './usr/bin/busybox') || setup_fail "$bb"
fi
busybox=$bb/bin/busybox
[ -e "$busybox" ] || busybox=$bb/usr/bin/busybox
[ -e "$busybox" ] || setup_fail "busybox-static:i386 holds no busybox ($bb)"

# lm-sensors for the amd64 guests, never installed on the host.
sensors_root=$work/sensors
mkdir -p "$sensors_root"
for p in lm-sensors libsensors5 libsensors-config; do
    d=$(fetch "$p" amd64 "$(candidate "$p:amd64" d12)" d12 './usr' './etc') || setup_fail "$d"
    cp -a "$d/." "$sensors_root/"
done
rm -f "$sensors_root/.complete"
[ -x "$sensors_root/usr/bin/sensors" ] || setup_fail "lm-sensors holds no usr/bin/sensors"

# The libraries a dynamic amd64 program needs, from the host's own
# (amd64) C library, as "FILE PATH" lines: PATH where the guest's loader
# looks for it. The sensors root's own libsensors is found there.
libs_of() { # ROOT PROGRAM TRIPLET
    local root=$1 todo=$2 triplet=$3 next obj lib seen=' ' path interp d
    interp=$(readelf -lW "$2" | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]$/\1/p')
    echo "$(readlink -f "$interp") $interp"
    while [ -n "$todo" ]; do
        next=''
        for obj in $todo; do
            for lib in $(objdump -p "$obj" | awk '$1 == "NEEDED" { print $2 }'); do
                case $seen in *" $lib "*) continue ;; esac
                seen="$seen$lib "
                [ "$lib" != "$(basename "$interp")" ] || continue
                path=''
                for d in "$root/usr/lib/$triplet" "/lib/$triplet" "/usr/lib/$triplet"; do
                    [ ! -e "$d/$lib" ] || { path=$(readlink -f "$d/$lib"); break; }
                done
                [ -n "$path" ] || { echo "missing $lib" >&2; return 1; }
                echo "$path /lib/$triplet/$lib"
                next="$next $path"
            done
        done
        todo=$next
    done
}
libs_of "$sensors_root" "$sensors_root/usr/bin/sensors" x86_64-linux-gnu >"$work/sensors.libs" 2>"$work/why" ||
    setup_fail "the libraries of sensors: $(cat "$work/why")"

# The packages' programs, each with the libraries it needs.
for entry in "amd64:$deb64:62:x86_64-linux-gnu" "i386:$deb32:3:i386-linux-gnu"; do
    IFS=: read -r arch deb machine triplet <<<"$entry"
    [ -n "$deb" ] || continue
    [ -f "$deb" ] || setup_fail "no package $deb"
    mkdir -p "$work/$arch-package"
    dpkg-deb -x "$deb" "$work/$arch-package" 2>/dev/null || setup_fail "$deb is not a Debian package"
    f=$work/$arch-package/usr/bin/w83627hf-monitor
    { [ -f "$f" ] && [ "$("$stage_tool" elf-machine "$f" || true)" = "$machine" ]; } ||
        setup_fail "$deb holds no $arch program usr/bin/w83627hf-monitor"
    libs_of "$work/$arch-package" "$f" "$triplet" >"$work/$arch-package.libs" 2>"$work/why" ||
        setup_fail "the libraries of $deb's program (apt-get install libc6:$arch): $(cat "$work/why")"
done

# ---------------------------------------------------------------- the plan

# The states: the sample board and every dump, with their expected reports
# and the simulated program's port accesses on them.
states=(sample)
declare -A state_file=() state_report=()
state_file[sample]=$here/sample-board.state
state_report[sample]=$repo/tests/expected/sample-report.txt
for f in "$repo"/tests/fixtures/dumps/*.isadump; do
    s=$(basename "$f" .isadump)
    states+=("$s")
    state_file[$s]=$f
    state_report[$s]=$repo/tests/expected/dumps/$s.txt
done
# sim_expect STATE-FILE NAME -> $work/NAME.report, NAME.trace
sim_expect() {
    env -i W83627HF_SIM_STATE="$1" W83627HF_SIM_TRACE="$work/$2.trace" "$dir64/w83627hf-monitor-sim" >"$work/$2.report" 2>"$work/$2.simerr" || true
}
for s in "${states[@]}"; do
    [ -f "${state_report[$s]}" ] || setup_fail "no expected report ${state_report[$s]}"
    sim_expect "${state_file[$s]}" "expect.$s"
    cmp -s "$work/expect.$s.report" "${state_report[$s]}" ||
        setup_fail "the simulated program's report on ${state_file[$s]} is not ${state_report[$s]}"
done
claim_line="w83627hf-monitor: ports 0x295-0x296 are claimed by the kernel driver 'w83627hf' (/proc/ioports); the chip is left alone: unload the driver (modprobe -r w83627hf), or read its values with 'sensors'"
printf '%s\n' "$claim_line" >"$work/claim.txt"
# The board's thermal table's region, as the kernel names it.
region='\_SB.PCI0.S08.HWRE at 0x295-0x296'
firmware_line="w83627hf-monitor: ports 0x295-0x296 are read by the firmware (ACPI region $region); the chip is left alone: read the firmware's values with 'sensors' or in /sys/class/thermal, or boot with acpi_enforce_resources=lax to read it at your own risk"
printf '%s\n' "$firmware_line" >"$work/firmware.txt"
warning_line="w83627hf-monitor: warning: ports 0x295-0x296 are also read by the firmware (ACPI region $region); reading them as acpi_enforce_resources=lax allows, at your own risk"
printf '%s\n' "$warning_line" >"$work/warning.txt"
race_runs=300

# The board's firmware tables, ours in tests/stages/present-chip/acpi, compiled
# for QEMU's -acpitable: every boot has the board's reservation of
# 0x290-0x29f; the thermal boots have the firmware's region and zone too.
mkdir -p "$work/acpi"
for t in board-resources board-thermal; do
    iasl -p "$work/acpi/$t" "$here/acpi/$t.asl" >"$work/acpi/$t.log" 2>&1 && [ -s "$work/acpi/$t.aml" ] ||
        setup_fail "iasl cannot compile $here/acpi/$t.asl: $(grep -m 1 -i error "$work/acpi/$t.log")"
done

# The boots: each kernel's exact reports (the board's reservation alone);
# Debian 12's kernels and the newest one also beside the firmware's
# thermal zone, strict (the kernel's default) and lax, each a boot of its
# own, so that the firmware's polling never meets the exact reports.
declare -A bkernel=() bkind=()
boots=()
for k in "${kernels[@]}"; do
    boots+=("$k")
    bkernel[$k]=$k bkind[$k]=exact
done
for k in amd64 686 bpo; do
    for kind in strict lax; do
        boots+=("$k-$kind")
        bkernel[$k-$kind]=$k bkind[$k-$kind]=$kind
    done
done

# plan BOOT WIDTH... -> $work/BOOT/plan and $work/BOOT.steps, and the
# checks' own list $work/BOOT.checks: "N ID KIND STATE WIDTH" (N the
# step, - for none).
plan() {
    local b=$1 n=0 s w way who prog
    shift
    local widths=("$@") p=$work/$b/plan st=$work/$b.steps c=$work/$b.checks kind=${bkind[$b]}
    : >"$p"
    : >"$st"
    : >"$c"
    local ways=(root setuid setcap)
    if [ "${bkernel[$b]}" = 686 ] && [ -z "$dir32" ]; then
        ways=(root setuid)
        echo "- setcap skip - -" >>"$c"
    fi
    for w in "${widths[@]}"; do
        [[ " ${ways[*]} " == *" setcap "* ]] || continue
        echo "- $w.setcap setcap /t/$w/setcap/w83627hf-monitor" >>"$p"
        echo "- $w.setcap setcap - $w" >>"$c"
    done
    step() { # ID ACTION-AND-ARGS CHECK-KIND STATE WIDTH [STATEFILE]: a numbered step
        n=$((n + 1))
        echo "$n ${6:--}" >>"$st"
        echo "$n $1 $2" >>"$p"
        echo "$n $1 $3 $4 $5" >>"$c"
    }
    unnumbered() { # ID ACTION-AND-ARGS CHECK-KIND STATE WIDTH
        echo "- $1 $2" >>"$p"
        echo "- $1 $3 $4 $5" >>"$c"
    }
    if [ "$kind" != exact ]; then
        thermal_plan
        return
    fi
    unnumbered board.ioports ioports reserved sample -
    # The programs on each state.
    for s in "${states[@]}"; do
        for w in "${widths[@]}"; do
            for way in "${ways[@]}"; do
                case $way in
                root) who=root prog=/t/$w/w83627hf-monitor ;;
                setuid) who=user prog=/t/$w/suid/w83627hf-monitor ;;
                setcap) who=user prog=/t/$w/setcap/w83627hf-monitor ;;
                esac
                step "report.$s.$w.$way" "run $who $prog" report "$s" "$w" "${state_file[$s]}"
            done
        done
    done
    # The driver on each state: loaded, its values read, unloaded. The step
    # after the load snapshots the chip as the driver left it.
    for s in "${states[@]}"; do
        step "driver.$s.load" insmod load "$s" - "${state_file[$s]}"
        [ "$s" != sample ] || unnumbered driver.ioports ioports ioports "$s" -
        step "driver.$s.sysfs" sysfs sysfs "$s" -
        if [ "${bkernel[$b]}" != 686 ]; then
            echo "- driver.$s.sensors sensors" >>"$p"
            echo "$n driver.$s.sensors sensors $s -" >>"$c"
        fi
        unnumbered "driver.$s.rmmod" rmmod rmmod "$s" -
    done
    # The programs beside the loaded driver, then after its unloading.
    step claimed.load insmod load sample - "${state_file[sample]}"
    for w in "${widths[@]}"; do
        for who in root user; do
            step "claimed.$w.$who" "run $who /t/$w/w83627hf-monitor" claimed sample "$w"
        done
        step "claimed.$w.race" "race /t/$w/w83627hf-monitor $race_runs driver" race sample "$w"
    done
    unnumbered claimed.rmmod rmmod rmmod sample -
    for w in "${widths[@]}"; do
        step "released.$w" "run root /t/$w/w83627hf-monitor" released snapshot "$w"
    done
}

# The thermal boots' plan (in plan's scope): strict, the programs leave the
# chip to the firmware, 300 runs each beside its polling, and the kernel
# refuses the driver; lax, the driver loads and the programs leave the chip
# to it; after rmmod, with the zone's polling stopped, they read it with
# the warning.
thermal_plan() {
    local copies=(root)
    [[ " ${ways[*]} " != *" setcap "* ]] || copies+=(setcap)
    unnumbered "$kind.ioports" ioports reserved sample -
    if [ "$kind" = strict ]; then
        for w in "${widths[@]}"; do
            for way in "${copies[@]}"; do
                case $way in
                root) who=root prog=/t/$w/w83627hf-monitor ;;
                setcap) who=user prog=/t/$w/setcap/w83627hf-monitor ;;
                esac
                step "strict.$w.$way" "run $who $prog" firmware sample "$w" "${state_file[sample]}"
            done
            step "strict.$w.race" "race /t/$w/w83627hf-monitor $race_runs zone" fwrace sample "$w" "${state_file[sample]}"
        done
        step strict.load insmod refused sample - "${state_file[sample]}"
        unnumbered strict.unclaimed ioports unclaimed sample -
        return
    fi
    step lax.load insmod load sample - "${state_file[sample]}"
    unnumbered lax.claim ioports ioports sample -
    for w in "${widths[@]}"; do
        step "lax.$w.claimed" "run root /t/$w/w83627hf-monitor" claimed sample "$w"
    done
    unnumbered lax.rmmod rmmod rmmod sample -
    unnumbered lax.zone-off zone-off zone-off sample -
    for w in "${widths[@]}"; do
        for way in "${copies[@]}"; do
            case $way in
            root) who=root prog=/t/$w/w83627hf-monitor ;;
            setcap) who=user prog=/t/$w/setcap/w83627hf-monitor ;;
            esac
            step "lax.$w.$way" "run $who $prog" warned snapshot "$w"
        done
    done
}

# initramfs BOOT WIDTH:DIR... -> $work/BOOT.cpio
initramfs() {
    local b=$1 root=$work/$1 k=${bkernel[$1]} entry w d m from to
    shift
    mkdir -p "$root/bin" "$root/etc" "$root/t" "$root/m"
    cp "$busybox" "$root/bin/busybox"
    ln -s busybox "$root/bin/sh"
    cp "$here/guest-init" "$root/init"
    chmod 755 "$root/init"
    printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/home/user:/bin/sh\n' >"$root/etc/passwd"
    printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"
    local widths=()
    for entry in "$@"; do
        w=${entry%%:*} d=${entry#*:}
        widths+=("$w")
        mkdir -p "$root/t/$w/suid" "$root/t/$w/setcap"
        cp "$d/w83627hf-monitor" "$root/t/$w/w83627hf-monitor"
        cp "$d/w83627hf-monitor" "$root/t/$w/suid/w83627hf-monitor"
        cp "$d/w83627hf-monitor" "$root/t/$w/setcap/w83627hf-monitor"
        if [ -e "$work/$w.libs" ]; then
            while read -r from to; do
                mkdir -p "$root/$(dirname "$to")"
                cp -L "$from" "$root/$to"
            done <"$work/$w.libs"
        fi
        chmod 755 "$root/t/$w/w83627hf-monitor" "$root/t/$w/setcap/w83627hf-monitor"
        chmod 4755 "$root/t/$w/suid/w83627hf-monitor"
    done
    # The guest's own grant-borrower: the 686 kernel runs no x86-64 program.
    if [ "$k" != 686 ]; then
        cp "$dir64/tests/grant-borrower" "$root/bin/"
    elif [ -n "$dir32" ]; then
        cp "$dir32/tests/grant-borrower" "$root/bin/"
    fi
    for m in hwmon-vid w83627hf; do
        from=$(kfind "$k" "$m.ko*")
        [ -n "$from" ] || { echo "the kernel packages hold no $m module"; return 1; }
        case $from in
        *.xz) xz -dc "$from" >"$root/m/$m.ko" ;;
        *.zst) zstd -dcq "$from" >"$root/m/$m.ko" ;;
        *) cp "$from" "$root/m/$m.ko" ;;
        esac
    done
    if [ "$k" != 686 ]; then
        cp -a "$sensors_root/." "$root/"
        while read -r from to; do
            mkdir -p "$root/$(dirname "$to")"
            cp -L "$from" "$root/$to"
        done <"$work/sensors.libs"
    fi
    plan "$b" "${widths[@]}"
    (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$work/$b.cpio"
}

# boot BOOT CPU SMP -> $work/BOOT.console, .qemu, .rc, .secs; the chip's
# trace in $work/BOOT.chiptrace, its snapshots in $work/BOOT.snap/
boot() {
    local b=$1 cpu=$2 smp=$3 start rc=0 kernel spid tables=() append="console=ttyS0 panic=-1 quiet"
    kernel=$(kfind "${bkernel[$b]}" 'vmlinuz*')
    tables=(-acpitable "file=$work/acpi/board-resources.aml")
    [ "${bkind[$b]}" = exact ] || tables+=(-acpitable "file=$work/acpi/board-thermal.aml")
    [ "${bkind[$b]}" != lax ] || append+=" acpi_enforce_resources=lax"
    mkdir -p "$work/$b.snap"
    start=$(date +%s%N)
    "$server" --socket "$work/$b.sock" --steps "$work/$b.steps" --trace "$work/$b.chiptrace" \
        --snapshots "$work/$b.snap" 2>"$work/$b.server" &
    spid=$!
    for _ in $(seq 100); do [ ! -S "$work/$b.sock" ] || break; sleep 0.05; done
    timeout "$limit" "$qemu" -L /usr/share/seabios -L /usr/share/qemu -nodefaults -no-user-config \
        -machine pc -cpu "$cpu" -smp "$smp" -m 256M -display none -monitor none -serial stdio -no-reboot \
        "${tables[@]}" -chardev socket,id=chip,path="$work/$b.sock" -device w83627hf-chip,chardev=chip \
        -kernel "$kernel" -initrd "$work/$b.cpio" -append "$append" \
        </dev/null >"$work/$b.console" 2>"$work/$b.qemu" || rc=$?
    echo "$rc" >"$work/$b.rc"
    rc=0
    wait "$spid" || rc=$?
    echo "$rc" >"$work/$b.server-rc"
    awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f\n", ns / 1e9 }' >"$work/$b.secs"
}

for b in "${boots[@]}"; do
    entries=()
    if [ "${bkernel[$b]}" = 686 ]; then
        [ -z "$dir32" ] || entries+=("i686:$dir32")
        [ -z "$deb32" ] || entries+=("i386-package:$work/i386-package/usr/bin")
    else
        [ -z "$dir32" ] || entries+=("x86-64:$dir64" "i686:$dir32")
        [ -z "$deb64" ] || entries+=("amd64-package:$work/amd64-package/usr/bin")
    fi
    initramfs "$b" "${entries[@]}" >"$work/why" || setup_fail "the $b guest: $(cat "$work/why")"
done
# On a stop the guests and their chip-servers are stopped too: each boot
# job's children (chip-server, and timeout, which passes the signal on to
# its QEMU), until the job itself has ended, so that a job caught between
# the two starts none after. Then the jobs have left the work dir alone.
pids=()
stop_guests() {
    local p
    for p in "${pids[@]}"; do
        for _ in $(seq 100); do
            kill -0 "$p" 2>/dev/null || break
            pkill -TERM -P "$p" 2>/dev/null || true
            sleep 0.1
        done
    done
    wait 2>/dev/null || true
    return 0
}
stage_at_exit stop_guests
# JOBS boots at a time (each with 2 vCPUs, which wait on the chip and on
# the guest's own sleeps much of the time), the longest first: the exact
# reports' (7.x's the longest, 686's the shortest), then the strict and the
# lax boots.
order=()
for k in bpo forky host amd64 686 strict lax; do
    for b in "${boots[@]}"; do
        case $k in
        strict | lax) [ "${bkind[$b]}" != "$k" ] || order+=("$b") ;;
        *) [ "$b" != "$k" ] || order+=("$b") ;;
        esac
    done
done
boots_start=$(date +%s)
running=0
for b in "${order[@]}"; do
    while [ "$running" -ge "$jobs" ]; do
        wait -n || true
        running=$((running - 1))
    done
    case ${bkernel[$b]} in
    686) boot "$b" athlon,-sse,-sse2 2 & ;;
    *) boot "$b" qemu64 2 & ;;
    esac
    pids+=($!)
    running=$((running + 1))
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()
boots_secs=$(($(date +%s) - boots_start))

# ---------------------------------------------------------------- the checks

shown() { [ -s "$1" ] || { echo "(nothing)"; return; }; head -c 300 "$1" | sed -n 'l 0' | tr '\n' ' ' | sed 's/ $//'; }
show_console() {
    echo "    --- last lines of the $1 guest's console:"
    tr -d '\r' <"$work/$1.console" | tail -n 25 | sed 's/^/    /'
    local f
    for f in qemu server; do
        [ ! -s "$work/$1.$f" ] || { echo "    --- $f:"; head -n 10 "$work/$1.$f" | sed 's/^/    /'; }
    done
}
same_file() { # LABEL EXPECTED GOT WHAT
    if cmp -s "$2" "$3"; then
        pass "$1: $4"
    else
        fail "$1: not $4"
        diff -u --label expected --label got "$2" "$3" | head -n 25 | sed 's/^/    /' || true
    fi
}
# A step's accesses at the chip: all, each with its level, or the program's
# (CPL 3) or the kernel's (CPL 0: its driver, the firmware's AML), each
# without its level.
step_trace() { # BOOT N OUT [program|kernel]
    "$judge" step "$work/$1.chiptrace" "$2" ${4:+"$4"} >"$3" 2>/dev/null || true
}
# no_program_access LABEL BOOT N ID WHAT: the program made no access to 0x295-0x296
no_program_access() {
    local touched
    step_trace "$2" "$3" "$work/$2.$4.chip" program
    if touched=$("$judge" monitor-accesses "$work/$2.$4.chip" 2>&1); then
        pass "$1: $5, the program made no access to 0x295-0x296"
    else
        fail "$1: $5, the program touched the chip: $touched accesses to 0x295-0x296"
    fi
}
# reads_as_simulated LABEL BOOT N ID: the program's accesses are the
# simulated program's ($work/BOOT.ID.expect.trace), and the kernel made none
reads_as_simulated() {
    step_trace "$2" "$3" "$work/$2.$4.chip" program
    same_file "$1" "$work/$2.$4.expect.trace" "$work/$2.$4.chip" "the chip saw exactly the simulated program's $(wc -l <"$work/$2.$4.chip") accesses"
    step_trace "$2" "$3" "$work/$2.$4.kernel" kernel
    [ ! -s "$work/$2.$4.kernel" ] || fail "$1: the kernel made $(wc -l <"$work/$2.$4.kernel") accesses to the chip during the run: $(shown "$work/$2.$4.kernel")"
}
# leaves_chip LABEL STATUS OUT ERR WANT-FILE WHAT: no stdout, WANT-FILE on stderr, status 1
leaves_chip() {
    if [ ! -s "$3" ] && cmp -s "$5" "$4" && [ "$2" -eq 1 ]; then
        pass "$1: $6: nothing on stdout, $(basename "$5" .txt)'s line on stderr, status 1"
    else
        fail "$1: $6: status $2, stdout $(shown "$3"), stderr $(shown "$4"); expected status 1, no stdout, stderr: $(cat "$5")"
    fi
}

check_guest() {
    local g=$1 title=$2 rc m r n id kind s w label status out err want snap owner
    rc=$(cat "$work/$g.rc")
    "$stage_tool" markers "$work/$g.console" >"$work/$g.markers" 2>/dev/null || true
    if ! m=$("$stage_tool" guest-boot "$work/$g.markers"); then
        fail "$title: the guest printed nothing (QEMU status $rc)"
        show_console "$g"
        return
    fi
    r=${m#* } m=${m%% *}
    if ! "$stage_tool" guest-done "$work/$g.markers"; then
        fail "$title: the guest did not finish$([ "$rc" -ne 124 ] || echo " in $limit s")"
        show_console "$g"
    else
        pass "$title: Debian's $r ($m) booted with the chip present and ran every step in $(cat "$work/$g.secs") s"
    fi
    if [ "$(cat "$work/$g.server-rc")" != 0 ]; then
        fail "$title: chip-server ended with status $(cat "$work/$g.server-rc"): $(shown "$work/$g.server")"
    fi
    while read -r n id kind s w; do
        if [ "$kind" = skip ]; then
            skip "$title: the setcap copies: no i686 grant-borrower to set cap_dac_read_search,cap_sys_rawio+ep with (--i686 DIR32)"
            continue
        fi
        label="$title, $id"
        if ! status=$("$stage_tool" run-status "$work/$g.markers" "$id"); then
            fail "$label: did not finish"
            continue
        fi
        out=$work/$g.$id.out err=$work/$g.$id.err
        "$stage_tool" output "$work/$g.markers" "$id" out >"$out" 2>/dev/null || : >"$out"
        "$stage_tool" output "$work/$g.markers" "$id" err >"$err" 2>/dev/null || : >"$err"
        case $kind in
        setcap)
            [ "$status" -eq 0 ] || fail "$label: cap_dac_read_search,cap_sys_rawio+ep could not be set (status $status): $(shown "$err")"
            ;;
        report | released | warned)
            local want_err=/dev/null
            if [ "$kind" != report ]; then
                # The state the driver left: the chip as it stood before this step.
                snap=$work/$g.snap/before-$n.state
                sim_expect "$snap" "$g.$id.expect"
                want=$work/$g.$id.expect.report
                label="$label (after rmmod, the state the driver left)"
                if [ -s "$work/$g.$id.expect.simerr" ]; then
                    fail "$label: the simulated program cannot load chip-server's snapshot: $(head -n 1 "$work/$g.$id.expect.simerr")"
                    continue
                fi
                [ "$kind" != warned ] || want_err=$work/warning.txt
            else
                want=${state_report[$s]}
                cp "$work/expect.$s.trace" "$work/$g.$id.expect.trace"
            fi
            if cmp -s "$want" "$out" && cmp -s "$want_err" "$err" && [ "$status" -eq 0 ]; then
                pass "$label: stdout is $(basename "$want") byte for byte, stderr $([ "$kind" = warned ] && echo "the firmware's warning" || echo empty), status 0"
            else
                fail "$label: status $status, stderr $(shown "$err"), stdout $(cmp -s "$want" "$out" && echo "as expected" || echo "not $(basename "$want")")$([ "$kind" != warned ] || echo "; expected stderr: $warning_line")"
                diff -u --label expected --label got "$want" "$out" | head -n 20 | sed 's/^/    /' || true
            fi
            reads_as_simulated "$label" "$g" "$n" "$id"
            ;;
        reserved)
            if owner=$("$judge" board-reserved "$out"); then
                pass "$label: /proc/ioports shows the board's reservation 0290-029f : $owner"
            else
                fail "$label: /proc/ioports shows no reservation 0290-029f of the board's PNP0C02: $(shown "$out")"
            fi
            ;;
        firmware)
            leaves_chip "$label" "$status" "$out" "$err" "$work/firmware.txt" "beside the firmware's region"
            no_program_access "$label" "$g" "$n" "$id" "beside the firmware's polling"
            ;;
        fwrace)
            local runs_ok sums judged
            sums="1 $(md5sum </dev/null | cut -c1-32) $(md5sum <"$work/firmware.txt" | cut -c1-32)"
            if runs_ok=$("$judge" race "$out" "$race_runs" "$sums" 2>&1); then
                pass "$label: $race_runs runs beside the firmware's polling (2 vCPUs): every one left the chip to the firmware with its line, status 1"
            else
                fail "$label: of $race_runs runs beside the firmware's polling, right and wrong: $runs_ok; outcomes (count status stdout-md5 stderr-md5): $(tr '\n' ';' <"$out")"
            fi
            no_program_access "$label" "$g" "$n" "$id" "in $race_runs runs"
            snap=$work/$g.snap/before-$n.state
            step_trace "$g" "$n" "$work/$g.$id.all"
            if judged=$("$judge" firmware-reads "$snap" "$work/$g.$id.all" 2>&1); then
                pass "$label: the firmware read 0x27 right in all ${judged%% *} of its polls"
            else
                fail "$label: the firmware's polls of 0x27, right and wrong: ${judged%%$'\n'*}"
                echo "$judged" | sed -n '2,21s/^/    /p'
            fi
            "$stage_tool" output "$work/$g.markers" "$id.loop" out >"$work/$g.$id.loop" 2>/dev/null || : >"$work/$g.$id.loop"
            if judged=$("$judge" zone-temps "$snap" "$work/$g.$id.loop" 2>&1); then
                pass "$label: the thermal zone reported the chip's 0x27 in all ${judged%% *} readings beside the runs"
            else
                fail "$label: the thermal zone's readings, right and wrong: ${judged%%$'\n'*}"
                echo "$judged" | sed -n '2,21s/^/    /p'
            fi
            ;;
        refused)
            if [ "$status" -ne 0 ] && "$judge" driver-refused "$out"; then
                pass "$label: insmod w83627hf refused (status $status); the kernel says: conflicts with OpRegion ... (\\_SB.PCI0.S08.HWRE)"
            else
                fail "$label: insmod status $status, the kernel's lines: $(shown "$out"); expected a refusal for the firmware's OpRegion"
            fi
            ;;
        unclaimed)
            if "$judge" driver-claim "$out"; then
                fail "$label: /proc/ioports shows the refused driver's claim: $(shown "$out")"
            else
                pass "$label: /proc/ioports shows no claim of the refused driver"
            fi
            ;;
        zone-off)
            [ "$status" -eq 0 ] || fail "$label: the thermal zone's polling could not be stopped: status $status, $(shown "$err")"
            ;;
        load)
            if [ "$status" -eq 0 ] && "$judge" driver-found "$out"; then
                pass "$label: insmod hwmon-vid, w83627hf; the kernel says: Found W83627HF chip at 0x290"
            else
                fail "$label: insmod status $status, stderr $(shown "$err"), kernel: $(shown "$out")"
            fi
            ;;
        ioports)
            if "$judge" driver-claim "$out"; then
                pass "$label: /proc/ioports shows 0295-0296 : w83627hf"
            else
                fail "$label: /proc/ioports shows no 0295-0296 : w83627hf: $(shown "$out")"
            fi
            ;;
        sysfs | sensors)
            snap=$work/$g.snap/before-$n.state
            local how=driver
            [ "$kind" = sysfs ] || how=sensors
            if [ "$status" -ne 0 ]; then
                fail "$label: status $status, stderr $(shown "$err")"
            elif "$judge" "$how" "$snap" "$out" >"$work/$g.$id.judged" 2>&1; then
                pass "$label: $(grep -c '^ok' "$work/$g.$id.judged") values agree with the chip as the driver left it"
            else
                fail "$label: values disagree with the chip as the driver left it:"
                grep -v '^ok' "$work/$g.$id.judged" | sed -n '1,20s/^/    /p'
            fi
            ;;
        rmmod)
            [ "$status" -eq 0 ] || fail "$label: rmmod w83627hf: status $status, $(shown "$err")"
            ;;
        claimed)
            leaves_chip "$label" "$status" "$out" "$err" "$work/claim.txt" "beside the driver"
            no_program_access "$label" "$g" "$n" "$id" "beside the driver"
            ;;
        race)
            local runs_ok sums loops bad
            sums="1 $(md5sum </dev/null | cut -c1-32) $(md5sum <"$work/claim.txt" | cut -c1-32)"
            if runs_ok=$("$judge" race "$out" "$race_runs" "$sums" 2>&1); then
                pass "$label: $race_runs runs beside a loop reading the driver's values (2 vCPUs): every one left the chip alone with the claim's line, status 1"
            else
                fail "$label: of $race_runs runs beside the driver's reader, right and wrong: $runs_ok; outcomes (count status stdout-md5 stderr-md5): $(tr '\n' ';' <"$out")"
            fi
            snap=$work/$g.snap/before-$n.state
            "$stage_tool" output "$work/$g.markers" "$id.loop" out >"$work/$g.$id.loop" 2>/dev/null || : >"$work/$g.$id.loop"
            if "$judge" passes "$snap" "$work/$g.$id.loop" >"$work/$g.$id.judged" 2>&1; then
                read -r loops _ <"$work/$g.$id.judged"
                pass "$label: the driver's values stayed right in all $loops passes of the reader"
            elif read -r loops bad <"$work/$g.$id.judged" && [[ "$loops $bad" =~ ^[0-9]+\ [0-9]+$ ]]; then
                fail "$label: the driver's values were wrong in $bad of $((loops + bad)) passes of the reader"
                sed -n '2,21s/^/    /p' "$work/$g.$id.judged"
            else
                fail "$label: the reader's passes cannot be read: $(shown "$work/$g.$id.judged")"
            fi
            ;;
        esac
    done <"$work/$g.checks"
}

declare -A ktitle=([amd64]="amd64 kernel" [686]="686 kernel" [bpo]="Debian 13 backports' amd64 kernel"
    [forky]="forky's amd64 kernel" [host]="$host_release amd64 kernel")
for b in "${boots[@]}"; do
    case ${bkind[$b]} in
    exact) check_guest "$b" "${ktitle[${bkernel[$b]}]}" ;;
    *) check_guest "$b" "${ktitle[${bkernel[$b]}]} (the firmware's thermal zone, ${bkind[$b]})" ;;
    esac
done
echo "the boots took $boots_secs s, $jobs at a time"

[ "$failed" -eq 0 ] || keep_work=1
stage_end
