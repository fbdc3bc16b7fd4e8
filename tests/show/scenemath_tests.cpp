// The show's device-free arithmetic: schedule, flashes, point field, roughening, grey fallback.
#include "kernel/crtrand.h"
#include "kernel/kernel.h"
#include "show/clocks.h"
#include "show/scenemath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The cases sit on both sides of the changes: 3,117 is still scene 3 and 3,118 already scene 0.
// Scene 0 comes back at order 11, and an order far past the last change, such as 200, stays in
// scene 4.
TEST(sceneSchedule, followsTheMusicPositionAtEveryBoundary) {
    struct position {
        int order, row, scene;
    };
    const position cases[] = {
        {0, 0, 3},  {3, 117, 3},  {3, 118, 0}, {6, 115, 0},  {6, 116, 2},  {8, 127, 2},
        {9, 0, 6},  {10, 127, 6}, {11, 0, 0},  {12, 127, 0}, {13, 0, 5},   {15, 127, 5},
        {16, 0, 1}, {19, 127, 1}, {20, 0, 4},  {25, 0, 4},   {29, 127, 4}, {200, 5, 4},
    };
    for (const position& p : cases)
        EXPECT_EQ(scheduledScene(p.order, p.row), p.scene) << p.order << "," << p.row;
}

TEST(beatFlashes, fadeFromTheirPeakAndStopAtZero) {
    kernel::useVirtualTime();
    beatClock.restart();
    flashClockA.restart();
    EXPECT_FLOAT_EQ(beatFlash(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(beatFlash(1.0f), 1.0f);
    kernel::advanceVirtualTime(200000000); // 0.2 s
    EXPECT_NEAR(beatFlash(0.5f), 0.3f, 1e-6);
    EXPECT_NEAR(beatFlash(1.0f), 0.8f, 1e-6);
    EXPECT_NEAR(flashBand(flashClockA), 0.3f, 1e-6);
    kernel::advanceVirtualTime(300000000); // 0.5 s: the band and the k = 0.5 flash are gone
    EXPECT_EQ(beatFlash(0.5f), 0.0f);
    EXPECT_EQ(flashBand(flashClockA), 0.0f);
    EXPECT_NEAR(beatFlash(1.0f), 0.5f, 1e-6);
}

TEST(pointField, calmFollowsTimeAndScatteredRepeatsEveryFrame) {
    std::vector<float> calm(3 * pointFieldSize);
    calmPoints(2.0f, calm.data());
    EXPECT_FLOAT_EQ(calm[0], static_cast<float>(std::sin(2.0)));
    // Three floats per point, so index 30 starts point 10. Its x runs 0.1 ahead per point and its
    // y 0.01 per point.
    EXPECT_FLOAT_EQ(calm[3 * 10 + 0], static_cast<float>(std::sin(2.0 + 0.1 * 10)));
    EXPECT_FLOAT_EQ(calm[3 * 10 + 1], static_cast<float>(std::sin(2.0 + 0.01 * 10)));
    EXPECT_FLOAT_EQ(calm[3 * 10 + 2], static_cast<float>(std::sin(std::cos(1.0) + 2.0 + 0.1)));

    std::vector<float> first(3 * pointFieldSize), second(3 * pointFieldSize);
    crtRand::srand(12345);
    scatteredPoints(1.5f, first.data());
    const std::uint32_t stateAfter = crtRand::state();
    // An extra draw moves the generator away from where the first call left it, so equal results
    // must come from the reseeding inside scatteredPoints.
    crtRand::rand();
    scatteredPoints(1.5f, second.data());
    EXPECT_EQ(first, second); // reseeded with 0: the same scatter whatever came before
    EXPECT_EQ(crtRand::state(), stateAfter);
    crtRand::srand(0);
    // The first random value goes into y and the second into x, so r1 is checked against first[1]
    // and r2 against first[0]. Swapping the two draws would change the whole scatter.
    const int r1 = crtRand::rand();
    const int r2 = crtRand::rand();
    EXPECT_FLOAT_EQ(first[0], static_cast<float>(std::sin(r2 + 0.0 + 1.5)));
    EXPECT_FLOAT_EQ(first[1], static_cast<float>(std::sin(r1 + 1.5 + 0.0)));
}

TEST(roughening, firstStepAndSeventyFourSteps) {
    std::uint32_t seed = 0x12345678;
    EXPECT_FLOAT_EQ(jitterStep(seed), 0.5246419f);
    EXPECT_EQ(seed, 0x75432777u);
    // jitterStep advances the seed it is given, so these 73 calls continue from the step above and
    // make 74 in all, each result at least 0 and below 1.
    for (int i = 1; i < 74; ++i) {
        const float r = jitterStep(seed);
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 1.0f);
    }
}

// The sum of the three colour bytes is scaled by a third, truncated and copied into all three,
// with alpha set to 0. For 0x80000003 the sum is 3, which gives 1 in each byte.
TEST(greyFallback, averagesTheColourAndDropsAlpha) {
    std::vector<std::uint32_t> pixels = {0xFF102030, 0x00FFFFFF, 0x80000003, 0x12000001};
    greyImage(pixels.data(), static_cast<int>(pixels.size()));
    EXPECT_EQ(pixels[0], 0x00202020u); // (16 + 32 + 48) / 3 = 32
    EXPECT_EQ(pixels[1], 0x00FFFFFFu); // 765 * 0.33333334 = 255.00001, truncated
    EXPECT_EQ(pixels[2], 0x00010101u);
    EXPECT_EQ(pixels[3], 0x00000000u); // 1/3 truncates to 0
}
