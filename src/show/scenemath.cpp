/*
 * Supplies the numbers behind the scenes: which scene belongs to a song position, how bright a
 * beat flash is, where the points lie, and small image and random helpers. The flash functions
 * read the clocks that the music restarts, whereas the point functions depend on the time passed
 * in and on fixed seeds, so a given time yields the same picture.
 */
#include "show/scenemath.h"

#include "kernel/crtrand.h"
#include "show/clocks.h"

#include <bit>
#include <cmath>

namespace {
struct scheduleEntry {
    int order;
    int row;
    int scene;
};
// Entries must stay in ascending order, because the last one reached wins. Position (7, 0) has
// passed the first three, so scene 2 is chosen.
constexpr scheduleEntry sceneSchedule[] = {
    {0, 0, 3}, {3, 118, 0}, {6, 116, 2}, {9, 0, 6}, {11, 0, 0}, {13, 0, 5}, {16, 0, 1}, {20, 0, 4},
};
} // namespace

int scheduledScene(int order, int row) {
    int scene = 0;
    for (const scheduleEntry& entry : sceneSchedule)
        if (positionReached(entry.order, entry.row, order, row)) scene = entry.scene;
    return scene;
}

// Falls linearly from k to 0 after a beat: with k = 0.5, 0.2 seconds after the restart give 0.3.
float beatFlash(float k) {
    // The clock is read once for the test and once more for the value.
    if (k - static_cast<float>(beatClock.elapsedSeconds()) > 0)
        return k - static_cast<float>(beatClock.elapsedSeconds());
    return 0;
}

float flashBand(stopwatch& clock) {
    if (0.5f - static_cast<float>(clock.elapsedSeconds()) > 0)
        return 0.5f - static_cast<float>(clock.elapsedSeconds());
    return 0;
}

// Writes three floats per point, so xyz must have room for 3 * pointFieldSize values, each between
// -1 and 1.
void calmPoints(float t, float* xyz) {
    for (int i = 0; i < pointFieldSize; ++i) {
        const double a = 0.1 * i;
        const double b = 0.01 * i;
        xyz[3 * i + 0] = static_cast<float>(std::sin(t + a));
        xyz[3 * i + 1] = static_cast<float>(std::sin(t + b));
        xyz[3 * i + 2] = static_cast<float>(std::sin(std::cos(a) + t + b));
    }
}

void scatteredPoints(float t, float* xyz) {
    crtRand::srand(0); // the same scatter every frame
    for (int i = 0; i < pointFieldSize; ++i) {
        const double a = 0.1 * i;
        const double b = 0.01 * i;
        // r1 is drawn first but shifts y, while r2 shifts x; changing the order of the draws would
        // change the scatter. The third coordinate is the same as in calmPoints.
        const int r1 = crtRand::rand();
        const int r2 = crtRand::rand();
        xyz[3 * i + 0] = static_cast<float>(std::sin(r2 + a + t));
        xyz[3 * i + 1] = static_cast<float>(std::sin(r1 + t + b));
        xyz[3 * i + 2] = static_cast<float>(std::sin(std::cos(a) + t + b));
    }
}

float jitterStep(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    // The low 23 bits become the mantissa of a float from 1 up to just below 2, and subtracting 1
    // gives the range from 0. Bits 0x400000 stand for 1.5 and yield 0.5.
    return std::bit_cast<float>((seed & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
}

void greyImage(std::uint32_t* pixels, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const float sum = static_cast<float>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
        // Channels 10, 20 and 70 add up to 100, which gives 33 and the pixel 0x00212121.
        const std::uint32_t grey = static_cast<std::uint32_t>(sum * 0.33333334f); // truncated toward zero
        pixels[i] = grey * 0x010101u;                                             // alpha 0
    }
}
