// Direct3D 9 shader token streams (vs_2_0, ps_2_0): the token format, a decoder into a checked
// program, and the translation of a decoded program into GLSL 3.30 core or GLSL ES 3.00.
//
// Index
//   [SECTION] Token format      public Direct3D 9 shader code layout: opcodes, register types, bit fields
//   [SECTION] Decoded program   what decode() yields: declarations, definitions, instructions, constant table
//   [SECTION] Opcode table      name, operand count and the shader kinds each instruction is valid in
//   [SECTION] GLSL              translate(): one GLSL stage per program, with its interface to the device
//
// No GL and no Direct3D objects here: the assembler (tools/shaderasm), the CPU interpreter of the
// tests and the gl device share this code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shaderCode {

// [SECTION] Token format ----------------------------------------------------------------------

enum class opcode : std::uint16_t {
    nop = 0,
    mov = 1,
    add = 2,
    sub = 3,
    mad = 4,
    mul = 5,
    rcp = 6,
    rsq = 7,
    dp3 = 8,
    dp4 = 9,
    min = 10,
    max = 11,
    slt = 12,
    sge = 13,
    exp = 14,
    log = 15,
    lit = 16,
    dst = 17,
    lrp = 18,
    frc = 19,
    m4x4 = 20,
    m4x3 = 21,
    m3x4 = 22,
    m3x3 = 23,
    m3x2 = 24,
    dcl = 31,
    pow = 32,
    crs = 33,
    sgn = 34,
    abs = 35,
    nrm = 36,
    sincos = 37,
    mova = 46,
    texkill = 65,
    tex = 66, // texld; the control field selects texldp / texldb
    def = 81,
    cmp = 88,
    dp2add = 90,
    comment = 0xFFFE,
    end = 0xFFFF,
};

enum class registerType : std::uint8_t {
    temp = 0,        // r#
    input = 1,       // v#: vertex inputs, pixel colour inputs
    constant = 2,    // c#
    texture = 3,     // t# in pixel programs; the address register a0 in vertex programs
    rastOut = 4,     // oPos (0), oFog (1), oPts (2)
    attrOut = 5,     // oD0, oD1
    texCoordOut = 6, // oT0..oT7
    constInt = 7,    // i#
    colorOut = 8,    // oC0..oC3
    depthOut = 9,    // oDepth
    sampler = 10,    // s#
    constBool = 14,  // b#
};

enum class sourceModifier : std::uint8_t { none = 0, negate = 1, abs = 11, absNegate = 12 };

enum class textureType : std::uint8_t { unknown = 0, texture2d = 2, cube = 3, volume = 4 };

// D3DDECLUSAGE values of vertex input declarations.
enum class declUsage : std::uint8_t {
    position = 0,
    blendWeight = 1,
    blendIndices = 2,
    normal = 3,
    pointSize = 4,
    texCoord = 5,
    tangent = 6,
    binormal = 7,
    tessFactor = 8,
    positionT = 9,
    color = 10,
    fog = 11,
    depth = 12,
    sample = 13,
};

constexpr std::uint32_t vertexVersion(unsigned major, unsigned minor) {
    return 0xFFFE0000u | major << 8 | minor;
}
constexpr std::uint32_t pixelVersion(unsigned major, unsigned minor) {
    return 0xFFFF0000u | major << 8 | minor;
}
constexpr std::uint32_t endToken = 0x0000FFFFu;
constexpr std::uint32_t parameterBit = 0x80000000u; // set on every parameter token
constexpr unsigned identitySwizzle = 0xE4;          // .xyzw: two bits per component, x in the low bits
constexpr unsigned texldProject = 1, texldBias = 2; // control field of `tex`
constexpr unsigned modSaturate = 1, modPartialPrecision = 2, modCentroid = 4;

// Instruction token: opcode in bits 0-15, control in 16-23, the count of following tokens in 24-27.
constexpr std::uint32_t instructionToken(opcode op, unsigned length, unsigned control = 0) {
    return std::uint32_t(op) | (control & 0xFF) << 16 | (length & 0xF) << 24;
}
// Comment token: its size in words (not counting itself) in bits 16-30.
constexpr std::uint32_t commentToken(unsigned words) {
    return std::uint32_t(opcode::comment) | (words & 0x7FFF) << 16;
}
// Register number in bits 0-10, type split over bits 28-30 (low three) and 11-12 (high two).
constexpr std::uint32_t registerBits(registerType type, unsigned number) {
    unsigned t = unsigned(type);
    return parameterBit | (t & 7) << 28 | (t & 0x18) << 8 | (number & 0x7FF);
}
constexpr std::uint32_t destinationToken(registerType type, unsigned number, unsigned mask = 0xF,
                                         unsigned modifiers = 0) {
    return registerBits(type, number) | (mask & 0xF) << 16 | (modifiers & 0xF) << 20;
}
constexpr std::uint32_t sourceToken(registerType type, unsigned number, unsigned swizzle = identitySwizzle,
                                    sourceModifier modifier = sourceModifier::none) {
    return registerBits(type, number) | (swizzle & 0xFF) << 16 | unsigned(modifier) << 24;
}
// Relative addressing (vs_2_0): bit 13 of the source token, and the token that follows it names
// the address register component (a0, its swizzle's x selector).
constexpr std::uint32_t relativeBit = 0x2000;
constexpr std::uint32_t relativeToken(unsigned component) {
    return registerBits(registerType::texture, 0) | (component & 3) << 16;
}
// The word after a `dcl`: usage and index for vertex inputs, the texture type for samplers.
constexpr std::uint32_t dclUsageToken(declUsage usage, unsigned index = 0) {
    return parameterBit | unsigned(usage) | (index & 0xF) << 16;
}
constexpr std::uint32_t dclSamplerToken(textureType type) {
    return parameterBit | unsigned(type) << 27;
}
constexpr unsigned swizzleComponent(unsigned swizzle, unsigned i) {
    return swizzle >> (2 * i) & 3;
}

// [SECTION] Decoded program -------------------------------------------------------------------

struct destination {
    registerType type = registerType::temp;
    unsigned number = 0;
    unsigned mask = 0xF; // bit i: component i is written
    unsigned modifiers = 0;
    bool saturate() const { return modifiers & modSaturate; }
};

struct source {
    registerType type = registerType::temp;
    unsigned number = 0;
    unsigned swizzle = identitySwizzle;
    sourceModifier modifier = sourceModifier::none;
    bool relative = false;          // c[a0.? + number] (vertex programs)
    unsigned relativeComponent = 0; // which component of a0
};

struct instruction {
    opcode op = opcode::nop;
    unsigned control = 0;
    destination dst; // meaningful when the opcode has one (texkill's operand is stored here)
    source src[4];
    unsigned sourceCount = 0;
};

struct declaration {
    registerType type = registerType::input;
    unsigned number = 0;
    unsigned mask = 0xF;
    declUsage usage = declUsage::position; // vertex inputs only
    unsigned usageIndex = 0;
    textureType sampler = textureType::unknown; // samplers only
};

struct definition {
    unsigned number = 0; // c#
    float value[4] = {};
};

// One entry of an embedded constant table (a "CTAB" comment), when the stream carries one.
struct namedConstant {
    std::string name;
    unsigned registerSet = 0; // 0 bool, 1 int4, 2 float4, 3 sampler
    unsigned registerIndex = 0;
    unsigned registerCount = 0;
    unsigned typeClass = 0; // 0 scalar, 1 vector, 2 matrix rows, 3 matrix columns, 4 object
    unsigned type = 0;      // 3 float, 12 sampler2D, ...
    unsigned rows = 0, columns = 0;
};

struct program {
    bool pixel = false;
    unsigned major = 0, minor = 0;
    std::vector<declaration> declarations;
    std::vector<definition> definitions;
    std::vector<instruction> instructions;
    std::vector<namedConstant> constants;
    std::string creator, target; // from the constant table
    std::size_t words = 0;       // length of the stream, end token included
};

// Decodes and checks a token stream of at most maxWords words (the stream ends at its end
// token). Accepts vs_2_0 / vs_2_x and ps_2_0 / ps_2_x with the instructions of the opcode table;
// everything else (other versions, flow control, relative addressing other than of vertex
// constants by a0, ps_1_x modifiers, registers out of range, undeclared inputs, a missing end
// token) fails with a message naming the word.
bool decode(const std::uint32_t* tokens, std::size_t maxWords, program& out, std::string& error);

// Register limits of shader model 2.0.
struct registerLimits {
    unsigned temps, inputs, constants;
};
constexpr registerLimits vertexLimits{12, 16, 256};
constexpr registerLimits pixelLimits{12, 2, 32};
constexpr unsigned pixelTextures = 8, samplers = 16, texCoordOutputs = 8, colorOutputs = 4;

// [SECTION] Opcode table ----------------------------------------------------------------------

enum class operandKind : std::uint8_t {
    regular, // destination + sources
    dcl,
    def,
    texkill, // one operand, encoded as a destination
};

struct opcodeInfo {
    opcode op;
    const char* name; // the assembler mnemonic
    std::uint8_t sources;
    bool vertex, pixel; // valid in vs_2_0 / ps_2_0
    operandKind kind;
    std::uint8_t matrixRows; // m4x4 and friends: registers read from the second source
};

const opcodeInfo* findOpcode(opcode op);
const opcodeInfo* findOpcode(std::string_view name);
const std::vector<opcodeInfo>& opcodeTable();

// [SECTION] GLSL ------------------------------------------------------------------------------
//
// Interface of the translated stages (the fixed-function programs use the same names, so that a
// vertex program can feed a fixed-function pixel stage and back):
//   varyings   vec4 zt_color0, zt_color1 (oD0/oD1 -> v0/v1), vec4 zt_tex0..zt_tex7 (oT# -> t#)
//   uniforms   vec4 zt_vc[256] (vertex constants), vec4 zt_pc[32] (pixel constants); constants
//              given by `def` are compiled in and take precedence, as in Direct3D 9;
//              sampler zt_s# (sampler # reads texture unit #); vec2 zt_fold# per 2D sampler: 1 on an
//              axis samples at |coordinate| there (MIRRORONCE where the driver has no mirror clamp);
//              vec4 zt_clipAdjust in vertex programs (see below)
//   inputs     layout(location = #) in vec4 v#: the device binds the declaration element whose
//              usage and index the program declares for v# to attribute location #
//   output     layout(location = 0) out vec4 zt_fragColor (oC0); gl_FragDepth from oDepth
//
// Direct3D 9 rules the translation keeps: oD0/oD1 are clamped to 0..1; rcp(0) = rsq(0) = +inf,
// log(0) = -inf, rsq, log and pow's base take |x|; scalar instructions read the w component after
// the swizzle; mova rounds to nearest; c[a0 + n] outside c0..c255 reads zero.
//
// zt_clipAdjust carries what turns Direct3D clip space into OpenGL's: gl_Position.xy +=
// zt_clipAdjust.xy * w (the half-pixel shift of Direct3D's pixel centres), gl_Position.y *=
// zt_clipAdjust.z (-1 when the target is rendered upside down), and when zt_clipAdjust.w is 1 the
// depth is remapped from 0..w to -w..w (for contexts without glClipControl).
//
// Vertex inputs named in the uniform int zt_bgraInputs (bit #: v#) hold D3DCOLOR bytes B, G, R, A
// read as four normalised bytes; the program swizzles them to r, g, b, a. A program that does not
// write oPts draws points of the float uniform zt_pointSizeState (D3DRS_POINTSIZE). While the int
// uniform zt_pointDraw is not 0 (drawing a point list), points whose centre is outside the view are
// dropped, as Direct3D does, however wide they are.
// The GLSL a GL profile compiles: what opens every generated stage (the version line and, for ES,
// the default precisions), and where a point sprite's texture coordinate comes from. The generated
// code after it is the same for both.
struct glslDialect {
    const char* prologue;
    // A sprite's coordinate with (0, 0) at its top left, as Direct3D has it. Core sets
    // GL_POINT_SPRITE_COORD_ORIGIN to GL_LOWER_LEFT and reads gl_PointCoord as it is; ES has no such
    // state and flips gl_PointCoord.y (its origin is the upper left in GL window terms, which is
    // Direct3D's bottom in the flipped storage).
    const char* spriteCoord;
};
extern const glslDialect glsl330Core, glslEs300;

struct glslShader {
    std::string source;
    std::vector<declaration> inputs; // vertex programs: v# with usage and index
    unsigned samplerMask = 0;        // pixel programs: bit # set when s# is used
    textureType samplerTypes[samplers] = {};
    bool writesPointSize = false;
};

const char* colorVarying(unsigned i);   // "zt_color0", "zt_color1"
const char* textureVarying(unsigned i); // "zt_tex0" .. "zt_tex7"

bool translate(const program& p, glslShader& out, std::string& error,
               const glslDialect& dialect = glsl330Core);

// Format a float as a GLSL literal that reads back to the same bits.
std::string glslFloat(float value);

} // namespace shaderCode
