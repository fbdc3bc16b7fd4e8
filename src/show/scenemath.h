// The show's arithmetic that needs no device: the scene schedule, the beat flash, the point
// field, the roughening generator and the grey texture fallback.
#pragma once

#include <cstdint>

constexpr int sceneCount = 7;
constexpr int pointFieldSize = 1000;

// The scene chosen by the position schedule: every start reached overwrites the index, so the
// last one reached wins. (0, 0) is always reached.
int scheduledScene(int order, int row);

// A scene's flash: k minus beatClock's elapsed seconds while that is positive, else 0.
float beatFlash(float k);
// A flash band's strength: 0.5 minus the clock's elapsed seconds while positive, else 0.
class stopwatch;
float flashBand(stopwatch& clock);

// The point field of one frame, 1000 points as x, y, z triples.
void calmPoints(float t, float* xyz);
void scatteredPoints(float t, float* xyz); // reseeds crtRand with 0 and draws two values per point

// The morphing blob's roughening generator: one step of the linear congruence, and the value in
// [0, 1) made from the low 23 bits of the new state.
float jitterStep(std::uint32_t& seed);

// The fallback for adapters without vertex shader 2.0: every pixel grey (R + G + B) / 3, alpha 0.
void greyImage(std::uint32_t* pixels, int count);
