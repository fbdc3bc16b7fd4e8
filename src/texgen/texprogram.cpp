// The bytecode interpreter, its operator table and the checking pass.
#include "texgen/texprogram.h"

#include <cstring>
#include <vector>

#include "texgen/texops.h"

namespace {

// [SECTION] operator table adapters: unpack texOpArgs into each routine's own arguments
using A = texOpArgs;
const channelPlane& in(const A& a, int i) {
    return *a.inputs[i];
}

void opClear(channelPlane& o, const A&) {
    texClear(o);
}
void opFill(channelPlane& o, const A& a) {
    texFill(o, a.params[0]);
}
void opPlasma(channelPlane& o, const A& a) {
    texPlasma(o, a.params[0], a.params[1]);
}
void opSineWaves(channelPlane& o, const A& a) {
    texSineWaves(o, a.params[0], a.params[1], a.params[2], a.params[3]);
}
void opRadialGlow(channelPlane& o, const A& a) {
    texRadialGlow(o, a.params[0]);
}
void opValueNoise(channelPlane& o, const A& a) {
    texValueNoise(o, a.params[0], a.params[1]);
}
void opCells(channelPlane& o, const A& a) {
    texCells(o, a.params[0], a.params[1], a.params[2]);
}
void opRandomTiles(channelPlane& o, const A& a) {
    texRandomTiles(o, a.params[0], a.params[1], a.params[2], a.params[3]);
}
void opXorPattern(channelPlane& o, const A& a) {
    texXorPattern(o, a.params[0], a.params[1]);
}
void opPattern(channelPlane& o, const A& a) {
    texPattern(o, a.params[0], a.params[1], a.params[2], a.params[3], a.params[4]);
}
void opBlobs(channelPlane& o, const A& a) {
    texBlobs(o, a.params[0], a.params[1], a.params[2], a.params[3]);
}
void opStars(channelPlane& o, const A& a) {
    texStars(o, a.params[0], a.params[1], a.params[2]);
}
void opFractalNoise(channelPlane& o, const A& a) {
    texFractalNoise(o, a.params[0], a.params[1], a.params[2]);
}
void opDisplace(channelPlane& o, const A& a) {
    texDisplace(o, a.params[0], a.params[1], a.params[2], in(a, 0), a.inputs[1], a.inputs[2]);
}
void opTwirl(channelPlane& o, const A& a) {
    texTwirl(o, a.params[0], a.params[1], a.params[2], a.params[3], in(a, 0));
}
void opTile(channelPlane& o, const A& a) {
    texTile(o, a.params[0], in(a, 0));
}
void opScroll(channelPlane& o, const A& a) {
    texScroll(o, a.params[0], a.params[1], in(a, 0));
}
void opThreshold(channelPlane& o, const A& a) {
    texThreshold(o, a.params[0], a.params[1], a.params[2], in(a, 0));
}
void opMultiplyWrap(channelPlane& o, const A& a) {
    texMultiplyWrap(o, a.params[0], in(a, 0));
}
void opCombine(channelPlane& o, const A& a) {
    texCombine(o, a.params[0], a.extra, in(a, 0), in(a, 1), a.inputs[2]);
}
void opInvert(channelPlane& o, const A& a) {
    texInvert(o, in(a, 0));
}
void opCurve(channelPlane& o, const A& a) {
    texCurve(o, a.params[0], in(a, 0));
}
void opConvolve3(channelPlane& o, const A& a) {
    texConvolve3(o, a.params[0], in(a, 0));
}
void opBlur(channelPlane& o, const A& a) {
    texBlur(o, a.params[0], in(a, 0), a.inputs[1]);
}
void opSharpen(channelPlane& o, const A& a) {
    texSharpen(o, a.params[0], in(a, 0), a.inputs[1]);
}
void opLighten(channelPlane& o, const A& a) {
    texLighten(o, a.params[0], in(a, 0), a.inputs[1]);
}
void opMotionBlur(channelPlane& o, const A& a) {
    texMotionBlur(o, a.params[0], a.params[1], in(a, 0), a.inputs[1]);
}
void opBrightness(channelPlane& o, const A& a) {
    texBrightness(o, a.params[0], in(a, 0), a.inputs[1]);
}
void opContrast(channelPlane& o, const A& a) {
    texContrast(o, a.params[0], in(a, 0), a.inputs[1]);
}
void opLevel(channelPlane& o, const A& a) {
    texLevel(o, a.params[0], a.params[1], in(a, 0));
}
void opNormalize(channelPlane& o, const A& a) {
    texNormalize(o, in(a, 0));
}
void opNormalizeJoint(channelPlane& o, const A& a) {
    texNormalizeJoint(o, in(a, 0), in(a, 1), in(a, 2), in(a, 3));
}
void opFillGrey(channelPlane& o, const A& a) {
    texFillGrey(o, a.params[0]);
}

const char* const treeNames[4] = {"red", "green", "blue", "alpha"};

} // namespace

// Opcode -> routine, parameter bytes, mandatory input planes. Entry 19 is empty.
const texOpEntry texOpTable[texOpCount] = {
    {opClear, 0, 0},          // 0  texClear
    {opFill, 1, 0},           // 1  texFill (value)
    {opPlasma, 2, 0},         // 2  texPlasma (seed, roughness)
    {opSineWaves, 4, 0},      // 3  texSineWaves (x phase, y phase, x frequency, y frequency)
    {opRadialGlow, 1, 0},     // 4  texRadialGlow (sharpness)
    {opValueNoise, 2, 0},     // 5  texValueNoise (seed, grid)
    {opCells, 3, 0},          // 6  texCells (seed, mode, count)
    {opRandomTiles, 4, 0},    // 7  texRandomTiles (seed, sizes, low, high)
    {opXorPattern, 2, 0},     // 8  texXorPattern (masks, shifts)
    {opPattern, 5, 0},        // 9  texPattern (kind, a, b, counts, border)
    {opBlobs, 4, 0},          // 10 texBlobs (seed, mode, count, size)
    {opStars, 3, 0},          // 11 texStars (seed, count, size)
    {opFractalNoise, 3, 0},   // 12 texFractalNoise (seed, grid, octave parameter)
    {opDisplace, 3, 1},       // 13 texDisplace (modes, x strength, y strength; source [, x map] [, y map])
    {opTwirl, 4, 1},          // 14 texTwirl (cx, cy, size, strength; source)
    {opTile, 1, 1},           // 15 texTile (counts; source)
    {opScroll, 2, 1},         // 16 texScroll (dx, dy; source)
    {opThreshold, 3, 1},      // 17 texThreshold (mode, low, high; A)
    {opMultiplyWrap, 1, 1},   // 18 texMultiplyWrap (factor; A)
    {nullptr, 0, 0},          // 19 none
    {opCombine, 1, 2},        // 20 texCombine (mode [, extra]; A, B [, mask])
    {opInvert, 0, 1},         // 21 texInvert (A)
    {opCurve, 1, 1},          // 22 texCurve (mode; A)
    {opConvolve3, 1, 1},      // 23 texConvolve3 (kernel; A)
    {opBlur, 1, 1},           // 24 texBlur (passes; A [, amount map])
    {opSharpen, 1, 1},        // 25 texSharpen (passes; A [, amount map])
    {opLighten, 1, 1},        // 26 texLighten (amount; A [, amount map])
    {opMotionBlur, 2, 1},     // 27 texMotionBlur (length, angle; A [, angle map])
    {opBrightness, 1, 1},     // 28 texBrightness (amount; A [, amount map])
    {opContrast, 1, 1},       // 29 texContrast (amount; A [, amount map])
    {opLevel, 2, 1},          // 30 texLevel (low, high; A)
    {opNormalize, 0, 1},      // 31 texNormalize (A)
    {opNormalizeJoint, 0, 4}, // 32 texNormalizeJoint (A, B, C, D)
    {opFillGrey, 1, 0},       // 33 texFillGrey (ignored)
};
static_assert(sizeof texOpTable / sizeof texOpTable[0] == 34);

int texExtraBytes(unsigned opcode, const std::uint8_t* params) {
    return opcode == 20 && (params[0] == texCombineBlend || params[0] == texCombineKey) ? 1 : 0;
}

unsigned texOptionalInputs(unsigned opcode, const std::uint8_t* params) {
    switch (opcode) {
    case 13:
        return (params[0] & 0x80 ? 1u : 0u) | (params[0] & 0x08 ? 2u : 0u); // x map, y map
    case 20:
        return params[0] == texCombineMask ? 1u : 0u; // mask
    case 24:
    case 25:
    case 26:
    case 28:
    case 29:
        return params[0] == 0 ? 1u : 0u; // per-pixel amount
    case 27:
        return params[1] == 0 ? 1u : 0u; // per-pixel angle
    default:
        return 0;
    }
}

std::unique_ptr<channelPlane> newPlane() {
    return std::make_unique<channelPlane>();
} // value-initialised: 0

// [SECTION] interpreter
void texInterpreter::clearCache() {
    for (auto& slot : cache)
        slot.reset();
    nextSlot = 0;
}

const std::uint8_t* texInterpreter::evalTexNode(const std::uint8_t* position, channelPlane& out) {
    const std::uint8_t b = *position++;
    if (b & 0x80) {
        std::memcpy(out.samples, cache[b & 0x7F]->samples, sizeof out.samples);
        return position;
    }
    const unsigned opcode = b & 0x3F;
    const int slot = (b & 0x40) ? nextSlot++ : -1; // numbered when met, filled when done
    const texOpEntry& op = texOpTable[opcode];

    texOpArgs args{};
    const std::uint8_t* params = position;
    for (int i = 0; i < op.parameters; ++i)
        args.params[i] = *position++;
    if (texExtraBytes(opcode, params)) args.extra = *position++;

    std::unique_ptr<channelPlane> inputs[4];
    int next = 0;
    for (; next < op.inputs; ++next) {
        inputs[next] = newPlane();
        position = evalTexNode(position, *inputs[next]);
        args.inputs[next] = inputs[next].get();
    }
    for (unsigned optional = texOptionalInputs(opcode, params); optional; optional >>= 1, ++next) {
        if (!(optional & 1)) continue;
        inputs[next] = newPlane();
        position = evalTexNode(position, *inputs[next]);
        args.inputs[next] = inputs[next].get();
    }

    op.routine(out, args);
    // inputs are released when this frame ends; a stored result is a copy of out
    if (slot >= 0 && slot < texCacheSlots) {
        cache[slot] = newPlane();
        std::memcpy(cache[slot]->samples, out.samples, sizeof out.samples);
    }
    return position;
}

int runTexProgram(texProgram program, void* pixels, int pitch) {
    static constexpr int channelOffsets[4] = {2, 1, 0, 3}; // red, green, blue, alpha in B, G, R, A pixels
    texInterpreter interpreter;
    auto work = newPlane();
    auto* bytes = static_cast<std::uint8_t*>(pixels);
    for (int channel = 0; channel < 4; ++channel) {
        // Each tree starts from a cleared plane, so an operator that writes nothing gives 0 rather
        // than the previous channel.
        std::memset(work->samples, 0, sizeof work->samples);
        program = interpreter.evalTexNode(program, *work);
        for (int y = 0; y < 256; ++y) {
            std::uint8_t* dst = bytes + static_cast<std::ptrdiff_t>(y) * pitch + channelOffsets[channel];
            const std::uint8_t* src = work->row(y);
            for (int x = 0; x < 256; ++x)
                dst[4 * x] = src[x];
        }
    }
    return 1;
}

// [SECTION] checking
namespace {

class texChecker {
  public:
    explicit texChecker(std::span<const std::uint8_t> program) : bytes(program) {}

    std::optional<texProgramError> run() {
        for (tree = 0; tree < 4; ++tree)
            if (!node(0)) return error;
        if (position != bytes.size())
            return texProgramError{position,
                                   std::to_string(bytes.size() - position) + " byte(s) after the alpha tree"};
        return std::nullopt;
    }

  private:
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    int tree = 0;
    int slotsNumbered = 0;
    bool stored[texCacheSlots] = {};
    std::optional<texProgramError> error;

    bool fail(std::size_t at, std::string reason) {
        error = texProgramError{at, std::move(reason)};
        return false;
    }
    bool truncated(std::size_t nodeStart) {
        return fail(bytes.size(), std::string("the program ends inside the ") + treeNames[tree] +
                                      " tree (node at byte " + std::to_string(nodeStart) + ")");
    }

    bool node(int depth) {
        const std::size_t start = position;
        if (position >= bytes.size())
            return fail(bytes.size(), std::string("the program ends ") + (depth == 0 ? "before" : "inside") +
                                          " the " + treeNames[tree] + " tree");
        if (depth >= texMaxDepth)
            return fail(start, "nodes nested deeper than " + std::to_string(texMaxDepth) + " levels");
        const std::uint8_t b = bytes[position++];
        if (b & 0x80) {
            const int slot = b & 0x7F;
            if (!stored[slot])
                return fail(start, "reference to cache slot " + std::to_string(slot) + ", not stored yet");
            return true;
        }
        const unsigned opcode = b & 0x3F;
        if (opcode >= texOpCount || !texOpTable[opcode].routine)
            return fail(start, "opcode " + std::to_string(opcode) + " is not an operator");
        int slot = -1;
        if (b & 0x40) {
            if (slotsNumbered == texCacheSlots)
                return fail(start, "more than " + std::to_string(texCacheSlots) + " stored results");
            slot = slotsNumbered++;
        }
        const texOpEntry& op = texOpTable[opcode];
        if (bytes.size() - position < op.parameters) return truncated(start);
        const std::uint8_t* params = bytes.data() + position;
        position += op.parameters;
        // opcode 20's extra byte depends on parameter 0, which is in range by now
        const int extra = op.parameters ? texExtraBytes(opcode, params) : 0;
        if (bytes.size() - position < static_cast<std::size_t>(extra)) return truncated(start);
        position += static_cast<std::size_t>(extra);
        const unsigned optional = op.parameters ? texOptionalInputs(opcode, params) : 0;
        int inputs = op.inputs;
        for (unsigned o = optional; o; o >>= 1)
            inputs += o & 1;
        for (int i = 0; i < inputs; ++i)
            if (!node(depth + 1)) return false;
        if (slot >= 0) stored[slot] = true;
        return true;
    }
};

} // namespace

std::optional<texProgramError> checkTexProgram(std::span<const std::uint8_t> program) {
    return texChecker(program).run();
}

bool runCheckedTexProgram(std::span<const std::uint8_t> program, void* pixels, int pitch,
                          texProgramError* error) {
    if (auto problem = checkTexProgram(program)) {
        if (error) *error = std::move(*problem);
        return false;
    }
    runTexProgram(program.data(), pixels, pitch);
    return true;
}
