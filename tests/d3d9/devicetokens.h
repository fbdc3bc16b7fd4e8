// The DWORDs the device is given in tests: a float render state's bits, and shader assembly text
// as a token stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "shaderasm/assembler.h"

namespace {

inline DWORD floatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A failure is reported and yields an empty stream, which the device refuses.
inline std::vector<std::uint32_t> assembled(const std::string& text) {
    std::vector<std::uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(shaderAsm::assemble(text, tokens, error)) << error;
    return tokens;
}

} // namespace
