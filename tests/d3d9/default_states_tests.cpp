// A new device answers Direct3D 9's documented defaults, and the OpenGL and trace devices answer
// the same for every render, texture-stage and sampler state.
#include "d3d9/trace/trace.h"
#include "gl/glfixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

// Returns a reference that the caller must release. The pointer starts as null and the creation
// result is dropped, so callers assert on the pointer before they use it. The 64 x 64 size and
// D24S8 depth format match the fixture the GL device comes from.
IDirect3DDevice9* traceDevice(IDirect3D9* d3d, BOOL autoDepthStencil) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = autoDepthStencil;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device);
    return device;
}

// Holding the result code beside the value lets one EXPECT_EQ cover both: two devices agree only
// if they accept or refuse a state alike and leave the same number behind.
struct answer {
    HRESULT result;
    DWORD value;
    bool operator==(const answer&) const = default;
};

answer renderState(IDirect3DDevice9* d, DWORD state) {
    // The marker shows whether the getter wrote anything. If a call fails without touching its
    // output, the marker stays in the answer and is compared like a value.
    DWORD value = 0xDEADBEEF;
    const HRESULT hr = d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
    return {hr, value};
}
answer stageState(IDirect3DDevice9* d, DWORD stage, DWORD type) {
    DWORD value = 0xDEADBEEF;
    const HRESULT hr = d->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value);
    return {hr, value};
}
answer samplerState(IDirect3DDevice9* d, DWORD sampler, DWORD type) {
    DWORD value = 0xDEADBEEF;
    const HRESULT hr = d->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), &value);
    return {hr, value};
}

// Documented defaults, written out independently of the implementation's table.
enum class kind { render, stage, sampler };
// query() reads the unit for stage and sampler rows and ignores it for render states, which is why
// those rows carry 0.
struct documented {
    kind what;
    DWORD unit; // stage or sampler
    DWORD state;
    DWORD value;
    const char* name;
};
// Float states are listed as their bit patterns because the API passes them in a DWORD: 1.0f is
// 0x3F800000. The ZENABLE row holds only for devices created with an automatic depth surface, as
// both devices in the first test are.
const documented documentedDefaults[] = {
    {kind::render, 0, D3DRS_ZENABLE, D3DZB_TRUE, "ZENABLE with an automatic depth surface"},
    {kind::render, 0, D3DRS_LASTPIXEL, TRUE, "LASTPIXEL"},
    {kind::render, 0, D3DRS_CULLMODE, D3DCULL_CCW, "CULLMODE"},
    {kind::render, 0, D3DRS_ZFUNC, D3DCMP_LESSEQUAL, "ZFUNC"},
    {kind::render, 0, D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP, "STENCILFAIL"},
    {kind::render, 0, D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP, "STENCILZFAIL"},
    {kind::render, 0, D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, "STENCILPASS"},
    {kind::render, 0, D3DRS_STENCILFUNC, D3DCMP_ALWAYS, "STENCILFUNC"},
    {kind::render, 0, D3DRS_STENCILMASK, 0xFFFFFFFF, "STENCILMASK"},
    {kind::render, 0, D3DRS_STENCILWRITEMASK, 0xFFFFFFFF, "STENCILWRITEMASK"},
    {kind::render, 0, D3DRS_FOGEND, std::bit_cast<DWORD>(1.0f), "FOGEND"},
    {kind::render, 0, D3DRS_FOGDENSITY, std::bit_cast<DWORD>(1.0f), "FOGDENSITY"},
    {kind::render, 0, D3DRS_CLIPPING, TRUE, "CLIPPING"},
    {kind::render, 0, D3DRS_POINTSIZE_MIN, std::bit_cast<DWORD>(1.0f), "POINTSIZE_MIN"},
    {kind::render, 0, D3DRS_POINTSIZE_MAX, std::bit_cast<DWORD>(64.0f), "POINTSIZE_MAX"},
    {kind::render, 0, D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MULTISAMPLEMASK"},
    {kind::render, 0, D3DRS_SRCBLENDALPHA, D3DBLEND_ONE, "SRCBLENDALPHA"},
    {kind::render, 0, D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO, "DESTBLENDALPHA"},
    {kind::render, 0, D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD, "BLENDOPALPHA"},
    {kind::render, 0, D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, "TEXTUREFACTOR"},
    {kind::render, 0, D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, "AMBIENTMATERIALSOURCE"},
    {kind::stage, 0, D3DTSS_COLOROP, D3DTOP_MODULATE, "stage 0 COLOROP"},
    {kind::stage, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, "stage 0 ALPHAOP"},
    {kind::stage, 1, D3DTSS_COLOROP, D3DTOP_DISABLE, "stage 1 COLOROP"},
    {kind::stage, 7, D3DTSS_ALPHAOP, D3DTOP_DISABLE, "stage 7 ALPHAOP"},
    {kind::stage, 5, D3DTSS_TEXCOORDINDEX, 5, "stage 5 TEXCOORDINDEX"},
    {kind::stage, 2, D3DTSS_COLORARG0, D3DTA_CURRENT, "stage 2 COLORARG0"},
    {kind::stage, 3, D3DTSS_RESULTARG, D3DTA_CURRENT, "stage 3 RESULTARG"},
    {kind::sampler, 9, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP, "sampler 9 ADDRESSV"},
    {kind::sampler, 0, D3DSAMP_MINFILTER, D3DTEXF_POINT, "sampler 0 MINFILTER"},
    {kind::sampler, 15, D3DSAMP_MIPFILTER, D3DTEXF_NONE, "sampler 15 MIPFILTER"},
    {kind::sampler, 4, D3DSAMP_MAXANISOTROPY, 1, "sampler 4 MAXANISOTROPY"},
};

// The default branch serves the sampler rows and gives each path a return value. A new kind would
// need its own case, or it would be asked as a sampler state.
answer query(IDirect3DDevice9* d, const documented& c) {
    switch (c.what) {
    case kind::render:
        return renderState(d, c.state);
    case kind::stage:
        return stageState(d, c.unit, c.state);
    default:
        return samplerState(d, c.unit, c.state);
    }
}

} // namespace

TEST(defaultStates, glAndTraceDevicesAnswerTheSame) {
    gltest::deviceFixture f(64, 64); // D24S8 automatic depth surface
    ASSERT_TRUE(f.ok()) << f.error;
    // The fixture's device already exists when the recorder is constructed, and the recorder
    // exists before Direct3DCreate9 is called. This order gives the test one device of each sort
    // in the same process.
    d3d9trace::recorder trace;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice9* traced = traceDevice(d3d, TRUE);
    ASSERT_NE(traced, nullptr);
    IDirect3DDevice9* gl = f.device;

    // The loop starts at 0 and runs through numbers that name no render state, so the two devices
    // must also treat those alike.
    for (DWORD state = 0; state < D3DRS_COUNT; ++state)
        EXPECT_EQ(renderState(gl, state), renderState(traced, state)) << "render state " << state;
    for (DWORD stage = 0; stage < 8; ++stage)
        for (DWORD type = 0; type < D3DTSS_COUNT; ++type)
            EXPECT_EQ(stageState(gl, stage, type), stageState(traced, stage, type))
                << "stage " << stage << " state " << type;
    for (DWORD sampler = 0; sampler < 16; ++sampler)
        for (DWORD type = 0; type < D3DSAMP_COUNT; ++type)
            EXPECT_EQ(samplerState(gl, sampler, type), samplerState(traced, sampler, type))
                << "sampler " << sampler << " state " << type;

    // Comparing the devices with each other would miss a default that both get wrong in the same
    // way. The table pins the values themselves and also requires D3D_OK.
    for (const documented& c : documentedDefaults) {
        EXPECT_EQ(query(gl, c), (answer{D3D_OK, c.value})) << "gl device: " << c.name;
        EXPECT_EQ(query(traced, c), (answer{D3D_OK, c.value})) << "trace device: " << c.name;
    }
    traced->Release();
    d3d->Release();
}

TEST(defaultStates, depthTestIsOffWithoutAnAutomaticDepthSurface) {
    d3d9trace::recorder trace;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice9* traced = traceDevice(d3d, FALSE);
    ASSERT_NE(traced, nullptr);
    // With EnableAutoDepthStencil off, the same state that the table expects as D3DZB_TRUE must
    // start as D3DZB_FALSE.
    EXPECT_EQ(renderState(traced, D3DRS_ZENABLE), (answer{D3D_OK, D3DZB_FALSE}));
    traced->Release();
    d3d->Release();
}
