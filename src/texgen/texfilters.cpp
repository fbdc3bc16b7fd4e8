// Filters and combiners: operators that make a plane from input planes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "texgen/texops.h"

namespace {

constexpr float pi4 = 3.1415f;             // single-precision constant of these operators
constexpr float twirlUnit = 0.0785375f;    // 3.1415 / 40, radians per strength step
constexpr float oneOver255 = 0.003921569f; // 1/255 as a float (a hair above the real value)

std::uint8_t clampByte(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}
// Truncate toward zero, then clamp; NaN cannot occur in the callers.
std::uint8_t truncClamp(double v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// f receives the sample widened to its own parameter type, so the callers can calculate in int or
// unsigned without wrapping at 8 bits. Each sample is read before its own slot is written, so out
// may be the same plane as a.
template <class F> void perSample(channelPlane& out, const channelPlane& a, F f) {
    for (int i = 0; i < channelPlane::count; ++i)
        out.samples[i] = f(a.samples[i]);
}

// Per-sample amount: the map sample when the parameter is 0, else the parameter.
unsigned amountAt(unsigned amount, const channelPlane* map, int i) {
    // A parameter of 0 without a map stays 0.
    return amount == 0 && map ? map->samples[i] : amount;
}

// [SECTION] repeated 5 x 5 / 3 x 3 filter of opcodes 24 and 25
// A plane with its wrapped border, so the kernel loops need no modulo. 16-bit lanes: the
// largest sums (255 x 39 for the blur, 255 x 11 and -255 x 8 for the sharpen) fit.
struct paddedPlane {
    // Two samples of border are the reach of the 5 x 5 kernel, which makes a row 260 values long.
    static constexpr int pad = 2, stride = 256 + 2 * pad;
    std::int16_t v[stride * stride];
    void load(const channelPlane& p) {
        // The border repeats the opposite edge: column -1 reads 255 and column 257 reads 1.
        // Vertically, row() receives y from -2 to 257 and has to wrap it.
        for (int y = -pad; y < 256 + pad; ++y) {
            const std::uint8_t* row = p.row(y);
            std::int16_t* dst = v + (y + pad) * stride;
            for (int x = -pad; x < 256 + pad; ++x)
                dst[x + pad] = row[x & 255];
        }
    }
    const std::int16_t* at(int x, int y) const { return v + (y + pad) * stride + x + pad; }
};

template <int N, int Divisor> struct filterKernel {
    static constexpr int size = N, divisor = Divisor;
    int w[N][N];
};
// The weights add up to the divisor, 39 here and 11 - 8 = 3 for the sharpen kernel, so a flat area
// keeps its value.
constexpr filterKernel<5, 39> blurKernel{
    {{1, 1, 2, 1, 1}, {1, 2, 2, 2, 1}, {2, 2, 3, 2, 2}, {1, 2, 2, 2, 1}, {1, 1, 2, 1, 1}}};
constexpr filterKernel<3, 3> sharpenKernel{{{0, -2, 0}, {-2, 11, -2}, {0, -2, 0}}};

// One filtered row: kernel taps outermost so the compiler vectorises across x; the divisor is a
// constant, so the truncating division becomes a multiply.
template <class K> void filterRow(const K& k, const paddedPlane& src, int y, std::int16_t* result) {
    constexpr int n = K::size, h = n / 2;
    std::int16_t sum[256] = {};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const auto w = static_cast<std::int16_t>(k.w[j][i]);
            if (w == 0) continue;
            const std::int16_t* s = src.at(i - h, y - h + j);
            for (int x = 0; x < 256; ++x)
                sum[x] = static_cast<std::int16_t>(sum[x] + w * s[x]);
        }
    for (int x = 0; x < 256; ++x) {
        // The sharpen kernel needs the clamp: a single 255 on black gives 2805 / 3 = 935 and
        // becomes 255, while its four neighbours get -510 / 3 = -170 and become 0.
        const int v = sum[x] / K::divisor;
        result[x] = static_cast<std::int16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

template <class K>
void repeatedFilter(channelPlane& out, const K& k, unsigned passes, const channelPlane& a,
                    const channelPlane* amountMap) {
    // Pass p filters the samples whose pass count exceeds p and copies the others. The plain
    // filter always makes 8 passes; the passes after the largest count only copy, so they are skipped.
    const bool perSampleCounts = passes == 0 && amountMap;
    int maxCount = static_cast<int>(std::min(passes, 8u));
    if (perSampleCounts) {
        // The top three bits of a map sample are its pass count, 0 to 7: a sample of 100 gets 3
        // passes. Only the plain parameter can reach 8.
        maxCount = 0;
        for (int i = 0; i < channelPlane::count; ++i)
            maxCount = std::max(maxCount, amountMap->samples[i] >> 5);
    }
    // From here out holds the result of the latest pass; with no passes it is a plain copy of the
    // input.
    std::memcpy(out.samples, a.samples, sizeof out.samples);
    auto padded = std::make_unique<paddedPlane>();
    std::int16_t filtered[256];
    for (int p = 0; p < maxCount; ++p) {
        // Each pass reads this copy, because out is overwritten row by row and the rows below
        // still need the old values.
        padded->load(out);
        for (int y = 0; y < 256; ++y) {
            filterRow(k, *padded, y, filtered);
            std::uint8_t* row = out.row(y);
            if (!perSampleCounts) {
                for (int x = 0; x < 256; ++x)
                    row[x] = static_cast<std::uint8_t>(filtered[x]);
                continue;
            }
            const std::uint8_t* counts = amountMap->row(y);
            for (int x = 0; x < 256; ++x) // copied samples keep the previous pass
                row[x] = p < (counts[x] >> 5) ? static_cast<std::uint8_t>(filtered[x]) : row[x];
        }
    }
}

// Direction table of the motion blur: (sin a_i, cos a_i) with a_i = 3.1415927 - s_i and s_i
// accumulated in float steps of 0.024543429 (about 2 pi / 256).
struct motionDirections {
    float sine[256], cosine[256];
    // Entry 0 points towards smaller y, (0, -1), and entry 64 towards larger x, (1, 0), up to
    // rounding.
    motionDirections() {
        float s = 0;
        for (int i = 0; i < 256; ++i, s += 0.024543429f) {
            const float angle = 3.1415927f - s;
            sine[i] = static_cast<float>(std::sin(double(angle)));
            cosine[i] = static_cast<float>(std::cos(double(angle)));
        }
    }
};

} // namespace

// Uses floor instead of truncation so that the weights stay in [0, 1) for negative positions: x =
// -0.25 lies between columns -1 and 0 with fx = 0.75. The plane's at() has to wrap coordinates
// outside 0 to 255.
double bilinearSample(const channelPlane& plane, float x, float y) {
    const double fxi = std::floor(x), fyi = std::floor(y);
    const double fx = x - fxi, fy = y - fyi;
    const int xi = static_cast<int>(fxi), yi = static_cast<int>(fyi);
    const double p00 = plane.at(xi, yi), p10 = plane.at(xi + 1, yi);
    const double p01 = plane.at(xi, yi + 1), p11 = plane.at(xi + 1, yi + 1);
    return (fx * p10 + (1 - fx) * p00) * (1 - fy) + fy * (fx * p11 + (1 - fx) * p01);
}

// Each output sample is fetched from a displaced position in the source. Strength 255 means a
// factor of 1; with strength 158 a mode 1 map sample of 100 moves the position by about 62 pixels.
// out must be a different plane from the source and the maps, since their neighbouring samples are
// still read after earlier ones are written.
void texDisplace(channelPlane& out, unsigned modes, unsigned xStrength, unsigned yStrength,
                 const channelPlane& source, const channelPlane* xMap, const channelPlane* yMap) {
    const unsigned modeX = (modes >> 4) & 7, modeY = modes & 7;
    const float sx = static_cast<float>(xStrength) / 255.0f, sy = static_cast<float>(yStrength) / 255.0f;
    // Offset from a map: mode 0 its gradient (integer, halved toward zero), mode 1 its sample.
    auto offset = [](const channelPlane* map, unsigned mode, int x, int y) -> int {
        if (!map || mode > 1) return 0;
        if (mode == 1) return map->at(x, y);
        // The differences along both axes are added, so one map used for x and y in mode 0 with
        // equal strengths shifts along the diagonal. The result stays within -255 to 255.
        return ((map->at(x, y - 1) - map->at(x, y + 1)) + (map->at(x - 1, y) - map->at(x + 1, y))) / 2;
    };
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int ox = offset(xMap, modeX, x, y), oy = offset(yMap, modeY, x, y);
            const auto px = static_cast<float>(x + double(sx) * ox),
                       py = static_cast<float>(y + double(sy) * oy);
            out.at(x, y) = truncClamp(bilinearSample(source, px, py));
        }
    }
}

// Rotates the source around (cx, cy), most at the centre and fading to nothing at the radius, so
// the disc joins its surroundings without a seam. Strength 127 leaves it unturned; 147 gives 20 *
// 0.0785375, about a quarter turn, at the centre.
void texTwirl(channelPlane& out, unsigned cx, unsigned cy, unsigned size, unsigned strength,
              const channelPlane& source) {
    const float radius = static_cast<float>(size >> 1);
    if (radius == 0) { // every sample lies at or beyond radius 0
        std::memcpy(out.samples, source.samples, sizeof out.samples);
        return;
    }
    // Strength is made signed first, because values below 127 turn the other way and would wrap as
    // unsigned.
    const double k = (static_cast<int>(strength) - 127) * double(twirlUnit) / radius;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            float dx = static_cast<float>(x - static_cast<int>(cx)),
                  dy = static_cast<float>(y - static_cast<int>(cy));
            // Takes the shorter way around the wrapped plane: with cx = 10 and x = 250 the
            // distance 240 becomes -16, so a twirl near an edge continues on the opposite side.
            if (dx > 128)
                dx -= 256;
            else if (dx < -128)
                dx += 256;
            if (dy > 128)
                dy -= 256;
            else if (dy < -128)
                dy += 256;
            const double d = std::sqrt(double(dx) * dx + double(dy) * dy);
            if (d >= radius) {
                out.at(x, y) = source.at(x, y);
                continue;
            }
            const double t = (radius - d) * k, c = std::cos(t), s = std::sin(t);
            const auto px = static_cast<float>(cx + c * dx + s * dy),
                       py = static_cast<float>(cy + c * dy - s * dx);
            out.at(x, y) = truncClamp(bilinearSample(source, px, py));
        }
    }
}

// Each half of counts is a power of two: 0x21 gives 4 columns and 2 rows, so tiles are 64 x 128
// samples. The source is shrunk by skipping samples: x = 70 reads column 6 * 4 = 24. The limit of
// 8 keeps the tile size at 1 or more, so the remainders below never divide by 0.
void texTile(channelPlane& out, unsigned counts, const channelPlane& source) {
    const int nx = 1 << std::min(counts >> 4, 8u), ny = 1 << std::min(counts & 15, 8u);
    const int w = 256 / nx, h = 256 / ny;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            out.at(x, y) = source.at((x % w) * nx, (y % h) * ny);
}

// Moves the picture towards larger x and y; with dx = 10, column 5 reads column -5, which wraps to
// 251.
void texScroll(channelPlane& out, unsigned dx, unsigned dy, const channelPlane& source) {
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            out.at(x, y) = source.at(x - static_cast<int>(dx), y - static_cast<int>(dy));
}

// A nonzero mode pushes samples outside the range to 0 or 255; mode 0 limits them to low and high.
// The order of the tests matters when low is above high: mode 0 then gives high everywhere, and
// the other modes turn into a single threshold at low.
void texThreshold(channelPlane& out, unsigned mode, unsigned low, unsigned high, const channelPlane& a) {
    perSample(out, a, [&](unsigned v) {
        if (mode != 0) {
            if (v < low) v = 0;
            if (v > high) v = 255;
        } else {
            if (v < low) v = low;
            if (v > high) v = high;
        }
        return static_cast<std::uint8_t>(v);
    });
}

// The low 7 bits are the factor, and bit 7 selects a triangle wave in place of the sawtooth.
void texMultiplyWrap(channelPlane& out, unsigned factor, const channelPlane& a) {
    const unsigned m = factor & 127;
    const bool triangle = (factor & 128) != 0;
    perSample(out, a, [&](unsigned s) {
        const unsigned v = s * m;
        unsigned c = v & 255;
        // Mirroring each even period of 256 removes the jump at the wrap: products 0 to 255 fall
        // from 255 to 0, and 256 to 511 rise again. A product of 200 gives 55, and 400 gives 144.
        if (triangle && !(v & 256)) c = 255 - c;
        return static_cast<std::uint8_t>(c);
    });
}

void texCombine(channelPlane& out, unsigned mode, unsigned extra, const channelPlane& a,
                const channelPlane& b, const channelPlane* mask) {
    if (mode > texCombineKey || (mode == texCombineMask && !mask)) return; // nothing written
    const int f = static_cast<int>(extra & 255);
    for (int i = 0; i < channelPlane::count; ++i) {
        const int va = a.samples[i], vb = b.samples[i];
        int r = 0;
        switch (mode) {
        case texCombineAdd:
            r = std::min(va + vb, 255);
            break;
        case texCombineSubtract:
        case texCombineSubtract2:
            r = std::max(va - vb, 0);
            break;
        case texCombineMultiply:
            // The shift divides by 256, not 255, so two samples of 255 multiply to 254.
            r = (va * vb) >> 8;
            break;
        case texCombineScreen:
            r = 255 - (((255 - va) * (255 - vb)) >> 8);
            break;
        case texCombineBlend:
            r = ((va * f) >> 8) + ((vb * (255 - f)) >> 8);
            break;
        case texCombineDifference:
            r = std::abs(va - vb);
            break;
        case texCombineMask: {
            // The mask is the weight of b, so larger mask samples show more of b and less of a.
            const int m = mask->samples[i];
            r = (((255 - m) * va) >> 8) + ((vb * m) >> 8);
            break;
        }
        case texCombineMax:
            r = std::max(va, vb);
            break;
        case texCombineMin:
            r = std::min(va, vb);
            break;
        case texCombineKey:
            r = va == f ? va : vb;
            break;
        }
        out.samples[i] = static_cast<std::uint8_t>(r);
    }
}

void texInvert(channelPlane& out, const channelPlane& a) {
    perSample(out, a, [](unsigned v) { return static_cast<std::uint8_t>(255 - v); });
}

// Mode 0 is a sine arch, dark at both ends with a peak of 254 at 127 and 128; mode 1 is a smooth
// step that takes 64 to 40. The table limits the curve to 256 evaluations for the whole plane.
void texCurve(channelPlane& out, unsigned mode, const channelPlane& a) {
    if (mode > 1) return; // undefined curves write nothing
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
        const double t = v * double(oneOver255);
        const double r = mode == 0 ? std::sin(t * double(pi4)) * 255 : t * t * (3 - 2 * t) * 255;
        table[v] = truncClamp(r);
    }
    perSample(out, a, [&](unsigned v) { return table[v]; });
}

void texConvolve3(channelPlane& out, unsigned kernel, const channelPlane& a) {
    static constexpr int kernels[6][3][3] = {
        {{-1, 0, -1}, {0, 4, 0}, {-1, 0, -1}},     {{0, -1, 0}, {-1, 4, -1}, {0, -1, 0}},
        {{-1, -1, -1}, {-1, 8, -1}, {-1, -1, -1}}, {{1, -2, 1}, {-2, 4, -2}, {-2, 1, -2}},
        {{0, 0, 0}, {-1, 2, -1}, {0, 0, 0}},       {{0, -1, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    if (kernel > 5) { // undefined kernels: the input unchanged
        std::memcpy(out.samples, a.samples, sizeof out.samples);
        return;
    }
    const auto& k = kernels[kernel];
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Starting at 127 puts the zero of a signed result at mid-grey. With kernel 5, a
            // sample of 20 above and 50 below gives 127 + 30 = 157.
            int sum = 127;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    sum += k[j][i] * a.at(x + i - 1, y + j - 1);
            out.at(x, y) = clampByte(sum);
        }
    }
}

// More than 8 passes count as 8. With passes at 0 the amount plane, if given, sets a count for
// each sample; without it the input is copied.
void texBlur(channelPlane& out, unsigned passes, const channelPlane& a, const channelPlane* amount) {
    repeatedFilter(out, blurKernel, passes, a, amount);
}

void texSharpen(channelPlane& out, unsigned passes, const channelPlane& a, const channelPlane* amount) {
    repeatedFilter(out, sharpenKernel, passes, a, amount);
}

// 128 leaves a sample as it is, 0 makes it black, and values above 128 move it towards white: at
// 192 a sample of 100 goes halfway and becomes 177, at 64 it becomes 50.
void texLighten(channelPlane& out, unsigned amount, const channelPlane& a, const channelPlane* amountMap) {
    for (int i = 0; i < channelPlane::count; ++i) {
        const int k = static_cast<int>(amountAt(amount, amountMap, i));
        const double v = a.samples[i];
        double r;
        if (k > 128)
            r = (k - 128) / 128.0 * (255 - v) + v; // towards white
        else if (k == 128)
            r = v;
        else
            r = v - v * (1 - k / 128.0); // towards black
        out.samples[i] = truncClamp(r);
    }
}

void texMotionBlur(channelPlane& out, unsigned length, unsigned angle, const channelPlane& a,
                   const channelPlane* angleMap) {
    // Also keeps the average below from dividing by 0.
    if (length == 0) return texClear(out);
    static const motionDirections directions;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const unsigned e = angle == 0 && angleMap ? angleMap->at(x, y) : angle & 255;
            const float stepX = directions.sine[e], stepY = directions.cosine[e];
            float px = static_cast<float>(x), py = static_cast<float>(y), sum = 0;
            // The first step is taken before sampling, so the average covers the positions 1 to
            // length along the direction and leaves out the start. The sum is rounded to single
            // precision at each step, which can decide the truncated result.
            for (unsigned n = 0; n < length; ++n) {
                px += stepX;
                py += stepY;
                sum = static_cast<float>(sum + bilinearSample(a, px, py));
            }
            out.at(x, y) = truncClamp(double(sum) / length);
        }
    }
}

// 127 is neutral, so the shift ranges from -127 to 128 before the clamp.
void texBrightness(channelPlane& out, unsigned amount, const channelPlane& a, const channelPlane* amountMap) {
    for (int i = 0; i < channelPlane::count; ++i)
        out.samples[i] = clampByte(a.samples[i] + static_cast<int>(amountAt(amount, amountMap, i)) - 127);
}

void texContrast(channelPlane& out, unsigned amount, const channelPlane& a, const channelPlane* amountMap) {
    for (int i = 0; i < channelPlane::count; ++i) {
        const auto k = static_cast<float>(amountAt(amount, amountMap, i));
        // Maps 0 to 255 onto -100 to 100 percent; 127 and 128 both truncate to 0 and leave the
        // plane unchanged.
        const int c = static_cast<int>(-100.0f + k / 255.0f * 200.0f);
        // lo is the input level that becomes 0, and 255 - lo the one that becomes 255. At 255 lo
        // is 127, so the divisor shrinks to 1 and the result is pure black and white. At 0 lo is
        // -127 and the output is squeezed into 63 to 191.
        const int lo = c * 127 / 100;
        out.samples[i] = truncClamp(double(a.samples[i] - lo) / ((255 - lo) - lo) * 255);
    }
}

void texLevel(channelPlane& out, unsigned low, unsigned high, const channelPlane& a) {
    // The constant lies a hair above 1/255, so with low below high an input of 255 reaches high
    // instead of being truncated to one less. With low above high the scale is negative and the
    // plane is inverted.
    const double scale = (static_cast<int>(high) - static_cast<int>(low)) * double(oneOver255);
    std::uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = truncClamp(v * scale + low);
    perSample(out, a, [&](unsigned v) { return table[v]; });
}

void texNormalize(channelPlane& out, const channelPlane& a) {
    const auto [lo, hi] = std::minmax_element(a.samples, a.samples + channelPlane::count);
    // A flat plane has no range to stretch, and the scale below would divide by 0.
    if (*lo == *hi) return texClear(out);
    const double scale = 255.0 / (*hi - *lo);
    // Copied out of the plane because lo points into a, whose samples would change during the loop
    // if out is the same plane.
    const int minimum = *lo;
    perSample(out, a,
              [&](int v) { return static_cast<std::uint8_t>(static_cast<int>((v - minimum) * scale)); });
}

// Only a is stretched, by the range common to b, c and d. Calling it for several channels with the
// same three planes keeps the proportions between those channels, which separate texNormalize
// calls would lose.
void texNormalizeJoint(channelPlane& out, const channelPlane& a, const channelPlane& b, const channelPlane& c,
                       const channelPlane& d) {
    int minimum = 255, maximum = 0;
    for (const channelPlane* p : {&b, &c, &d}) {
        const auto [lo, hi] = std::minmax_element(p->samples, p->samples + channelPlane::count);
        minimum = std::min<int>(minimum, *lo);
        maximum = std::max<int>(maximum, *hi);
    }
    if (minimum == maximum) return texClear(out); // no range to stretch
    const double scale = 255.0 / (maximum - minimum);
    // Stored as the low 8 bits: A outside the range of B, C and D wraps around.
    perSample(out, a, [&](int v) {
        // With a range of 50 to 150 the scale is 2.55: a sample of 200 gives 382 and is stored as
        // 126, and 40 gives -25 and is stored as 231.
        return static_cast<std::uint8_t>(static_cast<int>((v - minimum) * scale) & 255);
    });
}
