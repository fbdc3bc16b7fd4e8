// Shader assembly text <-> Direct3D 9 token streams (vs_2_0 / ps_2_0).
//
// Syntax, one statement per line; `//` and `;` start a comment:
//   vs_2_0 | vs_2_x | ps_2_0 | ps_2_x            first statement
//   .creator "text"                              creator string of the constant table
//   .const <name>, <register>, <count>, <type>   a constant table entry; type is float, float2..float4,
//                                                floatRxC (a matrix, one row per register), sampler2d,
//                                                samplercube or sampler3d; any .const makes the stream
//                                                carry a "CTAB" comment right after the version token
//   dcl_<usage>[index] v#[.mask]                 vertex inputs: position normal texcoord color ...
//   dcl t#[.mask] | dcl v#[.mask]                pixel inputs
//   dcl_2d s# | dcl_cube s# | dcl_volume s#      samplers
//   def c#, x, y, z, w
//   <op>[_sat][_pp][_centroid] dst[.mask], [-]src[.swizzle][_abs], ...
//     ops: the names of shaderCode::opcodeTable(), plus texldp and texldb
//     registers: r# v# c# t# s# a0 oPos oFog oPts oD# oT# oC# oDepth; in vertex programs a constant
//     may be addressed relatively as c[a0.x + n] (written by mova a0.x, ...)
//     a swizzle of fewer than four letters repeats its last letter (.x = .xxxx, .xy = .xyyy)
// The assembled stream is checked with shaderCode::decode, so whatever assembles is accepted by
// the device's translator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "d3d9/gl/shader_translate.h"

namespace shaderAsm {

// Assembles text; on failure returns false with error = "line N: message" and tokens untouched.
bool assemble(std::string_view text, std::vector<std::uint32_t>& tokens, std::string& error);

// Text of a decoded program in the syntax above, in canonical order (constant table, definitions,
// declarations, instructions); assembling it gives back the same program.
std::string disassemble(const shaderCode::program& p);

} // namespace shaderAsm
