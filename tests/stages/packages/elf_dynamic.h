// SPDX-License-Identifier: GPL-2.0-or-later
// What the packages stage reads out of the packaged program's ELF file:
// its loader, the libraries it needs and the functions it takes from them.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ElfDynamic {
  unsigned machine = 0;             // e_machine: 62 x86-64, 3 i386
  std::string interpreter;          // PT_INTERP; empty for a static program
  std::vector<std::string> needed;  // DT_NEEDED, in order
  std::vector<std::string> undefined;  // the undefined dynamic symbols, in order
};

// The dynamic linking of a little-endian ELF file (32 or 64 bits); nothing
// when the bytes are no such file or a table lies outside them.
std::optional<ElfDynamic> elf_dynamic(const std::string &bytes);

// Of the undefined symbols, those that take 32-bit file offsets on i386
// (open, lseek, stat, ...: their 64-bit twins end in 64). A program built
// with large-file support calls none of them.
std::vector<std::string> small_file_functions(const ElfDynamic &elf);
// The undefined symbols whose names end in 64 (open64, __fxstat64, ...),
// for the record.
std::vector<std::string> large_file_functions(const ElfDynamic &elf);
