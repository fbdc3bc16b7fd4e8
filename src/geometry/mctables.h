// Marching-cubes lookup tables (definitions and numbering in mctables.cpp).
#pragma once

#include <cstdint>

extern const std::uint16_t edgeTable[256];       // cut edges per cube index, twelve bits
extern const std::int8_t triangleTable[256][16]; // triangles per cube index, edge numbers, -1 ends
