// The two OpenGL profiles the device runs on, OpenGL 3.3 core and OpenGL ES 3.0 (what browsers
// offer as WebGL 2), and every difference between them, one entry per concern. The rest of the
// implementation is the same for both and asks the active profile where they differ.
//
// Index
//   [SECTION] Choice      which profile: ZANTHOPIA_GL=es3 natively, always ES in the browser build
//   [SECTION] Formats     how each Direct3D format is stored, uploaded and converted (formats.cpp)
//   [SECTION] Profile     the table of differences
//
// What ES 3.0 lacks and what it becomes (the same in both profiles unless the table says otherwise):
//   GLSL 3.30                    GLSL ES 3.00 from the same generators (glslDialect: version, precisions)
//   glPolygonMode                wireframe as edge lines, point fill as points (fillPath)
//   GL_DEPTH_CLAMP               both: pre-transformed depth is clamped in the generated vertex program
//   glClipControl                the generated vertex programs map Direct3D's 0..w depth (clipAdjust.w)
//   GL_BGRA attribute size       both: D3DCOLOR read as four bytes and swizzled in the vertex program
//   GL_POINT_SPRITE_COORD_ORIGIN the pixel program flips gl_PointCoord.y (glslDialect::spriteCoord)
//   glPointSize, PROGRAM_POINT_SIZE  both: every vertex program writes gl_PointSize
//   glDrawElementsBaseVertex     both: the base vertex offsets the attribute bindings
//   BGRA uploads, texture swizzle    converted where the layer uploads (formats.cpp); X8 stored as RGB8
//   GL_CLAMP_TO_BORDER, LOD bias, border colour   refused by SetSamplerState with a log line
//   GL_BGRA read-back            read as RGBA through a framebuffer, red and blue swapped on the CPU
#pragma once

#include "d3d9/d3d9.h"
#include "d3d9/gl/gl_api.h"
#include "d3d9/gl/shader_translate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9gl {

// [SECTION] Choice
enum class profileKind : std::uint8_t { core33, es30 };

// The profile a new Direct3D object uses: ES in the browser build; natively ZANTHOPIA_GL=es3 asks
// for ES, unset or "core" for 3.3 core. Any other value is logged and gives core.
profileKind requestedProfile();

// [SECTION] Formats
// How texels of a Direct3D layout become the bytes GL is given.
enum class uploadConversion : std::uint8_t {
    none,                // the Direct3D bytes as they are
    bgraToRgba,          // A8R8G8B8: bytes B, G, R, A to R, G, B, A
    bgrxToRgb,           // X8R8G8B8: bytes B, G, R, x to R, G, B
    rgbxToRgb,           // X8B8G8R8: bytes R, G, B, x to R, G, B
    argb4444ToRgba,      // A4R4G4B4 word to GL's R, G, B, A nibbles (alpha lowest)
    xrgb4444ToRgba,      // X4R4G4B4: the same with alpha 15
    argb1555ToRgba,      // A1R5G5B5 word to GL's 5, 5, 5, 1 (alpha lowest)
    xrgb1555ToRgba,      // X1R5G5B5: the same with alpha 1
    redFloatToRgba,      // R32F to R, 1, 1, 1 floats
    redGreenFloatToRgba, // G32R32F to R, G, 1, 1 floats
};

struct formatInfo {
    D3DFORMAT format;
    int bytes;             // per texel, as Direct3D lays it out
    GLenum internal;       // GL internal format
    GLenum external, type; // upload / read-back format and type (after the conversion)
    GLint swizzle[4];      // what sampling returns for r, g, b, a (identity where the profile has none)
    bool texture;          // can be sampled
    bool renderTarget;     // can be rendered to
    bool depth, stencil;   // a depth-stencil format
    bool opaque;           // no alpha in Direct3D's layout: it reads 1
    uploadConversion convert = uploadConversion::none;
    int uploadBytes = 0; // per texel after the conversion (0: `bytes`)
};

// The formats of a profile, and their lookup (nullptr for formats the profile does not offer).
// `norm16`: the ES driver offers 16-bit normalised formats (EXT_texture_norm16); the core
// profile always has them.
const formatInfo* findFormat(profileKind profile, D3DFORMAT format, bool norm16);
// Texels of `width` x `height` in Direct3D's layout (rows `pitch` bytes apart) as GL is to be given
// them: packed rows of uploadBytes per texel. Only for formats whose conversion is not `none`.
void convertTexels(const formatInfo& f, const std::uint8_t* texels, std::size_t pitch, unsigned width,
                   unsigned height, std::vector<std::uint8_t>& out);

// [SECTION] Profile
// How D3DFILL_WIREFRAME and D3DFILL_POINT are drawn.
enum class fillPath : std::uint8_t {
    polygonMode, // glPolygonMode
    primitives,  // the draw's triangles become edge lines (or their vertices points) on the CPU side
};

struct glProfile {
    profileKind kind;
    const char* name; // for logs
    // context
    int major, minor, sdlProfileMask;
    // shaders
    const shaderCode::glslDialect* glsl;
    // fill modes
    fillPath fill;
    void (*polygonMode)(DWORD fillMode); // D3DFILLMODE; fillPath::polygonMode only
    // depth
    bool clipControl; // glClipControl may be used where the driver has it
    void (*clearDepth)(float depth);
    void (*depthRange)(float near, float far);
    // samplers
    bool borderAddress; // GL_CLAMP_TO_BORDER and the border colour
    bool lodBias;       // GL_TEXTURE_LOD_BIAS
    // the sampler parameters only one profile has: LOD bias and border colour (D3DCOLOR)
    void (*samplerExtras)(GLuint sampler, float lodBias, DWORD borderColour);
    bool textureSwizzle; // GL_TEXTURE_SWIZZLE_*
    // once per context: what exists in one profile only (program point sizes, glClipControl when
    // the driver has it)
    void (*contextSetup)(bool clipControl);
    // read-back of a colour framebuffer into 0xAARRGGBB words (bytes B, G, R, A)
    void (*readBgra)(GLint x, GLint y, GLsizei width, GLsizei height, std::uint32_t* pixels);
};

const glProfile& profileOf(profileKind kind);

// Whether a SetSamplerState value can be honoured on the profile. ES 3.0 has no border addressing
// (D3DTADDRESS_BORDER) and no LOD bias: those are refused, with a log line, and the state keeps
// its value, rather than drawn differently.
bool samplerStateAvailable(const glProfile& profile, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);

} // namespace d3d9gl
