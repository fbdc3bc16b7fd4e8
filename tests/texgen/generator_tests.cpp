// Generators: the rules that can really break (draw order, precision, wrap-around, edge values).
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/crtrand.h"
#include "texgen/texops.h"
#include "texplanes.h"

namespace {

TEST(TexPlasma, FirstSquareAndDrawCount) {
    auto p = newPlane();
    crtRand::srand(999); // what ran before must not matter
    texPlasma(*p, 166, 1);
    crtRand::srand(166);
    const int r0 = (crtRand::rand() & 511) - 256; // depth 0: shift 0
    EXPECT_EQ(p->at(0, 0), 127);
    EXPECT_EQ(p->at(128, 0), 127); // top of the first square: (127 + 127) / 2
    EXPECT_EQ(p->at(0, 128), 127);
    EXPECT_EQ(p->at(128, 128), std::clamp(r0 + 127, 0, 255));
    // One draw per square: 1 + 4 + 16 + ... + 4^7 squares.
    crtRand::srand(166);
    for (int i = 0; i < 21845; ++i)
        crtRand::rand();
    const auto expectedState = crtRand::state();
    texPlasma(*p, 166, 1);
    EXPECT_EQ(crtRand::state(), expectedState);
}

TEST(TexPlasma, ShiftCountWrapsAt32) {
    // (depth x roughness) mod 32: roughness r and r + 32 shift alike at every depth.
    for (unsigned roughness : {0u, 1u, 5u}) {
        auto a = newPlane(), b = newPlane(), c = newPlane();
        texPlasma(*a, 7, roughness);
        texPlasma(*b, 7, roughness + 32);
        texPlasma(*c, 7, roughness + 1);
        EXPECT_TRUE(samePlane(*a, *b)) << roughness;
        EXPECT_FALSE(samePlane(*a, *c)) << roughness;
    }
}

TEST(TexSineWaves, AccumulatesInSinglePrecision) {
    const unsigned params[][4] = {{0, 0, 255, 255}, {37, 200, 13, 251}, {255, 1, 99, 7}};
    for (const auto& q : params) {
        auto p = newPlane();
        texSineWaves(*p, q[0], q[1], q[2], q[3]);
        const float ox = q[0] * 0.012271484f, oy = q[1] * 0.012271484f;
        const float dx = q[2] * 0.024542969f, dy = q[3] * 0.024542969f;
        int mismatches = 0, productDiffers = 0;
        float v = 0;
        for (int y = 0; y < 256; ++y, v += dy) {
            float u = 0;
            for (int x = 0; x < 256; ++x, u += dx) {
                const int expected =
                    127 + int(63.5 * std::sin(double(u) + ox)) + int(63.5 * std::sin(double(v) + oy));
                mismatches += p->at(x, y) != expected;
                // the same with exact products instead of float sums: must differ somewhere
                const int product = 127 + int(63.5 * std::sin(double(x) * dx + ox)) +
                                    int(63.5 * std::sin(double(y) * dy + oy));
                productDiffers += p->at(x, y) != product;
                EXPECT_GE(p->at(x, y), 1);
                EXPECT_LE(p->at(x, y), 253);
            }
        }
        EXPECT_EQ(mismatches, 0);
        if (q[2] == 255) {
            EXPECT_GT(productDiffers, 0) << "case does not tell the two apart";
        }
    }
}

TEST(TexRadialGlow, CentreCornersAndSharpness) {
    auto cone = newPlane(), fourth = newPlane();
    texRadialGlow(*cone, 0);
    texRadialGlow(*fourth, 2);
    const double R = static_cast<float>(std::sqrt(32768.0));
    for (auto* p : {cone.get(), fourth.get()}) {
        EXPECT_EQ(p->at(128, 128), 255);
        EXPECT_EQ(p->at(0, 0), 0); // a hair beyond the float radius: t is a tiny negative
    }
    const double t = (R - 128) / R;
    EXPECT_EQ(cone->at(128, 0), int(t * 255)); // 74
    EXPECT_EQ(cone->at(0, 128), int(t * 255));
    EXPECT_EQ(fourth->at(128, 0), int(t * t * t * t * 255)); // 1
    const double t1 = (R - std::sqrt(2.0 * 127 * 127)) / R;
    EXPECT_EQ(cone->at(255, 255), int(t1 * 255));
}

TEST(TexValueNoise, OneByOneGridIsOneValue) {
    for (unsigned grid : {0x00u, 0x99u, 0xF9u}) { // 1 x 1 directly, and counts above 8 meaning 1
        auto p = newPlane();
        texValueNoise(*p, 42, grid);
        crtRand::srand(42);
        const float v = (float(crtRand::rand()) - 16383.5f) / 16383.5f;
        const int expected = int(std::clamp((v + 1.0) * 127, 0.0, 255.0));
        EXPECT_TRUE(allSamples(*p, [&](int, int, int s) { return s == expected; })) << grid;
    }
}

TEST(TexValueNoise, PassesThroughGridValuesAtCellCorners) {
    auto p = newPlane();
    texValueNoise(*p, 5, 0x22); // 4 x 4 grid, cells of 64
    crtRand::srand(5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const float v = (float(crtRand::rand()) - 16383.5f) / 16383.5f;
            EXPECT_EQ(p->at(c * 64, r * 64), int(std::clamp((v + 1.0) * 127, 0.0, 255.0))) << r << "," << c;
        }
}

TEST(TexFractalNoise, OctaveParameterSixIsEmpty) {
    for (unsigned octaves : {6u, 7u, 255u}) {
        auto p = newPlane();
        texFractalNoise(*p, 1, 0x55, octaves);
        EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 127; })) << octaves;
    }
    // One octave at amplitude 0.5 of a 1 x 1 grid: 127 + 63.5 v.
    auto p = newPlane();
    texFractalNoise(*p, 3, 0x00, 5);
    crtRand::srand(3);
    const float v = (float(crtRand::rand()) - 16383.5f) / 16383.5f * 0.5f;
    EXPECT_TRUE(allSamples(*p, [&](int, int, int s) { return s == int((v + 1.0) * 127); }));
}

TEST(TexCells, NoPointsGiveZeroInEveryMode) {
    for (unsigned mode = 0; mode < 6; ++mode) {
        auto p = newPlane();
        texFill(*p, 9);
        texCells(*p, 1, mode, 0);
        EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 0; })) << mode;
    }
}

TEST(TexCells, NormalisedToTheFullRange) {
    auto p = newPlane();
    texCells(*p, 219, 0, 5);
    crtRand::srand(219);
    const int px = crtRand::rand() & 255, py = crtRand::rand() & 255;
    EXPECT_EQ(p->at(px, py), 0); // f1 = 0 at a point
    int maximum = 0;
    allSamples(*p, [&](int, int, int s) { return maximum = std::max(maximum, s), true; });
    EXPECT_EQ(maximum, 255);
}

TEST(TexRandomTiles, LowEqualsHighDrawsNothing) {
    auto p = newPlane();
    crtRand::srand(77);
    texRandomTiles(*p, 5, 0x33, 40, 40);
    EXPECT_EQ(crtRand::state(), 77u);
    EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 40; }));
}

TEST(TexRandomTiles, TilesFromTheDrawsInOrder) {
    auto p = newPlane();
    texRandomTiles(*p, 5, 0x12, 200, 10); // 2 columns, 4 rows; high below low
    crtRand::srand(5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c) {
            const int v = (200 + crtRand::rand() % (10 - 200)) & 255; // remainder 0..189, wrapping
            for (int y : {r * 64, r * 64 + 63})
                for (int x : {c * 128, c * 128 + 127})
                    EXPECT_EQ(p->at(x, y), v) << x << "," << y;
        }
}

TEST(TexXorPattern, MasksAndShifts) {
    auto p = newPlane();
    texXorPattern(*p, 0x00, 0x00);
    EXPECT_TRUE(allSamples(*p, [](int x, int y, int s) { return s == (x ^ y); }));
    texXorPattern(*p, 0x21, 0x10); // mX = 0xFC, mY = 0xFE, sX = 1, sY = 0
    EXPECT_TRUE(
        allSamples(*p, [](int x, int y, int s) { return s == (((y & 0xFE) ^ ((x & 0xFC) << 1)) & 255); }));
    texXorPattern(*p, 0x00, 0x80); // x term shifted by 8: only y remains
    EXPECT_TRUE(allSamples(*p, [](int, int y, int s) { return s == y; }));
}

TEST(TexPattern, CheckerboardBricksAndTiles) {
    auto p = newPlane();
    texPattern(*p, 0, 10, 20, 0x11, 0);
    EXPECT_EQ(p->at(200, 10), 10);  // upper right
    EXPECT_EQ(p->at(10, 200), 10);  // lower left
    EXPECT_EQ(p->at(10, 10), 20);   // upper left
    EXPECT_EQ(p->at(200, 200), 20); // lower right
    texPattern(*p, 0, 10, 20, 0x33, 0);
    EXPECT_TRUE(
        allSamples(*p, [](int x, int y, int s) { return s == (((x / 32) ^ (y / 32)) & 1 ? 10 : 20); }));
    texPattern(*p, 0, 10, 20, 0x9F, 0); // counts above 8: both axes contribute 0
    EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 20; }));

    // Bricks 0x11: two bricks of 128 x 128 per row; row 0 shifted right by half a brick.
    texPattern(*p, 1, 0, 200, 0x11, 0);
    EXPECT_TRUE(allSamples(*p, [](int x, int y, int s) {
        const bool mortar = y % 128 == 0 || (y < 128 ? (x - 64) % 128 == 0 : x % 128 == 0);
        return s == (mortar ? 0 : 200);
    }));

    // Tiles 0x33 (64 x 64) with a corner square of border 10: b inside 1..9, a elsewhere.
    texPattern(*p, 2, 50, 150, 0x33, 10);
    EXPECT_TRUE(allSamples(*p, [](int x, int y, int s) {
        const int i = x % 64, j = y % 64;
        return s == (i > 0 && i < 10 && j > 0 && j < 10 ? 150 : 50);
    }));

    // Counts that do not divide 256 and kinds above 2 leave samples as they were (new planes: 0).
    auto q = newPlane();
    texPattern(*q, 2, 50, 150, 0x22, 200); // 3 x 3 tiles of 85: column and row 255 unwritten
    EXPECT_EQ(q->at(255, 10), 0);
    EXPECT_EQ(q->at(10, 255), 0);
    EXPECT_EQ(q->at(170, 10), 50);  // left edge of the third tile
    EXPECT_EQ(q->at(254, 10), 150); // m = min(200, 85, 85)
    texPattern(*q, 3, 50, 150, 0x22, 200);
    EXPECT_EQ(q->at(254, 10), 150);
}

TEST(TexBlobsAndStars, SpotsAndModes) {
    crtRand::srand(11);
    const int cx = crtRand::rand() & 255, cy = crtRand::rand() & 255;
    auto p = newPlane();
    texBlobs(*p, 11, 2, 1, 16); // r = 8
    EXPECT_EQ(p->at(cx, cy), 255);
    EXPECT_EQ(p->at(cx - 8, cy), 0); // at distance r: t = 0
    EXPECT_EQ(p->at(cx + 4, cy), int(0.5 * 0.5 * 255));
    EXPECT_EQ(p->at(cx + 8, cy), 0); // outside -r .. r - 1
    // Two large overlapping blobs: mode 0 adds (clamped), mode 1 takes the difference, others replace.
    crtRand::srand(11);
    crtRand::rand();
    crtRand::rand();
    const int cx2 = crtRand::rand() & 255, cy2 = crtRand::rand() & 255;
    auto blob = [](int x, int y, int bx, int by, int& v) { // r = 127
        const int ox = ((x - bx + 128) & 255) - 128, oy = ((y - by + 128) & 255) - 128;
        if (ox < -127 || ox > 126 || oy < -127 || oy > 126) return false;
        const double R = 127, t = 1 - std::min(std::sqrt(double(ox * ox + oy * oy)), R) / R;
        v = int(t * t * 255);
        return true;
    };
    for (unsigned mode : {0u, 1u, 2u}) {
        texBlobs(*p, 11, mode, 2, 255);
        EXPECT_TRUE(allSamples(*p, [&](int x, int y, int s) {
            int v1 = 0, v2 = 0;
            blob(x, y, cx, cy, v1);
            if (!blob(x, y, cx2, cy2, v2)) return s == v1;
            const int expected = mode == 0 ? std::min(v1 + v2, 255) : mode == 1 ? std::abs(v2 - v1) : v2;
            return s == expected;
        })) << mode;
    }
    // Size below 2 draws nothing, on a cleared plane.
    texFill(*p, 3);
    texBlobs(*p, 11, 0, 5, 1);
    EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 0; }));

    texStars(*p, 11, 1, 16);
    EXPECT_EQ(p->at(cx, cy), 16 * 16 / 8); // peak size^2 / 8
    EXPECT_EQ(p->at(cx + 1, cy), int(128.0 / 2 * 16 / 64));
    EXPECT_EQ(p->at(cx + 8, cy), 0);
    texStars(*p, 11, 1, 255); // a peak of 8128 clamps
    EXPECT_EQ(p->at(cx, cy), 255);
}

TEST(TexFill, FillsAndGrey) {
    auto p = newPlane();
    texFill(*p, 77);
    EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 77; }));
    for (unsigned ignored : {0u, 255u}) {
        texFillGrey(*p, ignored);
        EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 128; }));
    }
    texClear(*p);
    EXPECT_TRUE(allSamples(*p, [](int, int, int s) { return s == 0; }));
}

TEST(TexGenerators, SeededResultsIgnoreWhatRanBefore) {
    auto a = newPlane(), b = newPlane();
    texCells(*a, 3, 2, 10);
    crtRand::srand(12345);
    crtRand::rand();
    texCells(*b, 3, 2, 10);
    EXPECT_TRUE(samePlane(*a, *b));
    texFractalNoise(*a, 9, 0x34, 2);
    crtRand::rand();
    texFractalNoise(*b, 9, 0x34, 2);
    EXPECT_TRUE(samePlane(*a, *b));
}

} // namespace
