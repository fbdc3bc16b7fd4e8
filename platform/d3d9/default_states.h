// Direct3D 9's documented default render, texture-stage and sampler states: what a new device
// answers before the program sets anything. Both implementations (gl/ and trace/) start from here.
//
// [SECTION] Tables   one row per state that has a documented default (float states by their bits)
// [SECTION] Apply    fill a device's state arrays from the tables
#pragma once

#include "d3d9/d3d9.h"

#include <cstddef>

namespace d3d9 {

// [SECTION] Tables
struct stateDefault {
    DWORD state; // D3DRENDERSTATETYPE, D3DTEXTURESTAGESTATETYPE or D3DSAMPLERSTATETYPE
    DWORD value;
};
constexpr std::size_t renderStateDefaultCount = 73;
constexpr std::size_t stageStateDefaultCount = 17;
constexpr std::size_t samplerStateDefaultCount = 11;
// D3DRS_ZENABLE's row is the value with an automatic depth-stencil surface (D3DZB_FALSE without).
extern const stateDefault renderStateDefaults[renderStateDefaultCount];
// Rows for stages 1 and up; stage 0 modulates (COLOROP) and selects its texture's alpha (ALPHAOP),
// and stage n reads coordinate set n (TEXCOORDINDEX).
extern const stateDefault stageStateDefaults[stageStateDefaultCount];
extern const stateDefault samplerStateDefaults[samplerStateDefaultCount];

// [SECTION] Apply
void applyRenderStateDefaults(DWORD (&states)[D3DRS_COUNT], bool autoDepthStencil);
void applyStageStateDefaults(DWORD (&states)[D3DTSS_COUNT], DWORD stage);
void applySamplerStateDefaults(DWORD (&states)[D3DSAMP_COUNT]);

} // namespace d3d9
