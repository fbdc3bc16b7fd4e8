// Filters and combiners: warps, tone operators, convolutions and the combiner modes.
#include <gtest/gtest.h>

#include <cmath>

#include "texgen/texops.h"
#include "texplanes.h"

namespace {

// Both factors are odd, so along a row or a column each of the 256 values occurs once, and a shift
// by 1..255 along one axis changes every sample. Diagonal shifts can cancel: 7 right and 3 up adds
// 21 - 21 = 0.
auto gradient() {
    return planeOf([](int x, int y) { return (x * 3 + y * 7) & 255; });
}
// The result owns its plane. A temporary such as constant(96).get() lives to the end of the full
// expression, which is long enough for the call it is passed to but not for a pointer kept
// afterwards.
auto constant(int v) {
    return planeOf([v](int, int) { return v; });
}

TEST(BilinearSample, WrapsAndInterpolates) {
    auto p = planeOf([](int x, int) { return x == 255 ? 200 : x == 0 ? 100 : 0; });
    EXPECT_DOUBLE_EQ(bilinearSample(*p, -0.5f, 0), 150); // samples 255 and 0 of row 0, equally
    EXPECT_DOUBLE_EQ(bilinearSample(*p, 255.5f, 0), 150);
    EXPECT_DOUBLE_EQ(bilinearSample(*p, 0, 0), 100);
    auto q = planeOf([](int, int y) { return y == 0 ? 40 : y == 1 ? 80 : 0; });
    // A quarter of the way from row 0 to row 1: 40 * 0.75 + 80 * 0.25 = 50. The fractions used
    // here are exact in binary, so the comparison needs no wider tolerance.
    EXPECT_DOUBLE_EQ(bilinearSample(*q, 3, 0.25f), 50);
}

TEST(TexDisplace, MapsAndModes) {
    auto src = gradient(), out = newPlane();
    texDisplace(*out, 0x00, 255, 255, *src, nullptr, nullptr); // no maps
    EXPECT_TRUE(samePlane(*out, *src));
    // Direct mode, strength 255 over a map of 255: offset of exactly 255 = one sample back.
    auto full = constant(255);
    // Both hex digits of the mode are equal in 0x99, 0xAA and 0x88, and their low bits tell the
    // cases apart: 1 is direct, 2 gives no offset, 0 is gradient. The zero y strength cancels the
    // second map, leaving a move in x alone.
    texDisplace(*out, 0x99, 255, 0, *src, full.get(), full.get());
    EXPECT_TRUE(allSamples(*out, [&](int x, int y, int s) { return s == src->at(x - 1, y); }));
    // A map present but in a mode above 1 gives no offset.
    texDisplace(*out, 0xA8 | 0x02, 255, 255, *src, full.get(), full.get());
    EXPECT_TRUE(samePlane(*out, *src));
    // Gradient mode of a constant map is 0.
    texDisplace(*out, 0x88, 255, 255, *src, full.get(), full.get());
    EXPECT_TRUE(samePlane(*out, *src));
    // Gradient mode of a ramp in x: (M[x-1] - M[x+1]) / 2 = -1 -> sample from x - strength/255.
    auto ramp = planeOf([](int x, int) { return x; });
    texDisplace(*out, 0x80, 255, 0, *src, ramp.get(), nullptr);
    // Checked away from the edges because the ramp jumps where it wraps: at x = 0 the gradient is
    // (255 - 1) / 2 = 127, not -1.
    EXPECT_EQ(out->at(100, 20), src->at(99, 20));
}

TEST(TexTwirl, IdentityCasesAndCentreRotation) {
    auto src = gradient(), out = newPlane();
    // Amount 127 is the neutral one, so even a large size turns nothing.
    texTwirl(*out, 128, 128, 200, 127, *src);
    EXPECT_TRUE(samePlane(*out, *src));
    for (unsigned size : {0u, 1u}) {
        texTwirl(*out, 10, 250, size, 255, *src);
        EXPECT_TRUE(samePlane(*out, *src));
    }
    texTwirl(*out, 128, 128, 100, 200, *src);
    // Without this check an operator that merely copied its source would pass the two checks
    // below.
    EXPECT_FALSE(samePlane(*out, *src));
    EXPECT_EQ(out->at(128, 128), src->at(128, 128));           // d = 0: rotation of a zero offset
    EXPECT_EQ(out->at(128 + 60, 128), src->at(128 + 60, 128)); // outside radius 50
}

TEST(TexTileAndScroll, Positions) {
    auto src = gradient(), out = newPlane();
    texScroll(*out, 1, 0, *src);
    EXPECT_TRUE(allSamples(*out, [&](int x, int y, int s) { return s == src->at(x - 1, y); }));
    EXPECT_EQ(out->at(0, 5), src->at(255, 5));
    // Scrolling wraps modulo 256, so 250 to the right equals 6 to the left, hence x + 6 in the
    // expected sample.
    texScroll(*out, 250, 3, *src);
    EXPECT_TRUE(allSamples(*out, [&](int x, int y, int s) { return s == src->at(x + 6, y - 3); }));
    // Each hex digit is a power of two: 1 gives 2 copies across, 2 gives 4 copies down. The
    // reduction picks samples without averaging: out (130, 70) is source (2 * 2, 6 * 4) = (4, 24).
    texTile(*out, 0x12, *src); // 2 x 4 copies of a 128 x 64 reduction
    EXPECT_TRUE(
        allSamples(*out, [&](int x, int y, int s) { return s == src->at((x % 128) * 2, (y % 64) * 4); }));
    texTile(*out, 0x00, *src);
    EXPECT_TRUE(samePlane(*out, *src));
}

// One input value and the value expected from it. The operator runs on a constant plane, so a
// single sample stands for the whole result; the lambdas capture nothing and therefore convert to
// the plain function pointer.
struct toneCase {
    const char* name;
    void (*apply)(channelPlane& out, const channelPlane& a);
    int in, out;
};

// Results are truncated, not rounded. Curve 0 fits 4t(1 - t) with t = in / 255: 128 gives 254.996,
// stored as 254. Curve 1 fits 3t² - 2t³: 64 gives 40.1, so 40. Lighten scales towards black below
// 128 and towards white above it: 201 * 64 / 128 = 100.5 gives 100, and 55 + 200 * 64 / 128 = 155.
// Brightness adds amount - 127 and clamps: 250 + 73 gives 255. Threshold mode 1 sends values
// outside the limits to 0 or 255, while mode 0 holds them at the nearer limit. Multiply-wrap 0x03
// keeps the low 8 bits: 300 & 255 = 44.
const toneCase toneCases[] = {
    {"threshold 1,100,200", [](channelPlane& o, const channelPlane& a) { texThreshold(o, 1, 100, 200, a); },
     50, 0},
    {"threshold 1,100,200", [](channelPlane& o, const channelPlane& a) { texThreshold(o, 1, 100, 200, a); },
     150, 150},
    {"threshold 1,100,200", [](channelPlane& o, const channelPlane& a) { texThreshold(o, 1, 100, 200, a); },
     250, 255},
    {"threshold 0,100,200", [](channelPlane& o, const channelPlane& a) { texThreshold(o, 0, 100, 200, a); },
     50, 100},
    {"threshold 0,100,200", [](channelPlane& o, const channelPlane& a) { texThreshold(o, 0, 100, 200, a); },
     150, 150},
    {"threshold 0,100,200", [](channelPlane& o, const channelPlane& a) { texThreshold(o, 0, 100, 200, a); },
     250, 200},
    {"multiply-wrap 0x82", [](channelPlane& o, const channelPlane& a) { texMultiplyWrap(o, 0x82, a); }, 0,
     255},
    {"multiply-wrap 0x82", [](channelPlane& o, const channelPlane& a) { texMultiplyWrap(o, 0x82, a); }, 100,
     55},
    {"multiply-wrap 0x82", [](channelPlane& o, const channelPlane& a) { texMultiplyWrap(o, 0x82, a); }, 200,
     144},
    {"multiply-wrap 0x03", [](channelPlane& o, const channelPlane& a) { texMultiplyWrap(o, 0x03, a); }, 100,
     44},
    {"invert", [](channelPlane& o, const channelPlane& a) { texInvert(o, a); }, 10, 245},
    {"level 0,69", [](channelPlane& o, const channelPlane& a) { texLevel(o, 0, 69, a); }, 255, 69},
    {"level 0,69", [](channelPlane& o, const channelPlane& a) { texLevel(o, 0, 69, a); }, 0, 0},
    // the float 1/255 lies above 1/255: going down, 255 lands just below high
    {"level 200,100", [](channelPlane& o, const channelPlane& a) { texLevel(o, 200, 100, a); }, 255, 99},
    {"level 200,100", [](channelPlane& o, const channelPlane& a) { texLevel(o, 200, 100, a); }, 0, 200},
    {"curve 0", [](channelPlane& o, const channelPlane& a) { texCurve(o, 0, a); }, 0, 0},
    {"curve 0", [](channelPlane& o, const channelPlane& a) { texCurve(o, 0, a); }, 255, 0},
    {"curve 0", [](channelPlane& o, const channelPlane& a) { texCurve(o, 0, a); }, 128, 254},
    {"curve 1", [](channelPlane& o, const channelPlane& a) { texCurve(o, 1, a); }, 0, 0},
    {"curve 1", [](channelPlane& o, const channelPlane& a) { texCurve(o, 1, a); }, 255,
     254}, // t a hair above 1
    {"curve 1", [](channelPlane& o, const channelPlane& a) { texCurve(o, 1, a); }, 64, 40},
    {"curve 2", [](channelPlane& o, const channelPlane& a) { texCurve(o, 2, a); }, 100, 0}, // writes nothing
    {"brightness 127", [](channelPlane& o, const channelPlane& a) { texBrightness(o, 127, a, nullptr); }, 77,
     77},
    {"brightness 200", [](channelPlane& o, const channelPlane& a) { texBrightness(o, 200, a, nullptr); }, 250,
     255},
    {"brightness 1", [](channelPlane& o, const channelPlane& a) { texBrightness(o, 1, a, nullptr); }, 100, 0},
    {"lighten 128", [](channelPlane& o, const channelPlane& a) { texLighten(o, 128, a, nullptr); }, 90, 90},
    {"lighten 192", [](channelPlane& o, const channelPlane& a) { texLighten(o, 192, a, nullptr); }, 55, 155},
    {"lighten 64", [](channelPlane& o, const channelPlane& a) { texLighten(o, 64, a, nullptr); }, 201, 100},
    {"lighten 255", [](channelPlane& o, const channelPlane& a) { texLighten(o, 255, a, nullptr); }, 0, 253},
    {"contrast 255", [](channelPlane& o, const channelPlane& a) { texContrast(o, 255, a, nullptr); }, 127, 0},
    {"contrast 255", [](channelPlane& o, const channelPlane& a) { texContrast(o, 255, a, nullptr); }, 128,
     255},
    {"contrast 1", [](channelPlane& o, const channelPlane& a) { texContrast(o, 1, a, nullptr); }, 0,
     63}, // lo = -127
    {"contrast 1", [](channelPlane& o, const channelPlane& a) { texContrast(o, 1, a, nullptr); }, 255, 191},
    {"contrast 127", [](channelPlane& o, const channelPlane& a) { texContrast(o, 127, a, nullptr); }, 200,
     200},
};

TEST(TexToneOperators, Values) {
    for (const auto& c : toneCases) {
        // A new output plane per case keeps an operator that writes nothing from showing the
        // previous case's result.
        auto a = constant(c.in), out = newPlane();
        c.apply(*out, *a);
        EXPECT_EQ(out->at(17, 33), c.out) << c.name << " of " << c.in;
    }
}

TEST(TexToneOperators, AmountMapsPerSample) {
    auto a = constant(100), out = newPlane();
    auto map = planeOf([](int x, int) { return x; });
    // A map replaces the amount argument: amount 0 alone would give 100 - 127, clamped to 0
    // everywhere, whereas map value 255 gives 228.
    texBrightness(*out, 0, *a, map.get());
    EXPECT_TRUE(allSamples(*out, [](int x, int, int s) { return s == std::clamp(100 + x - 127, 0, 255); }));
    texLighten(*out, 0, *a, map.get());
    EXPECT_EQ(out->at(128, 0), 100);
    EXPECT_EQ(out->at(0, 0), 0);
}

TEST(TexLevel, HighBelowLowDecreases) {
    auto a = planeOf([](int x, int) { return x; }), out = newPlane();
    texLevel(*out, 0, 69, *a);
    EXPECT_EQ(out->at(255, 0), 69);
    texLevel(*out, 160, 20, *a);
    // Equal neighbours are allowed, since 255 input steps share only 140 output levels.
    for (int x = 1; x < 256; ++x)
        EXPECT_LE(out->at(x, 0), out->at(x - 1, 0));
}

TEST(TexNormalize, SingleAndJoint) {
    auto a = planeOf([](int x, int) { return 50 + x / 2; }), out = newPlane(); // 50 .. 177
    texNormalize(*out, *a);
    EXPECT_EQ(out->at(0, 0), 0);
    EXPECT_EQ(out->at(255, 0), 255);
    // Sample 128 holds 50 + 64 = 114; over the range of 127 that becomes 64 * 255 / 127 = 128.5,
    // truncated to 128.
    EXPECT_EQ(out->at(128, 0), int(64 * (255.0 / 127)));
    // A flat plane has no range to divide by; the result is defined as zero.
    texNormalize(*out, *constant(40));
    EXPECT_TRUE(allSamples(*out, [](int, int, int s) { return s == 0; }));

    // Joint: the range of B, C and D together (here 60..180) applied to A, wrapping outside it.
    auto b = constant(60), c = constant(180), d = constant(100);
    auto ramp = planeOf([](int x, int) { return x; });
    // B and C set the ends of the range and D lies inside it, so the scale is 255 / 120 = 2.125.
    // The ramp runs past both ends to show that values outside wrap instead of clamping.
    texNormalizeJoint(*out, *ramp, *b, *c, *d);
    const double scale = 255.0 / 120;
    EXPECT_TRUE(allSamples(*out, [&](int x, int, int s) { return s == (int((x - 60) * scale) & 255); }));
    EXPECT_EQ(out->at(60, 0), 0);
    EXPECT_EQ(out->at(180, 0), 255);
    EXPECT_EQ(out->at(59, 0), 254);             // -2.1 -> -2 -> low 8 bits
    EXPECT_EQ(out->at(200, 0), 297 & 255);      // 297.5 -> 297 -> 41
    texNormalizeJoint(*out, *ramp, *d, *d, *d); // no range
    EXPECT_TRUE(allSamples(*out, [](int, int, int s) { return s == 0; }));
}

TEST(TexConvolve3, KernelsOfConstantAndRampPlanes) {
    auto flat = constant(90), out = newPlane();
    // The weights of kernel 1 cancel on a flat plane, leaving just the bias of 127.
    texConvolve3(*out, 1, *flat);
    EXPECT_TRUE(allSamples(*out, [](int, int, int s) { return s == 127; }));
    texConvolve3(*out, 3, *flat); // weights sum to -3: 127 - 270, clamped
    EXPECT_TRUE(allSamples(*out, [](int, int, int s) { return s == 0; }));
    texConvolve3(*out, 3, *constant(10));
    EXPECT_TRUE(allSamples(*out, [](int, int, int s) { return s == 97; }));
    // Kernel 5 is a vertical difference: A[y + 1] - A[y - 1] + 127.
    auto rows = planeOf([](int, int y) { return y; });
    texConvolve3(*out, 5, *rows);
    EXPECT_EQ(out->at(9, 100), 127 + 2);
    EXPECT_EQ(out->at(9, 0), 0);   // wraps: 1 - 255 + 127 (an edge clamp would give 128)
    EXPECT_EQ(out->at(9, 255), 0); // 0 - 254 + 127
    texConvolve3(*out, 6, *rows);  // undefined kernels copy
    EXPECT_TRUE(samePlane(*out, *rows));
}

TEST(TexBlurSharpen, PassesMapsAndConstants) {
    auto src = gradient(), a = newPlane(), b = newPlane();
    texBlur(*a, 3, *src, nullptr);
    texBlur(*b, 0, *src, constant(96).get()); // 96 >> 5 = 3
    EXPECT_TRUE(samePlane(*a, *b));
    texBlur(*a, 8, *src, nullptr);
    texBlur(*b, 200, *src, nullptr); // 8 or more filters 8 times
    EXPECT_TRUE(samePlane(*a, *b));
    texBlur(*b, 0, *src, constant(255).get()); // 255 >> 5 = 7 passes, not 8
    EXPECT_FALSE(samePlane(*a, *b));

    // A map varying per sample: pass counts 0 on the left half, 2 on the right.
    auto split = planeOf([](int x, int) { return x < 128 ? 0 : 64; });
    auto rough = planeOf([](int x, int y) { return x ^ y; });
    texBlur(*a, 0, *rough, split.get());
    texBlur(*b, 2, *rough, nullptr);
    EXPECT_EQ(a->at(10, 10), rough->at(10, 10));
    EXPECT_NE(a->at(200, 10), rough->at(200, 10));
    // The 5 x 5 kernel reaches two columns. In the second pass column 130 reads 128 to 132, all
    // filtered once, but 129 would read the unfiltered 127. On the right, 254 would wrap to the
    // unfiltered column 0.
    for (int x = 130; x < 254; ++x)
        EXPECT_EQ(a->at(x, 10), b->at(x, 10)) << x; // only filtered neighbours

    // Flat planes must stay exactly as they are, including at both ends of the range; eight passes
    // would pile up a rounding loss of even one per pass.
    for (int v : {0, 1, 128, 255}) {
        auto flat = constant(v);
        texBlur(*a, 8, *flat, nullptr);
        EXPECT_TRUE(samePlane(*a, *flat)) << v;
        texSharpen(*a, 8, *flat, nullptr);
        EXPECT_TRUE(samePlane(*a, *flat)) << v;
    }
    // One pass of the 5 x 5 blur on a single bright sample spreads its weights / 39.
    auto dot = planeOf([](int x, int y) { return x == 0 && y == 0 ? 195 : 0; });
    texBlur(*a, 1, *dot, nullptr);
    EXPECT_EQ(a->at(0, 0), 195 * 3 / 39);
    EXPECT_EQ(a->at(254, 254), 195 / 39); // wraps
    EXPECT_EQ(a->at(1, 0), 195 * 2 / 39);
    texSharpen(*a, 1, *dot, nullptr);
    EXPECT_EQ(a->at(0, 0), 255); // 195 * 11 / 3 clamped
    EXPECT_EQ(a->at(0, 255), 0); // negative, clamped
}

TEST(TexMotionBlur, LengthAndDirection) {
    auto src = gradient(), out = newPlane();
    // Length 0 has no steps to average and yields zeros, not a copy of the source.
    texMotionBlur(*out, 0, 5, *src, nullptr);
    EXPECT_TRUE(allSamples(*out, [](int, int, int s) { return s == 0; }));
    // Entry 0: a = 3.1415927 (float): sine -8.7e-8 (lost against x = 40 in float), cosine -1.
    auto rows = planeOf([](int, int y) { return y * 2 % 256; });
    texMotionBlur(*out, 1, 0, *rows, constant(0).get());
    EXPECT_EQ(out->at(40, 100), rows->at(40, 99));
    // Length 2 averages two steps without the sample itself.
    texMotionBlur(*out, 2, 0, *rows, constant(0).get());
    // (198 + 196) / 2 = 197; counting the sample's own 200 as well would give 198.
    EXPECT_EQ(out->at(40, 100), (rows->at(40, 99) + rows->at(40, 98)) / 2);
    // Entry 64: a quarter turn on, about (sin, cos) = (1, 0): one step to the right.
    auto cols = planeOf([](int x, int) { return x; });
    texMotionBlur(*out, 1, 64, *cols, nullptr);
    // The planes vary along one axis only, so a small drift across the direction of motion cannot
    // change the result.
    EXPECT_NEAR(out->at(40, 100), 41, 1);
}

// The meaning of extra depends on the mode: it is the weight of A in mode 4 and the key in mode
// 10. The value m counts in mode 6 only.
struct combineCase {
    unsigned mode, extra;
    int a, b, m, result;
};

// Products are divided by 256, not 255, so full weight loses a little: in mode 4 with extra 255,
// 200 * 255 >> 8 = 199. With 64 it is (200 * 64 + 100 * 191) >> 8 = 124. Mode 6 blends the same
// way, but its map weights B: at 128, (200 * 127 + 100 * 128) >> 8 = 149. Mode 3 inverts both,
// multiplies and inverts back: 255 - (55 * 155 >> 8) = 222, and two zeros give 255 - 254 = 1.
// Modes 11 and 255 give zeros.
const combineCase combineCases[] = {
    {0, 0, 200, 100, 0, 255},  {0, 0, 20, 30, 0, 50},      {1, 0, 20, 30, 0, 0},
    {1, 0, 90, 30, 0, 60},     {2, 0, 200, 100, 0, 78},    {3, 0, 200, 100, 0, 222},
    {3, 0, 0, 0, 0, 1},        {4, 64, 200, 100, 0, 124},  {4, 255, 200, 100, 0, 199},
    {5, 0, 20, 30, 0, 10},     {5, 0, 200, 30, 0, 170},    {6, 0, 200, 100, 0, 199},
    {6, 0, 200, 100, 255, 99}, {6, 0, 200, 100, 128, 149}, {7, 0, 20, 30, 0, 0},
    {7, 0, 90, 30, 0, 60},     {8, 0, 20, 30, 0, 30},      {9, 0, 20, 30, 0, 20},
    {10, 0, 0, 30, 0, 0},      {10, 0, 5, 30, 0, 30},      {10, 5, 5, 30, 0, 5},
    {11, 0, 20, 30, 0, 0},     {255, 0, 20, 30, 0, 0},
};

TEST(TexCombine, EveryMode) {
    for (const auto& c : combineCases) {
        auto a = constant(c.a), b = constant(c.b), m = constant(c.m), out = newPlane();
        // The map is passed in mode 6 alone; the other modes get null and must work without one.
        texCombine(*out, c.mode, c.extra, *a, *b, c.mode == 6 ? m.get() : nullptr);
        EXPECT_EQ(out->at(3, 250), c.result) << "mode " << c.mode << " A " << c.a << " B " << c.b;
    }
    // Mode 10 with key 0 keeps the zeros of A and takes B elsewhere.
    auto a = planeOf([](int x, int) { return x % 3 == 0 ? 0 : x; }), b = constant(7), out = newPlane();
    texCombine(*out, 10, 0, *a, *b, nullptr);
    EXPECT_TRUE(allSamples(*out, [](int x, int, int s) { return s == (x % 3 == 0 ? 0 : 7); }));
}

} // namespace
