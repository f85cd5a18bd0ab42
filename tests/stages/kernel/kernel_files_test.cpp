// SPDX-License-Identifier: GPL-2.0-or-later
#include "kernel_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "stage_test_files.h"

namespace {

// Builds small ELF and bzImage files in memory and checks what elf_machine and bzimage_payload
// make of them. put writes a little-endian field into a string that must already be long enough.
// bzimage uses it to fill a setup header, and the tests pass that image on as it is or with a
// field overwritten first. One ELF check reads the running test program instead.
void put(std::string &bytes, std::size_t at, std::uint32_t v, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

// A bzImage's setup header and payload as the kernel's boot protocol lays
// them out: SETUP_SECTS 512-byte setup sectors after the boot sector, then
// the protected-mode code with the payload OFFSET bytes into it.
std::string bzimage(unsigned setup_sects, std::uint32_t offset, const std::string &payload,
                    unsigned version = 0x20f) {
  // A count of 0 places the code as if it were 4, while the byte at 0x1f1 stays 0: bzimage(0, 16,
  // ...) has its code at 4 * 512 + 512 = 2560 and its payload at 2576.
  const std::size_t code = (setup_sects == 0 ? 4 : setup_sects) * 512 + 512;
  // The last 4 bytes are the room for the uncompressed size. They stay zero, as bzimage_payload
  // leaves them out of the length without reading them.
  std::string bytes(code + offset + payload.size() + 4, '\0');
  bytes[0x1f1] = static_cast<char>(setup_sects);
  bytes.replace(0x202, 4, "HdrS");
  put(bytes, 0x206, version, 2);
  put(bytes, 0x248, offset, 4);
  // The length field counts the 4 size bytes too, so a 7-byte payload is entered as 11 and must be
  // reported as 7.
  put(bytes, 0x24c, static_cast<std::uint32_t>(payload.size() + 4), 4);
  bytes.replace(code + offset, payload.size(), payload);
  return bytes;
}

TEST(ElfMachine, TheMachineOfAnElfFileAndNothingElse) {
  std::string elf(64, '\0');
  elf.replace(0, 4, "\x7f" "ELF");
  put(elf, 18, 62, 2);
  EXPECT_EQ(elf_machine(elf), 62u);
  put(elf, 18, 3, 2);
  EXPECT_EQ(elf_machine(elf), 3u);
  elf[0] = 'x';
  EXPECT_EQ(elf_machine(elf), std::nullopt);
  EXPECT_EQ(elf_machine("\x7f" "ELF"), std::nullopt);  // cut short
  EXPECT_EQ(elf_machine(""), std::nullopt);
  // This test program itself: the width it was built for.
  const std::string self = whole_file("/proc/self/exe");
  ASSERT_FALSE(self.empty());
  // The pointer width picks the expected machine, so this holds only for a test program built for
  // x86.
  EXPECT_EQ(elf_machine(self), sizeof(void *) == 8 ? 62u : 3u);
}

TEST(BzImagePayload, WhereEachCompressionStarts) {
  struct Case {
    std::string magic;
    const char *format;
  };
  const Case cases[] = {{"\xfd" "7zXZ", "xz"}, {"\x28\xb5\x2f\xfd", "zstd"}, {"\x1f\x8b\x08", "gzip"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    const std::string payload = c.magic + "compressed";
    const std::optional<BzImagePayload> found = bzimage_payload(bzimage(27, 0x3b0, payload));
    ASSERT_TRUE(found.has_value());
    const BzImagePayload got = found.value_or(BzImagePayload{});
    // 27 setup sectors and the boot sector make 28 * 512 = 14336, and 0x3b0 is 944, so the payload
    // starts at 15280.
    EXPECT_EQ(got.offset, 28u * 512 + 0x3b0);
    EXPECT_EQ(got.length, payload.size());  // without the size at its end
    EXPECT_EQ(got.format, c.format);
  }
}

TEST(BzImagePayload, NoSetupSectorsMeansFour) {
  const std::optional<BzImagePayload> found = bzimage_payload(bzimage(0, 16, "\x1f\x8b" "x"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found.value_or(BzImagePayload{}).offset, 5u * 512 + 16);
}

TEST(BzImagePayload, WhatIsNoBzImageWithAPayload) {
  const std::string xz = "\xfd" "7zXZ" "data";
  std::string no_magic = bzimage(27, 0, xz);
  no_magic.replace(0x202, 4, "HdrX");
  std::string past_the_end = bzimage(27, 0, xz);
  // One more than the payload and its size field: 9 + 5 = 14 where 13 bytes are left, so the end
  // lies a single byte outside the file.
  put(past_the_end, 0x24c, static_cast<std::uint32_t>(xz.size() + 5), 4);
  std::string too_short = bzimage(27, 0, xz);
  // A length below 4 has to be turned down before the 4 is subtracted, or the unsigned result
  // would wrap to a huge number.
  put(too_short, 0x24c, 3, 4);
  struct Case {
    std::string bytes;
    const char *why;
  };
  const Case cases[] = {
      {no_magic, "no HdrS"},
      {bzimage(27, 0, xz, 0x207), "boot protocol 2.07, which has no payload fields"},
      {past_the_end, "a payload running past the file"},
      {too_short, "a payload shorter than its size field"},
      {bzimage(27, 0, "BZh91AY"), "bzip2, which the stage cannot take apart"},
      {std::string(0x24f, '\0'), "a file shorter than the header"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(bzimage_payload(c.bytes), std::nullopt);
  }
  // Protocol 2.08 is the first with the fields.
  EXPECT_TRUE(bzimage_payload(bzimage(27, 0, xz, 0x208)));
}

}  // namespace
