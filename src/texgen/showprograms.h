// The show's four texture programs, in the order the show runs them at start-up. Each is four
// trees (red, green, blue, alpha) for runTexProgram, written into a 256 x 256 image with a row
// pitch of 1024 bytes.
#pragma once

#include <cstdint>

// Fractal noise in each colour channel (seeds 24, 93, 228): the surface texture.
extern const std::uint8_t surfaceTexProgram[13];
// One cellular plane (stored in slot 0) levelled to 0..69, 0..153 and 0..163: the blob's detail.
extern const std::uint8_t blobDetailTexProgram[16];
// A radial glow through three curves and an 8-pass blur, levelled three ways: the sprite.
extern const std::uint8_t spriteTexProgram[22];
// A blurred plasma displaced by itself and blurred again, grey in red, green and blue: the
// height image of the displaced sphere.
extern const std::uint8_t displacementTexProgram[16];
