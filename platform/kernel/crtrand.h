// The C runtime's rand and srand, with the runtime's exact sequence:
//   srand(s): state = s;  rand(): state = state * 214013 + 2531011 (mod 2^32), returns (state >> 16) & 0x7FFF.
// One state for the whole process (main thread only).
#pragma once

#include <cstdint>

struct crtRand {
    static void srand(std::uint32_t seed);
    static int rand(); // 0 .. 32767
    static std::uint32_t state();
};
