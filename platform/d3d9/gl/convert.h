// Direct3D values in the terms GL takes them. Internal to platform/d3d9/gl.
//
// [SECTION] Values     float bits of DWORD states, D3DCOLOR as four floats
// [SECTION] Matrices   Direct3D's row-vector layout
// [SECTION] Enums      comparison, blend, blend operation, stencil operation, address mode
#pragma once

#include "d3d9/d3d9.h"
#include "d3d9/matrix.h"

#include "d3d9/gl/gl_api.h"

namespace d3d9gl {

// [SECTION] Values
DWORD floatBits(float f);                // a float state's DWORD (same bits)
float bitsFloat(DWORD d);                // the float a DWORD state holds
void colourOf(D3DCOLOR c, float out[4]); // r, g, b, a in 0..1

// [SECTION] Matrices
using d3d9::identityMatrix;
using d3d9::multiply;                                // a then b, as Direct3D composes
void normalMatrix(const D3DMATRIX& m, float out[9]); // inverse transpose of the upper 3 x 3

// [SECTION] Enums
GLenum compareOf(DWORD f); // D3DCMPFUNC
// D3DBLEND (not the BOTH* pairs).
GLenum blendOf(DWORD b);
GLenum blendOpOf(DWORD op);   // D3DBLENDOP
GLenum stencilOpOf(DWORD op); // D3DSTENCILOP
// D3DTEXTUREADDRESS as a GL wrap mode. MIRRORONCE mirrors once and then clamps: the driver's mirror
// clamp where it has one; otherwise the wrap is CLAMP_TO_EDGE and foldInShader asks the program to
// sample at |coordinate| on that axis (the same texels, as the texel grid is symmetric about 0).
struct wrapMode {
    GLenum wrap;
    bool foldInShader;
};
wrapMode addressOf(DWORD a, bool mirrorClamp);

} // namespace d3d9gl
