// How each Direct3D format is stored in each profile. Direct3D layouts: A8R8G8B8 is the bytes
// B, G, R, A; A4R4G4B4 a 16-bit word with alpha on top; G16R16 red in the low word. Formats
// Direct3D reads without a channel give 1 for it (X8, G16R16's blue and alpha), A8 gives black.
//
// The core profile uploads Direct3D's bytes as they are (GL_BGRA and the _REV packed types) and
// fixes the channels with texture swizzles. In both, X8 formats are stored without alpha, so that a
// render target of one reads alpha 1 in blending (D3DBLEND_DESTALPHA) as well as in sampling. ES 3.0 has
// neither BGRA uploads nor (in WebGL 2) swizzles: texels are converted where the layer uploads, formats
// without alpha are stored without one (so sampling and blending read alpha as 1), and A8 / L8 use GL's alpha
// and luminance formats.
#include "d3d9/gl/profile.h"

#include <cstring>
#include <iterator>

namespace d3d9gl {

namespace {

// Spelled out where a format needs a token the ES headers do not name (EXT_texture_norm16).
constexpr GLenum rg16 = 0x822C, rgba16 = 0x805B;

// Depth-stencil buffers, the same in both. D24X4S4 and D24X8 get a 24-bit depth with an 8-bit
// stencil (a superset).
// clang-format off
const formatInfo depthFormats[] = {
    //  format          bytes internal               external             type                                swizzle tex    rt     depth stencil opaque
    {D3DFMT_D24S8,   4, GL_DEPTH24_STENCIL8,  GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8,              {}, false, false, true, true,  false},
    {D3DFMT_D24X8,   4, GL_DEPTH24_STENCIL8,  GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8,              {}, false, false, true, false, false},
    {D3DFMT_D24X4S4, 4, GL_DEPTH24_STENCIL8,  GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8,              {}, false, false, true, true,  false},
    {D3DFMT_D24FS8,  8, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,   GL_FLOAT_32_UNSIGNED_INT_24_8_REV, {}, false, false, true, true,  false},
    {D3DFMT_D16,     2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,                 {}, false, false, true, false, false},
};
// clang-format on

#ifndef ZT_GL_ES_ONLY
// clang-format off
const formatInfo coreFormats[] = {
    //  format                bytes internal          external  type                              swizzle                                 tex   rt     depth  stencil opaque
    {D3DFMT_A8R8G8B8,      4, GL_RGBA8,   GL_BGRA, GL_UNSIGNED_BYTE,              {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true, true,  false, false, false},
    {D3DFMT_X8R8G8B8,      4, GL_RGB8,    GL_BGRA, GL_UNSIGNED_BYTE,              {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},   true, true,  false, false, true},
    {D3DFMT_A4R4G4B4,      2, GL_RGBA4,   GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true, true,  false, false, false},
    {D3DFMT_X4R4G4B4,      2, GL_RGBA4,   GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},   true, false, false, false, true},
    {D3DFMT_A1R5G5B5,      2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true, false, false, false, false},
    {D3DFMT_X1R5G5B5,      2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},   true, false, false, false, true},
    {D3DFMT_R5G6B5,        2, GL_RGB565,  GL_RGB,  GL_UNSIGNED_SHORT_5_6_5,       {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},   true, true,  false, false, true},
    {D3DFMT_A8B8G8R8,      4, GL_RGBA8,   GL_RGBA, GL_UNSIGNED_BYTE,              {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true, true,  false, false, false},
    {D3DFMT_X8B8G8R8,      4, GL_RGB8,    GL_RGBA, GL_UNSIGNED_BYTE,              {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},   true, true,  false, false, true},
    {D3DFMT_G16R16,        4, GL_RG16,    GL_RG,   GL_UNSIGNED_SHORT,             {GL_RED, GL_GREEN, GL_ONE, GL_ONE},    true, true,  false, false, true},
    {D3DFMT_A16B16G16R16,  8, GL_RGBA16,  GL_RGBA, GL_UNSIGNED_SHORT,             {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true, true,  false, false, false},
    {D3DFMT_A8,            1, GL_R8,      GL_RED,  GL_UNSIGNED_BYTE,              {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED},   true, false, false, false, false},
    {D3DFMT_L8,            1, GL_R8,      GL_RED,  GL_UNSIGNED_BYTE,              {GL_RED, GL_RED, GL_RED, GL_ONE},      true, false, false, false, true},
    {D3DFMT_R32F,          4, GL_R32F,    GL_RED,  GL_FLOAT,                      {GL_RED, GL_ONE, GL_ONE, GL_ONE},      true, true,  false, false, true},
    {D3DFMT_G32R32F,       8, GL_RG32F,   GL_RG,   GL_FLOAT,                      {GL_RED, GL_GREEN, GL_ONE, GL_ONE},    true, true,  false, false, true},
    {D3DFMT_A32B32G32R32F, 16, GL_RGBA32F, GL_RGBA, GL_FLOAT,                     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true, true,  false, false, false},
};
// clang-format on
#endif

// clang-format off
const formatInfo esFormats[] = {
    //  format                bytes internal          external        type                        swizzle   tex   rt     depth  stencil opaque conversion                            upload bytes
    {D3DFMT_A8R8G8B8,      4, GL_RGBA8,      GL_RGBA,      GL_UNSIGNED_BYTE,          {}, true, true,  false, false, false, uploadConversion::bgraToRgba,          4},
    {D3DFMT_X8R8G8B8,      4, GL_RGB8,       GL_RGB,       GL_UNSIGNED_BYTE,          {}, true, true,  false, false, true,  uploadConversion::bgrxToRgb,           3},
    {D3DFMT_A4R4G4B4,      2, GL_RGBA4,      GL_RGBA,      GL_UNSIGNED_SHORT_4_4_4_4, {}, true, true,  false, false, false, uploadConversion::argb4444ToRgba,      2},
    {D3DFMT_X4R4G4B4,      2, GL_RGBA4,      GL_RGBA,      GL_UNSIGNED_SHORT_4_4_4_4, {}, true, false, false, false, true,  uploadConversion::xrgb4444ToRgba,      2},
    {D3DFMT_A1R5G5B5,      2, GL_RGB5_A1,    GL_RGBA,      GL_UNSIGNED_SHORT_5_5_5_1, {}, true, false, false, false, false, uploadConversion::argb1555ToRgba,      2},
    {D3DFMT_X1R5G5B5,      2, GL_RGB5_A1,    GL_RGBA,      GL_UNSIGNED_SHORT_5_5_5_1, {}, true, false, false, false, true,  uploadConversion::xrgb1555ToRgba,      2},
    {D3DFMT_R5G6B5,        2, GL_RGB565,     GL_RGB,       GL_UNSIGNED_SHORT_5_6_5,   {}, true, true,  false, false, true,  uploadConversion::none,                2},
    {D3DFMT_A8B8G8R8,      4, GL_RGBA8,      GL_RGBA,      GL_UNSIGNED_BYTE,          {}, true, true,  false, false, false, uploadConversion::none,                4},
    {D3DFMT_X8B8G8R8,      4, GL_RGB8,       GL_RGB,       GL_UNSIGNED_BYTE,          {}, true, true,  false, false, true,  uploadConversion::rgbxToRgb,           3},
    // 16-bit normalised channels need EXT_texture_norm16 (checked when the context is made); G16R16's
    // blue reads 0 here, not Direct3D's 1, as there is no swizzle to fix it.
    {D3DFMT_G16R16,        4, rg16,          GL_RG,        GL_UNSIGNED_SHORT,         {}, true, true,  false, false, true,  uploadConversion::none,                4},
    {D3DFMT_A16B16G16R16,  8, rgba16,        GL_RGBA,      GL_UNSIGNED_SHORT,         {}, true, true,  false, false, false, uploadConversion::none,                8},
    {D3DFMT_A8,            1, GL_ALPHA,      GL_ALPHA,     GL_UNSIGNED_BYTE,          {}, true, false, false, false, false, uploadConversion::none,                1},
    {D3DFMT_L8,            1, GL_LUMINANCE,  GL_LUMINANCE, GL_UNSIGNED_BYTE,          {}, true, false, false, false, true,  uploadConversion::none,                1},
    // Float colour buffers are an extension in ES 3.0: float formats are textures only.
    {D3DFMT_R32F,          4, GL_RGBA32F,    GL_RGBA,      GL_FLOAT,                  {}, true, false, false, false, true,  uploadConversion::redFloatToRgba,      16},
    {D3DFMT_G32R32F,       8, GL_RGBA32F,    GL_RGBA,      GL_FLOAT,                  {}, true, false, false, false, true,  uploadConversion::redGreenFloatToRgba, 16},
    {D3DFMT_A32B32G32R32F, 16, GL_RGBA32F,   GL_RGBA,      GL_FLOAT,                  {}, true, false, false, false, false, uploadConversion::none,                16},
};
// clang-format on

template <std::size_t n> const formatInfo* lookUp(const formatInfo (&table)[n], D3DFORMAT format) {
    for (const formatInfo& f : table)
        if (f.format == format) return &f;
    for (const formatInfo& f : depthFormats)
        if (f.format == format) return &f;
    return nullptr;
}

std::uint16_t word(const std::uint8_t* p) {
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

} // namespace

const formatInfo* findFormat(profileKind profile, D3DFORMAT format, bool norm16) {
#ifndef ZT_GL_ES_ONLY
    if (profile == profileKind::core33) return lookUp(coreFormats, format);
#else
    (void)profile;
#endif
    if ((format == D3DFMT_G16R16 || format == D3DFMT_A16B16G16R16) && !norm16) return nullptr;
    return lookUp(esFormats, format);
}

void convertTexels(const formatInfo& f, const std::uint8_t* texels, std::size_t pitch, unsigned width,
                   unsigned height, std::vector<std::uint8_t>& out) {
    const std::size_t outBytes = static_cast<std::size_t>(f.uploadBytes ? f.uploadBytes : f.bytes);
    out.resize(outBytes * width * height);
    std::uint8_t* o = out.data();
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t* s = texels + pitch * y;
        for (unsigned x = 0; x < width; ++x, s += f.bytes, o += outBytes) {
            switch (f.convert) {
            case uploadConversion::none:
                std::memcpy(o, s, outBytes);
                break;
            case uploadConversion::bgraToRgba:
                o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = s[3];
                break;
            case uploadConversion::bgrxToRgb:
                o[0] = s[2], o[1] = s[1], o[2] = s[0];
                break;
            case uploadConversion::rgbxToRgb:
                o[0] = s[0], o[1] = s[1], o[2] = s[2];
                break;
            case uploadConversion::argb4444ToRgba:
            case uploadConversion::xrgb4444ToRgba: {
                std::uint16_t w = word(s);
                if (f.convert == uploadConversion::xrgb4444ToRgba) w |= 0xF000;
                const std::uint16_t r = static_cast<std::uint16_t>(w << 4 | w >> 12);
                std::memcpy(o, &r, 2);
                break;
            }
            case uploadConversion::argb1555ToRgba:
            case uploadConversion::xrgb1555ToRgba: {
                std::uint16_t w = word(s);
                if (f.convert == uploadConversion::xrgb1555ToRgba) w |= 0x8000;
                const std::uint16_t r = static_cast<std::uint16_t>(w << 1 | w >> 15);
                std::memcpy(o, &r, 2);
                break;
            }
            case uploadConversion::redFloatToRgba:
            case uploadConversion::redGreenFloatToRgba: {
                float c[4] = {0, 1, 1, 1};
                std::memcpy(c, s, static_cast<std::size_t>(f.bytes));
                std::memcpy(o, c, sizeof c);
                break;
            }
            }
        }
    }
}

} // namespace d3d9gl
