// Runs the fuzz entry over the committed seed corpus, so the normal (sanitizer) build exercises it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3d9/gl/shader_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(shaderFuzzCorpus, everySeedRuns) {
    int seeds = 0, accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SHADER_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::uint32_t> words(bytes.size() / 4);
        if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
        // Seeds named bad-* are malformed on purpose; every other seed is a valid program.
        const bool bad = entry.path().filename().string().rfind("bad-", 0) == 0;
        shaderCode::program p;
        std::string error;
        const bool ok = shaderCode::decode(words.data(), words.size(), p, error);
        EXPECT_EQ(ok, !bad) << entry.path().filename() << ": " << error;
        accepted += ok;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 10);
    EXPECT_GE(accepted, 6);
}
