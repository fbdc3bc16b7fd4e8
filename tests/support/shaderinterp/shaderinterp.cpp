/*
 * Runs a decoded shader program on the CPU, one vertex or pixel at a time. runVertex and runPixel
 * each build a fresh machine, load its input registers, let run() step through the instructions
 * and copy the output registers into the result. For an ordinary instruction run() calls execute()
 * for a full four-component value, then applies saturation and the write mask. Nothing is kept
 * between calls, and the constants and the sampler are borrowed for the length of one call.
 */
#include "shaderinterp/shaderinterp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace shaderInterp {

using namespace shaderCode;

namespace {

// The register file of a single run. Every register starts at zero, so a program that reads one
// before writing it gets zeros.
struct machine {
    const program& p;
    const float4* constants;
    float4 temps[16]{};
    float4 inputs[16]{};
    float4 textures[8]{};
    float4 rast[3]{};
    float4 attr[2]{};
    float4 texOut[8]{};
    float4 colorOut{};
    int address[4] = {};
    float4 depthOut{};
    bool killed = false;
    // Set by runPixel alone; the tex opcode dereferences it, so a vertex program must not contain
    // one.
    const sampler* sample = nullptr;

    float4 constant(unsigned n) const {
        // Direct3D 9: a `def` inside the program wins over the application's constants.
        for (const auto& d : p.definitions)
            if (d.number == n) return {d.value[0], d.value[1], d.value[2], d.value[3]};
        return constants[n];
    }

    float4 raw(registerType type, unsigned n) const {
        switch (type) {
        case registerType::temp:
            return temps[n];
        case registerType::input:
            return inputs[n];
        case registerType::texture:
            return textures[n];
        case registerType::constant:
            return constant(n);
        default:
            return {};
        }
    }

    // Reads a source in a fixed order: register, swizzle, absolute value, negation. So absNegate
    // turns both 3 and -3 into -3. The offset moves on to the following registers, which the
    // matrix opcodes use for their rows.
    float4 read(const source& s, unsigned offset = 0) const {
        float4 r;
        if (s.relative) {
            // c[a0.? + n]: outside c0..c255 reads zero.
            long index = long(s.number + offset) + address[s.relativeComponent];
            // Relative reads go through constant() too, so a def also wins here. With n = 250 and
            // an address of 10 the index is 260 and the result zero.
            r = index >= 0 && index < 256 ? constant(unsigned(index)) : float4{};
        } else {
            r = raw(s.type, s.number + offset);
        }
        float4 v;
        for (unsigned i = 0; i < 4; ++i) {
            float x = r[swizzleComponent(s.swizzle, i)];
            if (s.modifier == sourceModifier::abs || s.modifier == sourceModifier::absNegate)
                x = std::fabs(x);
            if (s.modifier == sourceModifier::negate || s.modifier == sourceModifier::absNegate) x = -x;
            v[i] = x;
        }
        return v;
    }

    // Null means that the register type has no storage here, and run() then drops the result.
    float4* target(const destination& d) {
        switch (d.type) {
        case registerType::temp:
            return &temps[d.number];
        case registerType::rastOut:
            return &rast[d.number];
        case registerType::attrOut:
            return &attr[d.number];
        case registerType::texCoordOut:
            return &texOut[d.number];
        case registerType::colorOut:
            return &colorOut;
        case registerType::depthOut:
            return &depthOut;
        default:
            return nullptr;
        }
    }

    static float4 splat(float x) { return {x, x, x, x}; }
    static float dot3(const float4& a, const float4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static float dot4(const float4& a, const float4& b) { return dot3(a, b) + a[3] * b[3]; }

    template <class F> static float4 each(const float4& a, const float4& b, F f) {
        return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
    }

    // The comparison also holds for -0, so both zeros give +infinity, where a plain division would
    // give -infinity for -0.
    static float reciprocal(float x) { return x == 0 ? std::numeric_limits<float>::infinity() : 1.0f / x; }

    // Computes all four components whatever the write mask says. The sources are read in full
    // before run() stores anything, so an instruction may use its destination as a source.
    float4 execute(const instruction& ins) {
        auto S = [&](unsigned i) { return read(ins.src[i]); };
        switch (ins.op) {
        case opcode::mov:
            return S(0);
        case opcode::add:
            return each(S(0), S(1), [](float a, float b) { return a + b; });
        case opcode::sub:
            return each(S(0), S(1), [](float a, float b) { return a - b; });
        case opcode::mul:
            return each(S(0), S(1), [](float a, float b) { return a * b; });
        case opcode::mad: {
            float4 a = S(0), b = S(1), c = S(2);
            return {a[0] * b[0] + c[0], a[1] * b[1] + c[1], a[2] * b[2] + c[2], a[3] * b[3] + c[3]};
        }
        case opcode::rcp:
            return splat(reciprocal(S(0)[3]));
        case opcode::rsq:
            return splat(reciprocal(std::sqrt(std::fabs(S(0)[3]))));
        case opcode::exp:
            return splat(std::exp2(S(0)[3]));
        case opcode::log: {
            float x = std::fabs(S(0)[3]);
            return splat(x == 0 ? -std::numeric_limits<float>::infinity() : std::log2(x));
        }
        case opcode::pow:
            return splat(std::pow(std::fabs(S(0)[3]), S(1)[3]));
        case opcode::dp3:
            return splat(dot3(S(0), S(1)));
        case opcode::dp4:
            return splat(dot4(S(0), S(1)));
        case opcode::min:
            return each(S(0), S(1), [](float a, float b) { return a < b ? a : b; });
        case opcode::max:
            return each(S(0), S(1), [](float a, float b) { return a >= b ? a : b; });
        case opcode::slt:
            return each(S(0), S(1), [](float a, float b) { return a < b ? 1.0f : 0.0f; });
        case opcode::sge:
            return each(S(0), S(1), [](float a, float b) { return a >= b ? 1.0f : 0.0f; });
        // The first source is the weight of the second: 0.25, 8 and 4 give 0.25 * (8 - 4) + 4 = 5.
        case opcode::lrp: {
            float4 a = S(0), b = S(1), c = S(2), r;
            for (unsigned i = 0; i < 4; ++i)
                r[i] = a[i] * (b[i] - c[i]) + c[i];
            return r;
        }
        // Rounding down keeps the result from going negative: -0.25 gives -0.25 - (-1) = 0.75.
        case opcode::frc: {
            float4 a = S(0);
            for (auto& x : a)
                x = x - std::floor(x);
            return a;
        }
        case opcode::abs: {
            float4 a = S(0);
            for (auto& x : a)
                x = std::fabs(x);
            return a;
        }
        // The length comes from x, y and z alone, but w is scaled as well: (3, 0, 4, 10) becomes
        // (0.6, 0, 0.8, 2).
        case opcode::nrm: {
            float4 a = S(0);
            float scale = reciprocal(std::sqrt(dot3(a, a)));
            for (auto& x : a)
                x *= scale;
            return a;
        }
        case opcode::sgn: {
            float4 a = S(0);
            for (auto& x : a)
                x = x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f;
            return a;
        }
        case opcode::sincos: {
            float a = S(0)[3];
            return {std::cos(a), std::sin(a), 0, 0};
        }
        // Builds a distance vector. For distance 2, with 4 in the first source's y and z and 0.5
        // in the second's y and w, the result is (1, 2, 4, 0.5).
        case opcode::dst: {
            float4 a = S(0), b = S(1);
            return {1, a[1] * b[1], a[2], b[3]};
        }
        // Takes the diffuse term in x, the specular term in y and the power in w. (0.5, 0.5, 0, 2)
        // gives (1, 0.5, 0.25, 1); with x at or below 0 both lighting terms stay 0.
        case opcode::lit: {
            float4 a = S(0), r = {1, 0, 0, 1};
            float power = std::clamp(a[3], -127.9961f, 127.9961f);
            if (a[0] > 0) {
                r[1] = a[0];
                if (a[1] > 0) r[2] = std::pow(a[1], power);
            }
            return r;
        }
        case opcode::crs: {
            float4 a = S(0), b = S(1);
            return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
        }
        case opcode::m4x4:
        case opcode::m4x3:
        case opcode::m3x4:
        case opcode::m3x3:
        case opcode::m3x2: {
            // The table gives the number of rows, the opcode the width of each dot product. m4x3
            // with c4 as its second source reads c4, c5 and c6 and leaves w at 0.
            const opcodeInfo* info = findOpcode(ins.op);
            bool four = ins.op == opcode::m4x4 || ins.op == opcode::m4x3;
            float4 a = S(0), r{};
            for (unsigned row = 0; row < info->matrixRows; ++row) {
                float4 m = read(ins.src[1], row);
                r[row] = four ? dot4(a, m) : dot3(a, m);
            }
            return r;
        }
        // Chooses for each component separately, and zero counts as positive.
        case opcode::cmp: {
            float4 a = S(0), b = S(1), c = S(2), r;
            for (unsigned i = 0; i < 4; ++i)
                r[i] = a[i] >= 0 ? b[i] : c[i];
            return r;
        }
        case opcode::dp2add: {
            float4 a = S(0), b = S(1);
            return splat(a[0] * b[0] + a[1] * b[1] + S(2)[3]);
        }
        case opcode::tex: {
            float4 c = S(0);
            float bias = 0;
            // Projection divides x, y and z by w, so (2, 4, 6, 2) samples at (1, 2, 3); a bias is
            // passed on to the sampler instead.
            if (ins.control == texldProject) {
                float w = c[3];
                for (unsigned i = 0; i < 3; ++i)
                    c[i] /= w;
            } else if (ins.control == texldBias) {
                bias = c[3];
            }
            return (*sample)(ins.src[1].number, c, bias);
        }
        default:
            return {};
        }
    }

    // Executes the instructions once, in order. texkill and mova are handled before execute()
    // because they set the killed flag and the address register, which target() does not cover.
    void run() {
        for (const auto& ins : p.instructions) {
            if (ins.op == opcode::nop) continue;
            if (ins.op == opcode::texkill) {
                float4 v = raw(ins.dst.type, ins.dst.number);
                // A killed pixel still runs to the end, so its colour and depth are filled in as
                // well.
                if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) killed = true; // all four from ps_2_0
                continue;
            }
            if (ins.op == opcode::mova) {
                float4 a = read(ins.src[0]);
                // Adding 0.5 and rounding down sends halves upwards: 2.5 gives 3 and -2.5 gives
                // -2.
                for (unsigned i = 0; i < 4; ++i)
                    if (ins.dst.mask >> i & 1) address[i] = int(std::floor(a[i] + 0.5f)); // round to nearest
                continue;
            }
            float4 value = execute(ins);
            if (ins.dst.saturate())
                for (auto& x : value)
                    x = std::clamp(x, 0.0f, 1.0f);
            float4* out = target(ins.dst);
            if (!out) continue;
            // Components outside the mask keep their earlier value; a mask of 3 writes only x and
            // y.
            for (unsigned i = 0; i < 4; ++i)
                if (ins.dst.mask >> i & 1) (*out)[i] = value[i];
        }
    }
};

float4 clamped(float4 v) {
    for (auto& x : v)
        x = std::clamp(x, 0.0f, 1.0f);
    return v;
}

} // namespace

vertexOutput runVertex(const program& p, const float4* constants, const float4* inputs) {
    machine m{p, constants};
    // Copies all 16 registers, so the caller's array must be that long even if the program reads
    // fewer.
    std::copy(inputs, inputs + 16, m.inputs);
    // Starting values for a program that leaves the position or the point size unwritten, in whole
    // or in part.
    m.rast[0] = {0, 0, 0, 1};
    m.rast[2] = {1, 1, 1, 1};
    m.run();
    vertexOutput out;
    out.position = m.rast[0];
    out.fog = m.rast[1];
    out.pointSize = m.rast[2];
    // D3D9 rule: colour outputs are clamped before interpolation.
    out.color[0] = clamped(m.attr[0]);
    out.color[1] = clamped(m.attr[1]);
    std::copy(m.texOut, m.texOut + 8, out.tex);
    return out;
}

pixelOutput runPixel(const program& p, const float4* constants, const pixelInput& in, const sampler& sample) {
    machine m{p, constants};
    m.inputs[0] = in.color[0];
    m.inputs[1] = in.color[1];
    std::copy(in.tex, in.tex + 8, m.textures);
    m.sample = &sample;
    m.run();
    pixelOutput out;
    out.color = m.colorOut;
    // Depth is the x component, and stays 0 when the program does not write it.
    out.depth = m.depthOut[0];
    out.killed = m.killed;
    return out;
}

} // namespace shaderInterp
