// SPDX-License-Identifier: GPL-2.0-or-later
#include "elf_dynamic.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/stages/kernel/stage_test_files.h"

namespace {

// A little-endian ELF file of either class with what the reader looks at:
// a PT_INTERP program header, and the sections .dynstr, .dynsym (a null
// symbol, a defined one and the undefined ones) and .dynamic (DT_NEEDED
// entries, then DT_NULL).
class ElfBuilder {
public:
  explicit ElfBuilder(bool wide) : w_(wide) {}

  // Works out the offsets of all parts first, then writes into a zeroed buffer of the final size.
  // The parts lie in file order: ELF header, one program header, loader name, string table,
  // symbols, dynamic entries, section headers.
  std::string build(unsigned machine, const std::string &interp, const std::vector<std::string> &needed,
                    const std::vector<std::string> &undefined) const {
    const std::size_t ehsize = w_ ? 64 : 52, phentsize = w_ ? 56 : 32, shentsize = w_ ? 64 : 40;
    const std::size_t symsize = w_ ? 24 : 16, dynsize = w_ ? 16 : 8;
    // Offset 0 holds the empty string, as ELF string tables require; the reader skips symbols
    // whose name offset is 0, so real names must start at 1 or later.
    std::string strtab(1, '\0');
    // Returns where the string starts, taken before it is appended: with "libc.so.6" added first
    // and "fputs" second, the offsets are 1 and 11.
    const auto add_string = [&](const std::string &s) {
      const std::size_t at = strtab.size();
      strtab += s + '\0';
      return at;
    };
    std::vector<std::size_t> needed_at, undefined_at;
    for (const std::string &n : needed) needed_at.push_back(add_string(n));
    for (const std::string &u : undefined) undefined_at.push_back(add_string(u));
    const std::size_t defined_at = add_string("defined_here");

    // For a 64-bit file this is 64 + 56 = 120; a loader name of 27 characters and its NUL then put
    // the string table at 148.
    const std::size_t interp_off = ehsize + phentsize;
    const std::size_t strtab_off = interp_off + interp.size() + 1;
    const std::size_t dynsym_off = strtab_off + strtab.size();
    // The two extra symbols are the null one and the defined one.
    const std::size_t nsyms = 2 + undefined.size();
    const std::size_t dynamic_off = dynsym_off + nsyms * symsize;
    // One entry more than the libraries, for the closing DT_NULL.
    const std::size_t dynamic_size = (needed.size() + 1) * dynsize;
    const std::size_t shoff = dynamic_off + dynamic_size;
    // The zero fill does real work: it supplies the null section header, the null symbol, the
    // DT_NULL entry, the NUL after the loader name and the section index 0 that marks a symbol
    // undefined.
    std::string b(shoff + 4 * shentsize, '\0');

    b.replace(0, 4, "\x7f" "ELF");
    b[4] = w_ ? 2 : 1;
    b[5] = 1;
    put(b, 18, machine, 2);
    put(b, w_ ? 32 : 28, ehsize, w_ ? 8 : 4);          // e_phoff
    put(b, w_ ? 40 : 32, shoff, w_ ? 8 : 4);           // e_shoff
    put(b, w_ ? 54 : 42, phentsize, 2);
    put(b, w_ ? 56 : 44, 1, 2);
    put(b, w_ ? 58 : 46, shentsize, 2);
    put(b, w_ ? 60 : 48, 4, 2);

    put(b, ehsize, 3, 4);  // PT_INTERP
    put(b, ehsize + (w_ ? 8 : 4), interp_off, w_ ? 8 : 4);
    // The size counts the terminating NUL, without which the reader would refuse the name.
    put(b, ehsize + (w_ ? 32 : 16), interp.size() + 1, w_ ? 8 : 4);
    b.replace(interp_off, interp.size(), interp);
    b.replace(strtab_off, strtab.size(), strtab);

    // Symbol 0 is the null one; 1 is defined (section 1); then the undefined.
    const std::size_t shndx = w_ ? 6 : 14;
    put(b, dynsym_off + symsize, defined_at, 4);
    put(b, dynsym_off + symsize + shndx, 1, 2);
    // Only the name offset is written; the section index stays 0, which is what makes these
    // symbols undefined.
    for (std::size_t i = 0; i < undefined.size(); ++i) put(b, dynsym_off + (2 + i) * symsize, undefined_at[i], 4);
    for (std::size_t i = 0; i < needed.size(); ++i) {
      put(b, dynamic_off + i * dynsize, 1, w_ ? 8 : 4);  // DT_NEEDED
      // A dynamic entry is two words of equal size, tag and value, so the value starts halfway: at
      // 8 of 16 bytes, or 4 of 8.
      put(b, dynamic_off + i * dynsize + dynsize / 2, needed_at[i], w_ ? 8 : 4);
    }

    // Sections: null, .dynstr (3, SHT_STRTAB), .dynsym (11), .dynamic (6).
    section(b, shoff + 1 * shentsize, 3, strtab_off, strtab.size(), 0, 0);
    // Link 1 is the index of .dynstr in this table, and .dynamic below uses the same one. Changing
    // the order of the sections means changing these links.
    section(b, shoff + 2 * shentsize, 11, dynsym_off, nsyms * symsize, 1, symsize);
    section(b, shoff + 3 * shentsize, 6, dynamic_off, dynamic_size, 1, dynsize);
    return b;
  }

private:
  // Writes the lowest byte first and does not check the range, so the buffer must already be long
  // enough.
  static void put(std::string &b, std::size_t at, std::uint64_t v, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
  }
  // Fills in just the header fields the reader uses; AT is the header's own position, OFFSET that
  // of the section's contents.
  void section(std::string &b, std::size_t at, unsigned type, std::size_t offset, std::size_t size, unsigned link,
               std::size_t entsize) const {
    put(b, at + 4, type, 4);
    put(b, at + (w_ ? 24 : 16), offset, w_ ? 8 : 4);
    put(b, at + (w_ ? 32 : 20), size, w_ ? 8 : 4);
    put(b, at + (w_ ? 40 : 24), link, 4);
    put(b, at + (w_ ? 56 : 36), entsize, w_ ? 8 : 4);
  }
  bool w_;
};

// Runs the same libraries and symbols through both layouts, so a wrong field position for one
// width shows up under its own trace label.
TEST(ElfDynamic, BothWidthsLoaderLibrariesAndUndefinedFunctions) {
  struct Case {
    bool wide;
    unsigned machine;
    const char *interp;
  };
  const Case cases[] = {{true, 62, "/lib64/ld-linux-x86-64.so.2"}, {false, 3, "/lib/ld-linux.so.2"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wide ? "64-bit" : "32-bit");
    const std::optional<ElfDynamic> elf =
        elf_dynamic(ElfBuilder(c.wide).build(c.machine, c.interp, {"libcap.so.2", "libc.so.6"}, {"open64", "fputs"}));
    ASSERT_TRUE(elf.has_value());
    const ElfDynamic got = elf.value_or(ElfDynamic{});
    EXPECT_EQ(got.machine, c.machine);
    EXPECT_EQ(got.interpreter, c.interp);
    EXPECT_EQ(got.needed, (std::vector<std::string>{"libcap.so.2", "libc.so.6"}));
    // The defined symbol and the null one are no functions it takes.
    EXPECT_EQ(got.undefined, (std::vector<std::string>{"open64", "fputs"}));
  }
}

// Each broken input but the first two is a copy of one good file with a single change, so that
// change alone accounts for the refusal.
TEST(ElfDynamic, WhatIsNoElfFileItCanRead) {
  const std::string good = ElfBuilder(true).build(62, "/lib64/ld-linux-x86-64.so.2", {"libc.so.6"}, {"fputs"});
  std::string big_endian = good;
  big_endian[5] = 2;
  std::string no_class = good;
  no_class[4] = 3;
  std::string unterminated = good;  // the loader's name runs into the string table
  // 64 + 56 is where the loader name starts and 27 its length, so this overwrites its NUL at 147.
  // The next NUL is the string table's first byte at 148, exactly the limit, and the reader must
  // not accept it.
  unterminated[64 + 56 + 27] = 'x';
  struct Case {
    std::string bytes;
    const char *why;
  };
  const Case cases[] = {
      {"", "nothing"},
      {std::string("\x7f" "EL", 3) + std::string(60, '\0'), "no magic"},
      {big_endian, "big-endian"},
      {no_class, "neither 32 nor 64 bits"},
      {good.substr(0, good.size() - 10), "the section headers cut short"},
      {unterminated, "a loader name without its end"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(elf_dynamic(c.bytes), std::nullopt);
  }
}

// Tries the reader on what a real linker wrote, through Linux's link to the running executable,
// where the builder cannot share a wrong idea of the format with the reader.
TEST(ElfDynamic, ThisTestProgram) {
  const std::optional<ElfDynamic> elf = elf_dynamic(whole_file("/proc/self/exe"));
  ASSERT_TRUE(elf.has_value());
  const ElfDynamic got = elf.value_or(ElfDynamic{});
  // The pointer size tells which of the two machines the test was built for.
  EXPECT_EQ(got.machine, sizeof(void *) == 8 ? 62u : 3u);
  // A static build (the i686 preset) has no loader and needs nothing.
  if (got.interpreter.empty()) {
    EXPECT_TRUE(got.needed.empty());
    return;
  }
  bool libc = false;
  for (const std::string &lib : got.needed) libc = libc || lib == "libc.so.6";
  EXPECT_TRUE(libc);
}

// The repeated names in the input show that each comes out once, and the expected lists are in
// byte order, where "_" sorts before "f".
TEST(LargeFiles, The32BitOffsetFunctionsAreFound) {
  ElfDynamic elf;
  elf.undefined = {"fopen64", "__fxstat64", "fputs", "open64", "fopen64"};
  EXPECT_TRUE(small_file_functions(elf).empty());
  EXPECT_EQ(large_file_functions(elf), (std::vector<std::string>{"__fxstat64", "fopen64", "open64"}));
  // A program built without large-file support on i386 calls these.
  elf.undefined = {"open", "lseek", "fputs", "fopen64", "stat", "open"};
  EXPECT_EQ(small_file_functions(elf), (std::vector<std::string>{"lseek", "open", "stat"}));
  // A name that merely starts like one is none of them.
  elf.undefined = {"openlog", "statx", "mmap_hint"};
  EXPECT_TRUE(small_file_functions(elf).empty());
}

}  // namespace
