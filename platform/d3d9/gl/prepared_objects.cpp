// GL objects made before their first use, so that no frame creates one (a program's link costs a
// software rasteriser tens of milliseconds, one visible stall at every change of scene):
//   - the fixed-function programs our content draws with, made when the device is created, each
//     from the Direct3D state that shapes it, through the same key as a draw;
//   - for shader programs, every pair of a vertex and a pixel shader, linked when the second of
//     the two is created;
//   - the framebuffer of every colour target with every depth surface that fits it, made when the
//     second of the two is created.
// Prepared programs are linked here and checked at their first use, so that the driver compiles
// them beside the rest of the start-up. A program or framebuffer not prepared here is still made
// on its first use; bench_show's
// changes/gl run reports the GL objects any later frame creates, so a change of content shows there.
#include "d3d9/default_states.h"
#include "d3d9/gl/glimpl.h"

namespace d3d9gl {

namespace {

struct stageSetup {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2; // 0: the stage's defaults
    bool texture;                                                       // a texture is set
};

struct contentProgram {
    DWORD fvf;            // the vertex layout (a declaration of the same elements makes the same program)
    bool lit;             // LIGHTING, with point lights 0 and 1
    bool pointSprites;    // a point list with POINTSPRITEENABLE and POINTSCALEENABLE
    stageSetup stages[2]; // the stages after these are disabled
};

// The render states our content keeps throughout.
constexpr d3d9::stateDefault contentStates[] = {
    {D3DRS_SPECULARENABLE, TRUE},
    {D3DRS_NORMALIZENORMALS, TRUE},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL},
};

constexpr DWORD screenQuads = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD screenQuads2 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;
constexpr DWORD meshes = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

constexpr stageSetup textureTimesDiffuse = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                            D3DTA_TEXTURE,   D3DTA_DIFFUSE, true};
constexpr stageSetup untextured = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                   D3DTA_TEXTURE,   D3DTA_DIFFUSE, false};
constexpr stageSetup diffuseAlpha = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                     D3DTA_DIFFUSE,   D3DTA_DIFFUSE, true};
constexpr stageSetup textureAlphaTimesDiffuse = {
    D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true};
constexpr stageSetup textureAlpha = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                     D3DTA_TEXTURE,   D3DTA_CURRENT, true};
constexpr stageSetup blendByFactor = {D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE,
                                      D3DTA_TEXTURE,           D3DTA_CURRENT, true};
constexpr stageSetup addTexture = {D3DTOP_ADD,    D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE,
                                   D3DTA_TEXTURE, D3DTA_CURRENT, true};
constexpr stageSetup none = {};

constexpr contentProgram contentPrograms[] = {
    // Pre-transformed quads with one or two coordinate sets.
    {screenQuads, false, false, {textureTimesDiffuse, none}},
    {screenQuads, false, false, {untextured, none}},
    {screenQuads, false, false, {textureAlphaTimesDiffuse, none}},
    {screenQuads, false, false, {textureAlpha, none}},
    {screenQuads2, false, false, {diffuseAlpha, blendByFactor}},
    {screenQuads2, false, false, {diffuseAlpha, addTexture}},
    // Meshes with normals: lit, unlit, and drawn as point sprites.
    {meshes, true, false, {textureTimesDiffuse, none}},
    {meshes, true, false, {untextured, none}},
    {meshes, false, false, {textureTimesDiffuse, none}},
    {meshes, false, false, {untextured, none}},
    {meshes, false, true, {textureTimesDiffuse, none}},
    {meshes, false, true, {diffuseAlpha, none}},
};

} // namespace

void device::prepareContentPrograms() {
    preparing = true;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr))) return;
    for (const contentProgram& row : contentPrograms) {
        setDefaults();
        for (const d3d9::stateDefault& state : contentStates)
            SetRenderState(static_cast<D3DRENDERSTATETYPE>(state.state), state.value);
        SetRenderState(D3DRS_LIGHTING, row.lit);
        for (DWORD light = 0; light < 2; ++light) {
            D3DLIGHT9 point{};
            point.Type = D3DLIGHT_POINT;
            point.Range = 1;
            SetLight(light, &point);
            LightEnable(light, row.lit);
        }
        SetRenderState(D3DRS_POINTSPRITEENABLE, row.pointSprites);
        SetRenderState(D3DRS_POINTSCALEENABLE, row.pointSprites);
        for (DWORD stage = 0; stage < 2; ++stage) {
            const stageSetup& s = row.stages[stage];
            SetTexture(stage, s.texture ? texture : nullptr);
            if (!s.colorOp) continue;
            SetTextureStageState(stage, D3DTSS_COLOROP, s.colorOp);
            SetTextureStageState(stage, D3DTSS_COLORARG1, s.colorArg1);
            SetTextureStageState(stage, D3DTSS_COLORARG2, s.colorArg2);
            SetTextureStageState(stage, D3DTSS_ALPHAOP, s.alphaOp);
            SetTextureStageState(stage, D3DTSS_ALPHAARG1, s.alphaArg1);
            SetTextureStageState(stage, D3DTSS_ALPHAARG2, s.alphaArg2);
        }
        SetFVF(row.fvf);
        keyDirty = true;
        chooseProgram(row.pointSprites ? D3DPT_POINTLIST : D3DPT_TRIANGLELIST);
    }
    // Back to a new device's state; the programs and the FVF declarations stay.
    for (DWORD stage = 0; stage < 2; ++stage)
        SetTexture(stage, nullptr);
    texture->Release();
    for (DWORD light = 0; light < 2; ++light)
        LightEnable(light, FALSE);
    setDefaults();
    SetVertexDeclaration(nullptr);
    currentProgram = nullptr;
    preparing = false;
    keyDirty = fixedStateDirty = true;
    texturesDirty = samplersDirty = 0xFFFF;
}

void device::prepareShaderPrograms(vertexShader* created) {
    vertexShaders.push_back(created);
    ffKey none;
    none.clear(); // a program of two shaders has no fixed-function part
    preparing = true;
    for (pixelShader* ps : pixelShaders)
        programFor(none, created, ps);
    preparing = false;
}

void device::prepareShaderPrograms(pixelShader* created) {
    pixelShaders.push_back(created);
    ffKey none;
    none.clear();
    preparing = true;
    for (vertexShader* vs : vertexShaders)
        programFor(none, vs, created);
    preparing = false;
}

void device::prepareFramebuffers(surface* created) {
    const bool depth = created->what == surface::kind::depthStencil;
    (depth ? depthSurfaces : colourTargets).push_back(created);
    auto fits = [](const surface* colour, const surface* d) {
        return d->width >= colour->width && d->height >= colour->height;
    };
    if (depth) {
        for (surface* colour : colourTargets)
            if (fits(colour, created)) framebufferFor(colour, created);
        return;
    }
    framebufferFor(created, nullptr);
    for (surface* d : depthSurfaces)
        if (fits(created, d)) framebufferFor(created, d);
}

} // namespace d3d9gl
