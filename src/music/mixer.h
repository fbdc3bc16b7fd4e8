// The software mixer: ticks at exact frames, 64 voices with 32.32 positions, linear interpolation,
// forward and ping-pong loops and click-free volume ramps, into floats and then 16-bit samples.
#pragma once

#include <cstdint>

// Mixes the block at the write index, logs the position, converts it into the ring and advances
// the write index.
void fillBlock();
// Adds the next frameCount frames of voices 0..63 to destination (interleaved left, right).
void mixVoices(float* destination, int frameCount);
// Rounds (ties to even) and saturates 2 x frameCount floats into 16-bit samples.
void convertBlock(std::int16_t* destination, const float* source, int frameCount);
