// SPDX-License-Identifier: GPL-2.0-or-later
// The headers the kernel stage reads: an ELF file's machine, so that a
// swapped build directory is named as such, and where a bzImage keeps its
// compressed kernel, for QEMU's PVH boot of the ELF kernel inside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// e_machine (62 x86-64, 3 i386) of an ELF file's bytes; nothing when they
// are no ELF file.
std::optional<unsigned> elf_machine(const std::string &bytes);

struct BzImagePayload {
  std::uint64_t offset;  // from the start of the file
  std::uint64_t length;  // without the trailing 4-byte uncompressed size
  std::string format;    // "xz", "zstd" or "gzip"
};

// The compressed kernel of a bzImage (boot protocol 2.08 or later, which
// says where it is); nothing when the bytes are no such bzImage, the
// payload lies outside them, or its compression is none of the three.
std::optional<BzImagePayload> bzimage_payload(const std::string &bytes);
