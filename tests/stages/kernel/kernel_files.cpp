// SPDX-License-Identifier: GPL-2.0-or-later
#include "kernel_files.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

std::uint64_t little_endian(const std::string &bytes, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool starts_at(const std::string &bytes, std::uint64_t at, const std::string &magic) {
  return at + magic.size() <= bytes.size() &&
         bytes.compare(static_cast<std::size_t>(at), magic.size(), magic) == 0;
}

}  // namespace

std::optional<unsigned> elf_machine(const std::string &bytes) {
  if (bytes.size() < 20 || !starts_at(bytes, 0, "\x7f" "ELF")) return std::nullopt;
  // e_machine follows e_ident (16 bytes) and e_type (2); little-endian on x86.
  return static_cast<unsigned>(little_endian(bytes, 18, 2));
}

std::optional<BzImagePayload> bzimage_payload(const std::string &bytes) {
  // The setup header (Documentation/arch/x86/boot.rst): setup_sects at
  // 0x1f1, "HdrS" at 0x202, the protocol version at 0x206,
  // payload_offset and payload_length at 0x248 and 0x24c.
  if (bytes.size() < 0x250 || !starts_at(bytes, 0x202, "HdrS")) return std::nullopt;
  if (little_endian(bytes, 0x206, 2) < 0x208) return std::nullopt;
  std::uint64_t setup_sects = static_cast<unsigned char>(bytes[0x1f1]);
  if (setup_sects == 0) setup_sects = 4;  // what old loaders assumed
  const std::uint64_t offset = (setup_sects + 1) * 512 + little_endian(bytes, 0x248, 4);
  const std::uint64_t length = little_endian(bytes, 0x24c, 4);
  // The payload ends with the uncompressed size, 4 bytes, which the
  // decompressors take for trailing garbage.
  if (length < 4 || offset + length > bytes.size()) return std::nullopt;
  std::string format;
  if (starts_at(bytes, offset, "\xfd" "7zXZ"))
    format = "xz";
  else if (starts_at(bytes, offset, "\x28\xb5\x2f\xfd"))
    format = "zstd";
  else if (starts_at(bytes, offset, "\x1f\x8b"))
    format = "gzip";
  else
    return std::nullopt;
  return BzImagePayload{offset, length - 4, format};
}
