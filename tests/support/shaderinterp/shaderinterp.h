// A CPU interpreter of vs_2_0 / ps_2_0 programs decoded by shaderCode::decode, written from the
// instruction definitions of Direct3D 9 and independent of the GLSL translation it checks.
//
// Semantics kept on purpose (they differ from plain GLSL in places):
//   rsq and log take |x|; pow takes |x| as its base; rcp(0) and rsq(0) are +inf, log(0) is -inf;
//   scalar instructions (rcp rsq exp log pow sincos, dp2add's addend) read the w component after the
//   swizzle (the replicated one for the replicate swizzles they are written with);
//   constants given by `def` override the constant array; colour outputs oD0/oD1 are clamped to 0..1.
#pragma once

#include <array>
#include <functional>

#include "d3d9/gl/shader_translate.h"

namespace shaderInterp {

using float4 = std::array<float, 4>;

struct vertexOutput {
    float4 position{}, fog{}, pointSize{}, color[2]{}, tex[8]{};
};

struct pixelInput {
    float4 color[2]{}, tex[8]{};
};

struct pixelOutput {
    float4 color{};
    float depth = 0;
    bool killed = false;
};

// Returns the texel of sampler `unit` at coordinates (already divided by w for texldp); bias is
// texldb's w, 0 otherwise.
using sampler = std::function<float4(unsigned unit, const float4& coordinates, float bias)>;

// constants: 256 registers for a vertex program, 32 for a pixel program. inputs: v0..v15.
vertexOutput runVertex(const shaderCode::program& p, const float4* constants, const float4* inputs);
pixelOutput runPixel(const shaderCode::program& p, const float4* constants, const pixelInput& in,
                     const sampler& sample);

} // namespace shaderInterp
