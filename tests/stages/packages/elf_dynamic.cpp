// SPDX-License-Identifier: GPL-2.0-or-later
#include "elf_dynamic.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Reads the dynamic linking facts out of an ELF image held in memory, then picks file functions
// out of the symbol names found there. Header and table fields pass through one bounds-checked
// reader that knows the file's width, so a field outside the file ends the parse with no result.
// The parser checks the identification bytes, walks the program headers for the loader, then the
// section headers for the libraries and undefined symbols. The two name filters at the end work on
// that result alone and never see the bytes.
class Reader {
public:
  Reader(const std::string &bytes, bool wide) : bytes_(bytes), wide_(wide) {}

  // An unsigned little-endian field of SIZE bytes at AT; false when it
  // lies outside the file.
  bool get(std::uint64_t at, std::size_t size, std::uint64_t &v) const {
    // The order matters: once AT is known to be no more than the file size, the subtraction cannot
    // wrap, while AT + SIZE could for a huge offset.
    if (at > bytes_.size() || size > bytes_.size() - at) return false;
    const auto base = static_cast<std::size_t>(at);  // inside the file, so it fits
    v = 0;
    // Goes from the highest byte down, so the first byte ends in the low bits: 3e 00 gives 0, then
    // 0x3e, which is 62.
    for (std::size_t i = size; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes_[base + i]);
    return true;
  }
  // A field that is 4 bytes in a 32-bit file and 8 in a 64-bit one.
  bool word(std::uint64_t at, std::uint64_t &v) const { return get(at, wide_ ? 8 : 4, v); }

  // The NUL-terminated string at AT, which must end inside [AT, LIMIT).
  std::optional<std::string> string_at(std::uint64_t at, std::uint64_t limit) const {
    limit = std::min<std::uint64_t>(limit, bytes_.size());
    if (at >= limit) return std::nullopt;
    const std::size_t end = bytes_.find('\0', static_cast<std::size_t>(at));
    // The NUL itself must lie before LIMIT: with AT 120 and LIMIT 148, one at 147 ends the string
    // and one at 148 is too late.
    if (end == std::string::npos || end >= limit) return std::nullopt;
    return bytes_.substr(static_cast<std::size_t>(at), end - static_cast<std::size_t>(at));
  }

  bool wide() const { return wide_; }

private:
  // Held by reference, so the string must outlive the reader.
  const std::string &bytes_;
  bool wide_;
};

struct Section {
  std::uint64_t type = 0, offset = 0, size = 0, link = 0, entsize = 0;
};

constexpr std::uint64_t kPtInterp = 3;
constexpr std::uint64_t kShtDynamic = 6;
constexpr std::uint64_t kShtDynsym = 11;
constexpr std::uint64_t kDtNeeded = 1;

}  // namespace

std::optional<ElfDynamic> elf_dynamic(const std::string &bytes) {
  // e_ident: the magic, EI_CLASS (1 32-bit, 2 64-bit), EI_DATA (1 little-endian).
  if (bytes.size() < 52 || bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes[5] != 1) return std::nullopt;
  // Settled before the reader is built, which would take any class but 2 as 32-bit.
  if (bytes[4] != 1 && bytes[4] != 2) return std::nullopt;
  const Reader r(bytes, bytes[4] == 2);
  const bool w = r.wide();
  ElfDynamic elf;
  std::uint64_t machine = 0, phoff = 0, shoff = 0, phentsize = 0, phnum = 0, shentsize = 0, shnum = 0;
  // In each pair the 64-bit position comes first. The 52 bytes required above cover only a 32-bit
  // header; for a 64-bit file these reads check the rest.
  if (!r.get(18, 2, machine) || !r.word(w ? 32 : 28, phoff) || !r.word(w ? 40 : 32, shoff) ||
      !r.get(w ? 54 : 42, 2, phentsize) || !r.get(w ? 56 : 44, 2, phnum) ||
      !r.get(w ? 58 : 46, 2, shentsize) || !r.get(w ? 60 : 48, 2, shnum))
    return std::nullopt;
  elf.machine = static_cast<unsigned>(machine);

  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint64_t ph = phoff + i * phentsize;
    std::uint64_t type = 0, offset = 0, filesz = 0;
    // p_offset sits at 8 in a 64-bit header because p_flags comes before it; in a 32-bit one it
    // follows p_type directly, at 4.
    if (!r.get(ph, 4, type) || !r.word(ph + (w ? 8 : 4), offset) || !r.word(ph + (w ? 32 : 16), filesz))
      return std::nullopt;
    if (type != kPtInterp) continue;
    std::optional<std::string> interp = r.string_at(offset, offset + filesz);
    if (!interp) return std::nullopt;
    elf.interpreter = *interp;
  }

  // Collected in full before use, since sh_link may name a section that comes later in the table.
  std::vector<Section> sections;
  for (std::uint64_t i = 0; i < shnum; ++i) {
    const std::uint64_t sh = shoff + i * shentsize;
    Section s;
    if (!r.get(sh + 4, 4, s.type) || !r.word(sh + (w ? 24 : 16), s.offset) ||
        !r.word(sh + (w ? 32 : 20), s.size) || !r.get(sh + (w ? 40 : 24), 4, s.link) ||
        !r.word(sh + (w ? 56 : 36), s.entsize))
      return std::nullopt;
    sections.push_back(s);
  }
  const auto strings = [&](const Section &s) -> const Section * {
    return s.link < sections.size() ? &sections[static_cast<std::size_t>(s.link)] : nullptr;
  };
  for (const Section &s : sections) {
    if (s.type != kShtDynamic && s.type != kShtDynsym) continue;
    const Section *str = strings(s);
    // A zero entry size would keep the loop below on the same entry.
    if (str == nullptr || s.entsize == 0) return std::nullopt;
    // Whole entries only: with size 40 and entry size 16 it reads at 0 and 16, then stops, because
    // 32 + 16 exceeds 40.
    for (std::uint64_t at = s.offset; at + s.entsize <= s.offset + s.size; at += s.entsize) {
      if (s.type == kShtDynamic) {
        std::uint64_t tag = 0, value = 0;
        if (!r.word(at, tag) || !r.word(at + (w ? 8 : 4), value)) return std::nullopt;
        if (tag == 0) break;  // DT_NULL
        if (tag != kDtNeeded) continue;
        // The value is an offset into the linked string table, not into the file, and the name
        // must end inside that table.
        std::optional<std::string> name = r.string_at(str->offset + value, str->offset + str->size);
        if (!name) return std::nullopt;
        elf.needed.push_back(*name);
      } else {
        // Elf32_Sym: name, value, size, info, other, shndx (at 14);
        // Elf64_Sym: name, info, other, shndx (at 6), value, size.
        std::uint64_t name_at = 0, shndx = 0;
        if (!r.get(at, 4, name_at) || !r.get(at + (w ? 6 : 14), 2, shndx)) return std::nullopt;
        if (shndx != 0 || name_at == 0) continue;  // defined, or the null symbol
        std::optional<std::string> name = r.string_at(str->offset + name_at, str->offset + str->size);
        if (!name) return std::nullopt;
        elf.undefined.push_back(*name);
      }
    }
  }
  return elf;
}

namespace {

// The C library's functions with a file offset or size in their
// arguments or results, which on i386 come in a 32-bit and a 64-bit form.
const char *const kOffsetFunctions[] = {
    "open",   "fopen", "openat", "creat", "lseek",  "stat",     "fstat",  "lstat",  "fstatat",
    "ftruncate", "truncate", "readdir", "mmap", "pread", "pwrite", "fseeko", "ftello", "getrlimit",
    "statfs", "fstatfs",
};

// std::unique drops only neighbouring duplicates, hence the sort first.
std::vector<std::string> sorted_once(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

// Compares whole names, so "open" counts while "open64" and "openlog" do not.
std::vector<std::string> small_file_functions(const ElfDynamic &elf) {
  std::vector<std::string> found;
  for (const std::string &name : elf.undefined)
    if (std::find(std::begin(kOffsetFunctions), std::end(kOffsetFunctions), name) != std::end(kOffsetFunctions))
      found.push_back(name);
  return sorted_once(found);
}

// A plain suffix test; the length check leaves out a name that is just "64".
std::vector<std::string> large_file_functions(const ElfDynamic &elf) {
  std::vector<std::string> found;
  for (const std::string &name : elf.undefined)
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "64") == 0) found.push_back(name);
  return sorted_once(found);
}
