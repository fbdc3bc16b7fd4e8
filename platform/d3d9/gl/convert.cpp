// Direct3D values in the terms GL takes them: float bits, colours, comparison, blend and stencil
// enumerations, address modes, row-vector matrices.
#include "d3d9/gl/convert.h"

#include <cmath>
#include <cstring>

#ifndef GL_MIRROR_CLAMP_TO_EDGE
#define GL_MIRROR_CLAMP_TO_EDGE 0x8743 // EXT_texture_mirror_clamp_to_edge on ES
#endif

namespace d3d9gl {

// Copies the four bytes with memcpy because reading a float through a DWORD pointer breaks the C++
// aliasing rules. 1.0f becomes 0x3F800000, and bitsFloat turns that back into exactly 1.0f.
DWORD floatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
float bitsFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

// Inverse transpose of the upper 3 x 3, for normals (row-vector layout).
void normalMatrix(const D3DMATRIX& m, float out[9]) {
    // a to i are the upper 3 x 3 read row by row. The translation row is left out, since a normal
    // is a direction and does not move with position.
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32,
                i = m._33;
    // Each capital is the signed cofactor of the element with the same small letter, so A belongs
    // to a and F to f.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    // Expansion along the first row, reusing its cofactors. A scale of (2, 1, 1) gives det 2 and k
    // 0.5; A is 1 and E is 2, so out[0] is 0.5 and out[4] is 1.
    const float det = a * A + b * B + c * C;
    // A matrix that is singular, or nearly so, yields nine zeros instead of infinities. A uniform
    // scale of 1e-11 has a determinant near 1e-33 and takes this path.
    const float k = std::fabs(det) > 1e-30f ? 1.0f / det : 0.0f;
    // inverse = adjugate / det, adjugate(r, c) = cofactor(c, r); we want the inverse's transpose:
    // element (r, c) of transpose(inverse) = cofactor(r, c) / det.
    const float cof[9] = {A, B, C, D, E, F, G, H, I};
    for (int n = 0; n < 9; ++n)
        out[n] = cof[n] * k;
}

void colourOf(D3DCOLOR c, float out[4]) {
    // D3DCOLOR packs alpha in the top byte, then red, green and blue. 0x80FF0000 comes out as 1,
    // 0, 0 and about 0.502.
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

GLenum compareOf(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        // D3DCMP_ALWAYS lands here together with values outside the enumeration, so an unknown
        // function lets the test pass.
        return GL_ALWAYS;
    }
}

GLenum blendOf(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum blendOpOf(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        // Covers D3DBLENDOP_ADD and unknown values.
        return GL_FUNC_ADD;
    }
}

GLenum stencilOpOf(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    // The two APIs name these the opposite way round: GL's plain INCR and DECR saturate,
    // Direct3D's wrap. At 255 in an 8-bit stencil, INCRSAT stays at 255 while INCR goes to 0.
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    // D3DSTENCILOP_KEEP and unknown values leave the stencil as it is.
    default:
        return GL_KEEP;
    }
}

wrapMode addressOf(DWORD a, bool mirrorClamp) {
    switch (a) {
    case D3DTADDRESS_MIRROR:
        return {GL_MIRRORED_REPEAT, false};
    case D3DTADDRESS_CLAMP:
        return {GL_CLAMP_TO_EDGE, false};
    case D3DTADDRESS_BORDER:
#ifdef ZT_GL_ES_ONLY
        return {GL_CLAMP_TO_EDGE, false}; // not reached: the ES profile refuses border addressing
#else
        return {GL_CLAMP_TO_BORDER, false};
#endif
    case D3DTADDRESS_MIRRORONCE:
        // With the fold, a coordinate of -0.25 samples at 0.25, and -3 becomes 3, which the clamp
        // then holds at the edge.
        return mirrorClamp ? wrapMode{GL_MIRROR_CLAMP_TO_EDGE, false} : wrapMode{GL_CLAMP_TO_EDGE, true};
    default:
        // D3DTADDRESS_WRAP and unknown values repeat.
        return {GL_REPEAT, false};
    }
}

} // namespace d3d9gl
