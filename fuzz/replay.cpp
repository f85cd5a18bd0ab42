// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the fuzz target once on each file named, as libFuzzer does when it
// is given files: for builds without libFuzzer.  Status 0 when every file
// passed the target's checks; a finding aborts there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::FILE *f = std::fopen(argv[i], "rb");
        if (!f) {
            std::perror(argv[i]);
            return 2;
        }
        std::vector<std::uint8_t> input;
        int c;
        while ((c = std::getc(f)) != EOF)
            input.push_back(static_cast<std::uint8_t>(c));
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) {
            std::fprintf(stderr, "%s: cannot read it\n", argv[i]);
            return 2;
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d inputs replayed, no findings\n", argc - 1);
    return 0;
}
