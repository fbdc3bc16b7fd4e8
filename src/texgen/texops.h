// Texture operators: the generators (leaf nodes), the filters and combiners, and the operator
// table that the interpreter dispatches through.
//
// Arithmetic conventions, kept exactly because they fix every texture's bytes:
//   - parameters are unsigned bytes; integer divisions truncate toward zero;
//   - "truncate" converts a floating-point value to an integer toward zero;
//   - floating-point work is double precision except where a comment says float: the named
//     single-precision constants, accumulators and tables are 32-bit floats;
//   - seeded generators reseed crtRand at their start, so their plane depends only on their
//     parameters, and draw their random numbers in the order documented per operator.
// Every routine writes into `out`, which is a fresh plane cleared to 0 and never one of the inputs.
//
// [SECTION] generators (opcodes 0-12, 33)
// [SECTION] filters and combiners (opcodes 13-32)
// [SECTION] helpers
// [SECTION] operator table
#pragma once

#include "texgen/texprogram.h"

// [SECTION] generators (opcodes 0-12, 33)
void texClear(channelPlane& out);                                     // 0: all 0
void texFill(channelPlane& out, unsigned value);                      // 1: all value
void texPlasma(channelPlane& out, unsigned seed, unsigned roughness); // 2
void texSineWaves(channelPlane& out, unsigned xPhase, unsigned yPhase, unsigned xFrequency,
                  unsigned yFrequency);                                                             // 3
void texRadialGlow(channelPlane& out, unsigned sharpness);                                          // 4
void texValueNoise(channelPlane& out, unsigned seed, unsigned grid);                                // 5
void texCells(channelPlane& out, unsigned seed, unsigned mode, unsigned count);                     // 6
void texRandomTiles(channelPlane& out, unsigned seed, unsigned sizes, unsigned low, unsigned high); // 7
void texXorPattern(channelPlane& out, unsigned masks, unsigned shifts);                             // 8
void texPattern(channelPlane& out, unsigned kind, unsigned a, unsigned b, unsigned counts,
                unsigned border);                                                              // 9
void texBlobs(channelPlane& out, unsigned seed, unsigned mode, unsigned count, unsigned size); // 10
void texStars(channelPlane& out, unsigned seed, unsigned count, unsigned size);                // 11
void texFractalNoise(channelPlane& out, unsigned seed, unsigned grid, unsigned octaves);       // 12
void texFillGrey(channelPlane& out, unsigned ignored);                                         // 33: all 128

// [SECTION] filters and combiners (opcodes 13-32)
// Optional inputs are null when absent.
void texDisplace(channelPlane& out, unsigned modes, unsigned xStrength, unsigned yStrength,
                 const channelPlane& source, const channelPlane* xMap, const channelPlane* yMap); // 13
void texTwirl(channelPlane& out, unsigned cx, unsigned cy, unsigned size, unsigned strength,
              const channelPlane& source);                                                               // 14
void texTile(channelPlane& out, unsigned counts, const channelPlane& source);                            // 15
void texScroll(channelPlane& out, unsigned dx, unsigned dy, const channelPlane& source);                 // 16
void texThreshold(channelPlane& out, unsigned mode, unsigned low, unsigned high, const channelPlane& a); // 17
void texMultiplyWrap(channelPlane& out, unsigned factor, const channelPlane& a);                         // 18

// 20: per sample, clamped to 0..255 where a sum can leave the range
enum texCombineMode : unsigned {
    texCombineAdd = 0,        // A + B, at most 255
    texCombineSubtract = 1,   // A - B, at least 0
    texCombineMultiply = 2,   // (A * B) >> 8
    texCombineScreen = 3,     // 255 - (((255 - A) * (255 - B)) >> 8)   (our choice for mode 3)
    texCombineBlend = 4,      // ((A * f) >> 8) + ((B * (255 - f)) >> 8), f = extra byte
    texCombineDifference = 5, // |A - B|                                 (our choice for mode 5)
    texCombineMask = 6,       // (((255 - M) * A) >> 8) + ((B * M) >> 8), M = mask plane
    texCombineSubtract2 = 7,  // A - B, at least 0 (as mode 1)
    texCombineMax = 8,        // max(A, B)
    texCombineMin = 9,        // min(A, B)
    texCombineKey = 10,       // A where A == key (extra byte), else B
                              // 11 and above: nothing written
};
void texCombine(channelPlane& out, unsigned mode, unsigned extra, const channelPlane& a,
                const channelPlane& b, const channelPlane* mask);

void texInvert(channelPlane& out, const channelPlane& a);               // 21: 255 - A
void texCurve(channelPlane& out, unsigned mode, const channelPlane& a); // 22: 0 sine, 1 smooth step
// 23: 3 x 3 kernels 0-5 plus 127, clamped; kernels above 5 copy the input (our choice).
void texConvolve3(channelPlane& out, unsigned kernel, const channelPlane& a);
void texBlur(channelPlane& out, unsigned passes, const channelPlane& a, const channelPlane* amount);    // 24
void texSharpen(channelPlane& out, unsigned passes, const channelPlane& a, const channelPlane* amount); // 25
void texLighten(channelPlane& out, unsigned amount, const channelPlane& a,
                const channelPlane* amountMap); // 26
void texMotionBlur(channelPlane& out, unsigned length, unsigned angle, const channelPlane& a,
                   const channelPlane* angleMap); // 27
void texBrightness(channelPlane& out, unsigned amount, const channelPlane& a,
                   const channelPlane* amountMap); // 28
void texContrast(channelPlane& out, unsigned amount, const channelPlane& a,
                 const channelPlane* amountMap);                                      // 29
void texLevel(channelPlane& out, unsigned low, unsigned high, const channelPlane& a); // 30
void texNormalize(channelPlane& out, const channelPlane& a);                          // 31
void texNormalizeJoint(channelPlane& out, const channelPlane& a, const channelPlane& b, const channelPlane& c,
                       const channelPlane& d); // 32

// [SECTION] helpers
// Bilinear interpolation at a position in single precision, both coordinates wrapping.
double bilinearSample(const channelPlane& plane, float x, float y);
// a t^3 + b t^2 + c t + d through p1 (t = 0) and p2 (t = 1); may overshoot between.
double bicubicValue(double t, double p0, double p1, double p2, double p3);

// [SECTION] operator table
// Values handed to a routine: the parameter bytes, the extra byte of opcode 20 (0 when absent),
// and the input planes in fixed slots: mandatory ones first, then the optional ones in their
// documented order, an absent optional input being null (opcode 13: source, x map, y map;
// opcode 20: A, B, mask; opcodes 24-29: A, map).
struct texOpArgs {
    unsigned params[5];
    unsigned extra;
    const channelPlane* inputs[4];
};

using texOpRoutine = void (*)(channelPlane& out, const texOpArgs& args);

struct texOpEntry {
    texOpRoutine routine; // null for the empty entry 19
    std::uint8_t parameters;
    std::uint8_t inputs; // mandatory input planes
};

constexpr int texOpCount = 34;
extern const texOpEntry texOpTable[texOpCount];

// Bytes after the parameters that only opcode 20 has (1 for modes 4 and 10, else 0).
int texExtraBytes(unsigned opcode, const std::uint8_t* params);
// Which optional input slots follow the mandatory inputs: bit i set = slot (inputs + i) present.
unsigned texOptionalInputs(unsigned opcode, const std::uint8_t* params);
