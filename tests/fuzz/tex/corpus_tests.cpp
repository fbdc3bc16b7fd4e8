// Runs the fuzz entry over the committed seed corpus, so the normal (sanitizer) build exercises it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "texgen/texprogram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(TexFuzzCorpus, EverySeedRuns) {
    int seeds = 0, accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TEX_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // Seeds named bad-* are malformed on purpose; every other seed is a valid program.
        const bool bad = entry.path().filename().string().rfind("bad-", 0) == 0;
        const auto error = checkTexProgram(bytes);
        EXPECT_EQ(bool(error), bad) << entry.path().filename() << (error ? ": " + error->reason : "");
        accepted += !error;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 20);
    EXPECT_GT(accepted, 15);
}
