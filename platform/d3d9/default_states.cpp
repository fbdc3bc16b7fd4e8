// Direct3D 9's documented default states (see default_states.h). Rows follow the order of the
// enumerations; each table is defined without a size, so a row count that differs from the header's
// does not compile; states this stand-in does not declare (tessellation, two-sided stencil, clip
// planes beyond the enable mask) are left out.
#include "d3d9/default_states.h"

#include <bit>

namespace d3d9 {
namespace {
// Holds the Direct3D 9 power-on values of render, texture-stage and sampler states as state/value
// rows, and copies them into caller-owned DWORD arrays indexed by the state's enumeration value.
// Each apply function loops over its own table, and the render and stage versions then write the
// values that depend on an argument and so cannot be fixed in a row. Array entries with neither a
// row nor such a later write keep their previous contents. The functions touch no device and keep
// no state of their own.
constexpr DWORD bitsOf(float f) {
    // Direct3D 9 takes float-valued states as the raw bits of the float in a DWORD, so a numeric
    // conversion would store the wrong value: 1.0f has to become 0x3F800000, not 1.
    return std::bit_cast<DWORD>(f);
}
} // namespace

// Float states such as the fog range, point sizes and depth biases must go through bitsOf; a plain
// 1.0f would not be stored as its bit pattern.
const stateDefault renderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE}, // D3DZB_FALSE without an automatic depth-stencil surface
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, bitsOf(0.0f)},
    {D3DRS_FOGEND, bitsOf(1.0f)},
    {D3DRS_FOGDENSITY, bitsOf(1.0f)},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, // opaque white
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP0 + 1, 0},
    {D3DRS_WRAP0 + 2, 0},
    {D3DRS_WRAP0 + 3, 0},
    {D3DRS_WRAP0 + 4, 0},
    {D3DRS_WRAP0 + 5, 0},
    {D3DRS_WRAP0 + 6, 0},
    {D3DRS_WRAP0 + 7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, 0}, // D3DVBF_DISABLE
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, bitsOf(1.0f)},
    {D3DRS_POINTSIZE_MIN, bitsOf(1.0f)},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, bitsOf(1.0f)},
    {D3DRS_POINTSCALE_B, bitsOf(0.0f)},
    {D3DRS_POINTSCALE_C, bitsOf(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_POINTSIZE_MAX, bitsOf(64.0f)},
    {D3DRS_COLORWRITEENABLE, 0xF}, // red, green, blue and alpha
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, bitsOf(0.0f)},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_SRGBWRITEENABLE, FALSE},
    {D3DRS_DEPTHBIAS, bitsOf(0.0f)},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// One table serves every stage, so it holds the values for stages above 0. D3DTSS_TEXCOORDINDEX
// has no row because its default equals the stage number.
const stateDefault stageStateDefaults[] = {
    {D3DTSS_COLOROP, D3DTOP_DISABLE}, // stage 0: D3DTOP_MODULATE
    {D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {D3DTSS_COLORARG2, D3DTA_CURRENT},
    {D3DTSS_ALPHAOP, D3DTOP_DISABLE}, // stage 0: D3DTOP_SELECTARG1
    {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
    {D3DTSS_BUMPENVMAT00, bitsOf(0.0f)},
    {D3DTSS_BUMPENVMAT01, bitsOf(0.0f)},
    {D3DTSS_BUMPENVMAT10, bitsOf(0.0f)},
    {D3DTSS_BUMPENVMAT11, bitsOf(0.0f)},
    {D3DTSS_BUMPENVLSCALE, bitsOf(0.0f)},
    {D3DTSS_BUMPENVLOFFSET, bitsOf(0.0f)},
    {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {D3DTSS_COLORARG0, D3DTA_CURRENT},
    {D3DTSS_ALPHAARG0, D3DTA_CURRENT},
    {D3DTSS_RESULTARG, D3DTA_CURRENT},
    {D3DTSS_CONSTANT, 0},
};

// No value here depends on the sampler's index, so the rows need no correction after they are
// copied.
const stateDefault samplerStateDefaults[] = {
    {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
    {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
    {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP},
    {D3DSAMP_BORDERCOLOR, 0},
    {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
    {D3DSAMP_MINFILTER, D3DTEXF_POINT},
    {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_MIPMAPLODBIAS, bitsOf(0.0f)},
    {D3DSAMP_MAXMIPLEVEL, 0},
    {D3DSAMP_MAXANISOTROPY, 1},
    {D3DSAMP_SRGBTEXTURE, FALSE},
};

// Taking the array by reference to its exact size makes the compiler reject one meant for stage or
// sampler states when the counts differ.
void applyRenderStateDefaults(DWORD (&states)[D3DRS_COUNT], bool autoDepthStencil) {
    for (const stateDefault& row : renderStateDefaults)
        states[row.state] = row.value;
    // Must follow the loop, whose ZENABLE row would otherwise overwrite it with D3DZB_TRUE.
    states[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
}

// Fills the states of a single stage, so a caller runs it once per stage with that stage's own
// array.
void applyStageStateDefaults(DWORD (&states)[D3DTSS_COUNT], DWORD stage) {
    for (const stateDefault& row : stageStateDefaults)
        states[row.state] = row.value;
    // Stage 3, for example, reads texture coordinate set 3 by default.
    states[D3DTSS_TEXCOORDINDEX] = stage;
    // Only stage 0 starts enabled; the D3DTOP_DISABLE left in stage 1 ends the texture cascade
    // there. These writes have to come after the loop, which has just stored D3DTOP_DISABLE in
    // both operations.
    if (stage == 0) {
        states[D3DTSS_COLOROP] = D3DTOP_MODULATE;
        states[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    }
}

// Fills one sampler's array; calling it again restores the listed states to the same values.
void applySamplerStateDefaults(DWORD (&states)[D3DSAMP_COUNT]) {
    for (const stateDefault& row : samplerStateDefaults)
        states[row.state] = row.value;
}

} // namespace d3d9
