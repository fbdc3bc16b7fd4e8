// Generators: operators that fill a plane from their parameter bytes alone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/crtrand.h"
#include "texgen/texops.h"

namespace {

// Saturates instead of wrapping: 300 becomes 255 and -5 becomes 0. A bare cast to a byte would
// keep only the low eight bits and turn 300 into 44.
std::uint8_t clampByte(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// [SECTION] plasma
// Midpoint displacement on the torus; one random number per square, squares in the order of
// the recursion (upper-left, upper-right, lower-left, then the lower-right by iteration).
void plasmaSubdivide(channelPlane& p, int x, int y, int size, int depth, unsigned roughness) {
    // From 256 down to 2 the depth runs 0 to 7, so a whole plane draws 21845 numbers. A square of
    // size 1 has no midpoint left to set.
    while (size >= 2) {
        const int h = size / 2;
        // The corners must hold their final values before a square is entered. In the first square
        // x + size is 256, which wraps to 0, so all four corners are the one sample at (0, 0).
        const int a = p.at(x, y), b = p.at(x + size, y), c = p.at(x, y + size), d = p.at(x + size, y + size);
        const int top = (a + b) / 2, left = (a + c) / 2, right = (b + d) / 2, bottom = (c + d) / 2;
        // The shift count wraps at 32, so deep levels with a high roughness get large again.
        const int r = ((crtRand::rand() & 511) - 256) >> ((static_cast<unsigned>(depth) * roughness) % 32);
        // With roughness 1, depth 3 shifts by 3 and r lies in -32..31; with roughness 0 each level
        // keeps the full -256..255. The clamp is needed because the sum can leave the byte range.
        const int centre = std::clamp(r + (top + left + right + bottom) / 4, 0, 255);
        // Two squares that share an edge average the same two corners, so the second write of an
        // edge midpoint repeats the first. Only the centre takes a random offset.
        p.at(x + h, y) = static_cast<std::uint8_t>(top);
        p.at(x, y + h) = static_cast<std::uint8_t>(left);
        p.at(x + size, y + h) = static_cast<std::uint8_t>(right);
        p.at(x + h, y + size) = static_cast<std::uint8_t>(bottom);
        p.at(x + h, y + h) = static_cast<std::uint8_t>(centre);
        plasmaSubdivide(p, x, y, h, depth + 1, roughness);
        plasmaSubdivide(p, x + h, y, h, depth + 1, roughness);
        plasmaSubdivide(p, x, y + h, h, depth + 1, roughness);
        // The lower-right square must come last: the three calls above still need the old x, y and
        // depth, and another order would hand the random numbers to other squares.
        x += h;
        y += h;
        size = h;
        ++depth;
    }
}

// [SECTION] value noise
// Grid values in -1..1, float: (rand() - 16383.5) / 16383.5, times the octave's amplitude.
void drawNoiseGrid(std::vector<float>& grid, int gx, int gy, float amplitude) {
    // The loop below overwrites every element, so one vector can serve several octaves of
    // different sizes without old values showing through.
    grid.resize(static_cast<std::size_t>(gx) * gy);
    for (float& v : grid)
        v = (static_cast<float>(crtRand::rand()) - 16383.5f) / 16383.5f * amplitude;
}

// Adds the bicubic upsampling of a gx x gy grid (wrapping) to the float accumulation plane.
// The horizontal pass depends only on the grid row and x, so it is done once per grid row.
// Grid sides are powers of two, so wrapping is a mask.
void addBicubicUpsampling(float* accumulation, const std::vector<float>& grid, int gx, int gy,
                          std::vector<double>& rows) {
    // Sides must be powers of two from 1 to 256: a larger one would make a cell 0 samples wide and
    // divide by zero below. For gx = 8 a cell is 32 samples wide and mx is 7.
    const int cellW = 256 / gx, cellH = 256 / gy, mx = gx - 1, my = gy - 1;
    rows.resize(static_cast<std::size_t>(gy) * 256);
    float fractions[256];
    for (int i = 0; i < 256; ++i)
        fractions[i] = static_cast<float>(i % cellW) / static_cast<float>(cellW);
    for (int gr = 0; gr < gy; ++gr) {
        const float* g = grid.data() + static_cast<std::size_t>(gr) * gx;
        double* out = &rows[static_cast<std::size_t>(gr) * 256];
        for (int x = 0; x < 256; ++x) {
            // For cells 32 wide, x = 40 gives c = 1 and fraction 0.25. In cell 0 the left
            // neighbour is (0 - 1) & mx, the last column, which makes the noise join at the edges.
            const int c = x / cellW;
            out[x] = bicubicValue(fractions[x], g[(c - 1) & mx], g[c], g[(c + 1) & mx], g[(c + 2) & mx]);
        }
    }
    // The vertical pass blends four finished rows for each y, so all rows must be filled first.
    // With gy = 1 the four pointers are the same row and the result does not vary with y.
    for (int y = 0; y < 256; ++y) {
        const int r = y / cellH;
        const float fy = static_cast<float>(y % cellH) / static_cast<float>(cellH);
        const double* r0 = &rows[static_cast<std::size_t>((r - 1) & my) * 256];
        const double* r1 = &rows[static_cast<std::size_t>(r) * 256];
        const double* r2 = &rows[static_cast<std::size_t>((r + 1) & my) * 256];
        const double* r3 = &rows[static_cast<std::size_t>((r + 2) & my) * 256];
        float* acc = accumulation + y * 256;
        for (int x = 0; x < 256; ++x)
            acc[x] = static_cast<float>(acc[x] + bicubicValue(fy, r0[x], r1[x], r2[x], r3[x]));
    }
}

// Maps -1..1 to 0..254 with 0 at 127, truncating. The clamp catches bicubic overshoot, which can
// leave -1..1 even though the grid values cannot.
void noiseToBytes(channelPlane& out, const float* accumulation) {
    for (int i = 0; i < channelPlane::count; ++i) {
        const double v = std::clamp((accumulation[i] + 1.0) * 127.0, 0.0, 255.0);
        out.samples[i] = static_cast<std::uint8_t>(v);
    }
}

// Exponents above 8 are capped to a side of 256, one cell per sample, so callers that divide 256
// by the side never get 0.
int gridSide(unsigned log2) {
    return 1 << std::min(log2, 8u);
}

} // namespace

// Evaluated in Horner form. At t = 1 the sum a + b + c + p1 reduces to p2, so neighbouring cells
// meet without a step. Overshoot example: points 0, 1, 1, 0 at t = 0.5 give 1.25.
double bicubicValue(double t, double p0, double p1, double p2, double p3) {
    const double a = (p3 - p2) - (p0 - p1);
    const double b = (p0 - p1) - a;
    const double c = p2 - p0;
    return ((a * t + b) * t + c) * t + p1;
}

void texClear(channelPlane& out) {
    std::memset(out.samples, 0, sizeof out.samples);
}

// Only the low eight bits count, so 256 fills with 0.
void texFill(channelPlane& out, unsigned value) {
    std::memset(out.samples, static_cast<int>(value & 255), sizeof out.samples);
}

void texFillGrey(channelPlane& out, unsigned /*ignored: read but unused*/) {
    texFill(out, 128);
}

void texPlasma(channelPlane& out, unsigned seed, unsigned roughness) {
    // The subdivision reads this corner first and never writes it, so it has to be set beforehand
    // and stays 127 in the result.
    out.at(0, 0) = 127;
    crtRand::srand(seed);
    plasmaSubdivide(out, 0, 0, 256, 0, roughness);
}

void texSineWaves(channelPlane& out, unsigned xPhase, unsigned yPhase, unsigned xFrequency,
                  unsigned yFrequency) {
    constexpr float k1 = 0.012271484f; // 3.1415 / 256
    constexpr float k2 = 0.024542969f; // 3.1415 / 128
    // A phase step is 1/256 of half a turn, so phase 128 shifts the wave by about a quarter turn.
    const float ox = static_cast<float>(xPhase) * k1, oy = static_cast<float>(yPhase) * k1;
    // A frequency of f gives about f whole waves across 256 samples, so opposite edges nearly
    // meet. Frequency 0 makes that axis constant.
    const float dx = static_cast<float>(xFrequency) * k2, dy = static_cast<float>(yFrequency) * k2;
    // The column term is the same for every row: one row of it, accumulated in float.
    int column[256];
    float u = 0;
    // The angle is a running float sum, so its rounding builds up from column to column. Computing
    // x * dx instead could change the output bytes.
    for (int x = 0; x < 256; ++x, u += dx)
        column[x] = static_cast<int>(63.5 * std::sin(double(u) + double(ox)));
    float v = 0;
    for (int y = 0; y < 256; ++y, v += dy) {
        // Each sine term truncates to -63..63, so the sum with the column term stays within 1..253
        // and needs no clamp.
        const int rowTerm = 127 + static_cast<int>(63.5 * std::sin(double(v) + double(oy)));
        std::uint8_t* row = out.row(y);
        for (int x = 0; x < 256; ++x)
            row[x] = static_cast<std::uint8_t>(rowTerm + column[x]);
    }
}

void texRadialGlow(channelPlane& out, unsigned sharpness) {
    const double radius = static_cast<float>(std::sqrt(32768.0)); // float, about 181.0193
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double dx = x - 128, dy = y - 128;
            // t is 1 at the centre (128, 128) and falls to about 0 at the corner (0, 0). With
            // sharpness 2, t = 0.5 becomes 0.0625 and is stored as 15, while the centre stays 255.
            double t = (radius - std::sqrt(dx * dx + dy * dy)) / radius;
            for (unsigned i = 0; i < sharpness && t != 0; ++i)
                t *= t; // t, t^2, t^4, ...
            // The far corner lies a hair beyond the float radius: t is a tiny negative, truncating to 0.
            out.at(x, y) = static_cast<std::uint8_t>(static_cast<int>(t * 255));
        }
    }
}

void texValueNoise(channelPlane& out, unsigned seed, unsigned grid) {
    crtRand::srand(seed);
    const unsigned h = grid >> 4, l = grid & 15;
    // The high four bits set the columns and the low four the rows: 0x34 gives 8 by 16 cells.
    // Unlike gridSide, an exponent above 8 falls back to 1 cell, not 256.
    const int gx = h > 8 ? 1 : 1 << h, gy = l > 8 ? 1 : 1 << l;
    std::vector<float> values;
    drawNoiseGrid(values, gx, gy, 1.0f);
    // The upsampling adds to this buffer, so it must start at zero.
    std::vector<float> accumulation(channelPlane::count, 0.0f);
    std::vector<double> rows;
    addBicubicUpsampling(accumulation.data(), values, gx, gy, rows);
    noiseToBytes(out, accumulation.data());
}

void texFractalNoise(channelPlane& out, unsigned seed, unsigned grid, unsigned octaves) {
    crtRand::srand(seed);
    int gx = gridSide(grid >> 4), gy = gridSide(grid & 15);
    std::vector<float> accumulation(channelPlane::count, 0.0f);
    std::vector<float> values;
    std::vector<double> rows;
    // Halving from 0.5 keeps the sum of all six amplitudes at 0.984375, below 1. With no octaves
    // the buffer stays zero and the plane becomes a flat 127.
    float amplitude = 0.5f;
    for (unsigned i = octaves; i < 6; ++i) { // 6 - octaves times, none for 6 and above
        drawNoiseGrid(values, gx, gy, amplitude);
        addBicubicUpsampling(accumulation.data(), values, gx, gy, rows);
        amplitude *= 0.5f;
        // The cap keeps cells at least one sample wide; once it is reached, further octaves add
        // one random value per sample.
        gx = std::min(gx * 2, 256);
        gy = std::min(gy * 2, 256);
    }
    noiseToBytes(out, accumulation.data());
}

void texCells(channelPlane& out, unsigned seed, unsigned mode, unsigned count) {
    crtRand::srand(seed);
    std::vector<int> px(count), py(count);
    for (unsigned i = 0; i < count; ++i) {
        // x is drawn before y for each point; swapping or splitting the draws would move the
        // points for a given seed.
        px[i] = crtRand::rand() & 255;
        py[i] = crtRand::rand() & 255;
    }
    std::vector<float> values(channelPlane::count);
    float minimum = 256, maximum = 0;
    bool allEqual = true;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // 256 exceeds any distance on the torus, which is at most about 181, so it stands for
            // no point found. With a single point f2 stays 256.
            float f1 = 256, f2 = 256;
            for (unsigned i = 0; i < count; ++i) {
                int dx = std::abs(x - px[i]), dy = std::abs(y - py[i]);
                // For example, x = 250 and a point at 10 are 240 apart directly but 16 across the
                // edge.
                if (dx > 128) dx = 256 - dx; // distance on the torus
                if (dy > 128) dy = 256 - dy;
                // The distance is at least as large as either axis offset, so such a point cannot
                // change f1 or f2; the skip only saves the square root.
                if (dx > f2 || dy > f2) continue;
                const double d = std::sqrt(double(dx * dx + dy * dy));
                if (d < f1) {
                    // The old nearest distance must move to f2 before f1 is replaced, or the
                    // second nearest would be lost.
                    f2 = f1;
                    f1 = static_cast<float>(d);
                } else if (d < f2) {
                    f2 = static_cast<float>(d);
                }
            }
            float value;
            // Mode 2 is 0 where the two nearest points are equally far, which draws the cell
            // borders dark. Mode 3 divides the product by 128: distances 16 and 64 give 8.
            switch (mode) {
            case 0:
                value = f1;
                break;
            case 1:
                value = 255.0f - f1;
                break;
            case 2:
                value = f2 - f1;
                break;
            case 3:
                value = f1 * f2 * 0.0078125f;
                break;
            default:
                value = 0;
                break;
            }
            const int i = y * 256 + x;
            // The value has to be stored before the comparison, since for the first sample
            // values[0] is this very element.
            values[i] = value;
            allEqual = allEqual && value == values[0];
            minimum = std::min(minimum, value);
            maximum = std::max(maximum, value);
        }
    }
    // A plane of one value is 0, also when that value lies outside the starting bounds 256 / 0.
    if (allEqual || maximum == minimum) return texClear(out);
    // Stretches the plane so that its smallest value becomes 0 and its largest 255. The range
    // cannot be 0 here, because flat planes have already returned.
    const double range = double(maximum) - double(minimum);
    for (int i = 0; i < channelPlane::count; ++i)
        out.samples[i] =
            static_cast<std::uint8_t>(static_cast<int>((values[i] - double(minimum)) / range * 255));
}

void texRandomTiles(channelPlane& out, unsigned seed, unsigned sizes, unsigned low, unsigned high) {
    // Equal bounds would also make span 0 and the remainder below a division by zero.
    if (low == high) return texFill(out, low); // no random numbers drawn
    const int cols = gridSide(sizes >> 4), rows = gridSide(sizes & 15);
    const int tileW = 256 / cols, tileH = 256 / rows;
    crtRand::srand(seed);
    // The high bound is excluded: 10 and 20 give 10..19. With low 200 and high 100 the remainder
    // is 0..99, so the values run from 200 to 299 and wrap past 255 to 0..43.
    const int span = static_cast<int>(high) - static_cast<int>(low);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // C++ remainder takes the dividend's sign, and rand() is never negative.
            const int v = (static_cast<int>(low) + crtRand::rand() % span) & 255;
            for (int j = 0; j < tileH; ++j)
                std::memset(out.row(r * tileH + j) + c * tileW, v, static_cast<std::size_t>(tileW));
        }
    }
}

void texXorPattern(channelPlane& out, unsigned masks, unsigned shifts) {
    // The masks clear low position bits, so a low nibble of 3 gives 248 and y moves in steps of 8.
    // A nibble of 8 or more gives mask 0 and removes that axis.
    const int mY = (255 << (masks & 15)) & 255, mX = (255 << (masks >> 4)) & 255;
    const int sY = shifts & 15, sX = shifts >> 4;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            out.at(x, y) = static_cast<std::uint8_t>((((y & mY) << sY) ^ ((x & mX) << sX)) & 255);
}

void texPattern(channelPlane& out, unsigned kind, unsigned a, unsigned b, unsigned counts, unsigned border) {
    const int h = static_cast<int>(counts >> 4), l = static_cast<int>(counts & 15);
    const auto va = static_cast<std::uint8_t>(a), vb = static_cast<std::uint8_t>(b);
    switch (kind) {
    case 0: { // checkerboard; shift counts mod 32, so a count above 8 contributes 0
        // For l = 2 the shift is 6, giving four rows of squares 64 high. For l = 9 it is -1 & 31 =
        // 31, which leaves 0 for any y.
        const int shiftY = (8 - l) & 31, shiftX = (8 - h) & 31;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                out.at(x, y) = (((y >> shiftY) ^ (x >> shiftX)) & 1) ? va : vb;
        break;
    }
    case 1: { // bricks: mortar on each brick's left and top, every other row shifted half a brick
        // The division truncates: three bricks are 85 wide and cover 255 columns, so one column
        // per row keeps the 0 of the fresh plane. Shifted bricks run past column 255 and rely on
        // at() wrapping.
        const int nx = h + 1, ny = l + 1, w = 256 / nx, ht = 256 / ny;
        for (int r = 0; r < ny; ++r) {
            const int s = r % 2 == 0 ? w / 2 : 0;
            for (int c = 0; c < nx; ++c)
                for (int j = 0; j < ht; ++j)
                    for (int i = 0; i < w; ++i)
                        out.at(c * w + s + i, r * ht + j) = (i == 0 || j == 0) ? va : vb;
        }
        break;
    }
    case 2: { // tiles with a corner square of side m
        const int nx = h + 1, ny = l + 1, w = 256 / nx, ht = 256 / ny;
        // The limit keeps the square inside its tile. The tests below exclude 0 and m, so border 8
        // sets offsets 1..7, and border 0 or 1 leaves only va.
        const int m = std::min({static_cast<int>(border), ht, w});
        for (int r = 0; r < ny; ++r)
            for (int c = 0; c < nx; ++c)
                for (int j = 0; j < ht; ++j)
                    for (int i = 0; i < w; ++i)
                        out.at(c * w + i, r * ht + j) = (i > 0 && i < m && j > 0 && j < m) ? vb : va;
        break;
    }
    default:
        break; // writes nothing
    }
}

void texBlobs(channelPlane& out, unsigned seed, unsigned mode, unsigned count, unsigned size) {
    texClear(out);
    const int r = static_cast<int>(size >> 1);
    if (r == 0) return; // a size below 2 draws nothing
    const double radius = static_cast<float>(r);
    // The blob's shape does not depend on its position: one table of v per offset.
    std::vector<int> shape(static_cast<std::size_t>(4 * r * r));
    for (int dy = -r; dy < r; ++dy) {
        for (int dx = -r; dx < r; ++dx) {
            // Without the limit, t would turn negative in the corners of the square, and its
            // square would brighten them again.
            const double d = std::min(std::sqrt(double(dx * dx + dy * dy)), radius);
            const double t = 1 - d / radius;
            shape[static_cast<std::size_t>((dy + r) * 2 * r + dx + r)] = static_cast<int>(t * t * 255);
        }
    }
    crtRand::srand(seed);
    for (unsigned n = 0; n < count; ++n) {
        const int cx = crtRand::rand() & 255;
        const int cy = crtRand::rand() & 255;
        // The pointer walks the table in the order in which it was filled, so both loop pairs must
        // keep the same bounds and nesting.
        const int* v = shape.data();
        for (int dy = -r; dy < r; ++dy) {
            for (int dx = -r; dx < r; ++dx, ++v) {
                std::uint8_t& sample = out.at(cx + dx, cy + dy);
                int result;
                // Blobs act on what earlier ones left. Mode 0 can sum to 510 and needs the clamp;
                // modes above 1 overwrite the whole square, so its zero corners erase earlier
                // blobs.
                if (mode == 0)
                    result = *v + sample;
                else if (mode == 1)
                    result = std::abs(*v - sample);
                else
                    result = *v;
                sample = clampByte(result);
            }
        }
    }
}

void texStars(channelPlane& out, unsigned seed, unsigned count, unsigned size) {
    texClear(out);
    const int r = static_cast<int>(size >> 1);
    const double s8 = static_cast<float>(size * 8);
    // A size below 2 gives an empty table and loops that do not run, so the plane stays 0.
    std::vector<int> shape(static_cast<std::size_t>(4 * r * r));
    // Brightness falls with the squared distance: size 16 gives 32 at the centre and 16 one sample
    // away. Large sizes exceed a byte, 512 at the centre for size 64, so the table holds ints.
    for (int dy = -r; dy < r; ++dy)
        for (int dx = -r; dx < r; ++dx)
            shape[static_cast<std::size_t>((dy + r) * 2 * r + dx + r)] =
                static_cast<int>(s8 / (dx * dx + dy * dy + 1) * size / 64);
    crtRand::srand(seed);
    for (unsigned n = 0; n < count; ++n) {
        const int cx = crtRand::rand() & 255;
        const int cy = crtRand::rand() & 255;
        const int* v = shape.data();
        for (int dy = -r; dy < r; ++dy) {
            for (int dx = -r; dx < r; ++dx, ++v) {
                std::uint8_t& sample = out.at(cx + dx, cy + dy);
                // Table values are never negative, so only the upper limit needs a check;
                // overlapping stars add up to at most 255.
                sample = static_cast<std::uint8_t>(std::min(sample + *v, 255));
            }
        }
    }
}
