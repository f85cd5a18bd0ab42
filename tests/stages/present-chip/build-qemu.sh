#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's own QEMU with the present chip's device (w83627hf_chip.c) in it.
#
#   tests/stages/present-chip/build-qemu.sh --cache DIR [--jobs N]
#
# Prints the directory holding the built qemu-system-x86_64 (which boots
# the 686 kernel too, on an Athlon model) and exits 0; status 77 with the
# reason on stdout when the source cannot be had here (apt cannot fetch as
# an ordinary user, no Debian mirror, no keyring), 1 when the build fails.
#
# The source is the host release's qemu, fetched with apt-get source
# through a private apt configuration in DIR/qemu-apt (its own deb-src
# line for the host's release on the mirror the host's apt already uses,
# the Debian archive keyring, its own lists and state), so the system's
# apt sources are left as they are. The unpacked, configured tree stays in
# DIR/qemu-src-VERSION; the binary in DIR/qemu-VERSION-HASH, HASH of the
# device and of this script. A warm cache rebuilds nothing; a changed
# device rebuilds its one file and the link.
set -euo pipefail

usage() {
    echo "usage: $0 --cache DIR [--jobs N]" >&2
    exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
cache='' jobs=$(nproc)
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --cache) cache=$2 ;;
    --jobs) jobs=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[ -n "$cache" ] || usage
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
device=$here/w83627hf_chip.c
skip() { echo "$1"; exit 77; }

# shellcheck source=tests/stages/stage_lib.sh
. "$here/../stage_lib.sh"
# What is half made, removed on every way out (one trap for all of it;
# what is kept leaves the list): a signal ends the script through it too.
# Never through a mount, and its notes on stderr: stdout is the answer.
scratch=()
remove_scratch() {
    local d
    for d in "${scratch[@]}"; do stage_remove_tree "$d" >&2 || true; done
}
trap remove_scratch EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# One build at a time in one cache.
exec 9>"$cache/qemu.lock"
flock 9
# A killed build's download, which no build holds now.
for old in "$cache"/.qemu-src.*; do
    if [ -d "$old" ]; then stage_remove_tree "$old" >&2 || true; fi
done

hash=$(cat "$device" "$0" | sha256sum | cut -c1-16)

# The source version: the private lists, fetched once a run.
apt_dir=$cache/qemu-apt
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/none"
    -o Dir::Etc::Preferences="$apt_dir/none/preferences" -o Dir::Etc::PreferencesParts="$apt_dir/none"
    -o Dir::State="$apt_dir/state" -o Dir::State::status="$apt_dir/status" -o Dir::Cache="$apt_dir/cache"
    -o Acquire::Languages=none -o APT::Sandbox::User=root)
# shellcheck disable=SC1091 # the running system's
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || skip "/etc/os-release names no release codename"
key=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$key" ] || skip "no $key to check the source with (Debian package debian-archive-keyring)"
# shellcheck disable=SC2016 # apt's own $(FIELD) format
mirror=$(apt-get indextargets --format '$(LABEL) $(REPO_URI)' 2>/dev/null | awk '$1 == "Debian" { print $2; exit }')
[ -n "$mirror" ] || skip "the host's apt sources name no Debian mirror to take qemu's source from"
mkdir -p "$apt_dir/none" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
[ -e "$apt_dir/status" ] || : >"$apt_dir/status"
echo "deb-src [signed-by=$key] $mirror $codename main" >"$apt_dir/sources.list"
if ! apt-get "${apt_opts[@]}" -qq update >"$apt_dir/update.log" 2>&1; then
    echo "note: apt-get update of the qemu source lists failed: $(tail -n 2 "$apt_dir/update.log" | tr '\n' ' ')" >&2
fi
version=$({ apt-cache "${apt_opts[@]}" showsrc qemu 2>/dev/null || true; } | awk '$1 == "Version:" { print $2 }' | sort -V | tail -n 1)
if [ -z "$version" ]; then
    # Without lists, the newest source already unpacked here.
    src=$(find "$cache" -maxdepth 1 -name 'qemu-src-*' -type d 2>/dev/null | sort -V | tail -n 1)
    { [ -n "$src" ] && [ "$(cat "$src/.configured" 2>/dev/null)" = "$src" ]; } ||
        skip "apt cannot fetch qemu's source here ($(id -un); lists in $apt_dir): $(tail -n 1 "$apt_dir/update.log" 2>/dev/null)"
    version=$(cat "$src/.version")
fi
tag=${version//:/%3a}
out=$cache/qemu-$tag-$hash
if [ -x "$out/qemu-system-x86_64" ] && [ -e "$out/.complete" ]; then
    echo "$out"
    exit 0
fi

# The unpacked and configured tree, made once per source version and
# place: meson's build files hold the tree's path, so a cache that moved
# with its checkout is configured again.
src=$cache/qemu-src-$tag
if [ "$(cat "$src/.configured" 2>/dev/null)" != "$src" ]; then
    for tool in dpkg-source:dpkg-dev meson:meson ninja:ninja-build pkg-config:pkg-config; do
        command -v "${tool%%:*}" >/dev/null ||
            skip "${tool%%:*} not found (Debian package ${tool#*:}; tools/deps installs it)"
    done
    stage_remove_tree "$src" >&2 || { echo "$src cannot be replaced" >&2; exit 1; }
    tmp=$(mktemp -d "$cache/.qemu-src.XXXXXX")
    scratch=("$tmp")
    if ! (cd "$tmp" && apt-get "${apt_opts[@]}" -qq source "qemu=$version") >"$tmp/fetch.log" 2>&1; then
        tail -n 5 "$tmp/fetch.log" >&2
        skip "apt-get source qemu=$version failed ($(id -un)): $(tail -n 1 "$tmp/fetch.log")"
    fi
    tree=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d -name 'qemu-*' | head -n 1)
    [ -n "$tree" ] || { echo "apt-get source qemu=$version unpacked no tree" >&2; exit 1; }
    # The dfsg tarball carries no EDK2 firmware to unpack.
    sed -i 's/^unpack_edk2_blobs = .*/unpack_edk2_blobs = false/' "$tree/meson.build"
    cp "$device" "$tree/hw/misc/w83627hf_chip.c"
    # Configured where it stays: meson's build files hold the tree's path.
    scratch=("$tmp" "$src")
    mv "$tree" "$src"
    stage_remove_tree "$tmp" >&2 || true
    scratch=("$src")
    mkdir "$src/build"
    # A source that makes its own venv (8.0 on) gets Debian's Python, which
    # sees the meson tools/deps installed, whatever python3 is first in
    # PATH; 7.2 runs the system's meson as it is.
    python=()
    if [ -e "$src/python/scripts/mkvenv.py" ] && [ -x /usr/bin/python3 ]; then python=(--python=/usr/bin/python3); fi
    if ! (cd "$src/build" && ../configure "${python[@]}" --target-list=x86_64-softmmu --disable-install-blobs \
        --disable-docs --disable-tools --disable-guest-agent --disable-werror) >"$src/configure.log" 2>&1; then
        tail -n 20 "$src/configure.log" >&2
        echo "qemu's configure failed (log above)" >&2
        exit 1
    fi
    echo "$version" >"$src/.version"
    echo "$src" >"$src/.configured"
    scratch=()
    # Older source versions are of no more use.
    while IFS= read -r old; do
        stage_remove_tree "$old" >&2 || true
    done < <(find "$cache" -maxdepth 1 -name 'qemu-src-*' -type d ! -path "$src")
fi

cmp -s "$device" "$src/hw/misc/w83627hf_chip.c" || cp "$device" "$src/hw/misc/w83627hf_chip.c"
# The device reads the x86 CPU's state, so it is built per target
# (specific_ss, in 7.2 and 10.0 alike), not in the common set; a tree
# configured with another list gets this one (meson then reconfigures).
misc=$src/hw/misc/meson.build
line="specific_ss.add(when: 'CONFIG_ISA_BUS', if_true: files('w83627hf_chip.c'))"
if [ "$(grep -c 'w83627hf_chip' "$misc")" != 1 ] || ! grep -qxF "$line" "$misc"; then
    sed -i '/w83627hf_chip/d' "$misc"
    echo "$line" >>"$misc"
fi
if ! ninja -C "$src/build" -j "$jobs" qemu-system-x86_64 >"$src/build.log" 2>&1; then
    grep -E 'error|FAILED' "$src/build.log" | head -n 20 >&2
    echo "qemu's build failed (log in $src/build.log)" >&2
    exit 1
fi
stage_remove_tree "$out" >&2 || { echo "$out cannot be replaced" >&2; exit 1; }
scratch=("$out")
mkdir "$out"
cp "$src/build/qemu-system-x86_64" "$out/"
touch "$out/.complete"
scratch=()
while IFS= read -r old; do
    stage_remove_tree "$old" >&2 || true
done < <(find "$cache" -maxdepth 1 -name 'qemu-*-*' -type d ! -name 'qemu-src-*' ! -name 'qemu-apt' ! -path "$out")
echo "$out"
