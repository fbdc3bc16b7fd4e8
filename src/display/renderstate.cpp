// The device's render-state helpers: each one a fixed set of Direct3D calls, results not examined.
#include "display/device.h"

namespace {
// Diffuse and specular white, no ambient, a faint emissive glow.
const D3DMATERIAL9 defaultMaterial = {
    {1, 1, 1, 1},             // Diffuse (r, g, b, a)
    {0, 0, 0, 0},             // Ambient
    {1, 1, 1, 1},             // Specular
    {0.1f, 0.1f, 0.1f, 0.1f}, // Emissive
    10,                       // Power
};

// Reinterprets in place, so matrix4 has to keep the sixteen-float layout of D3DMATRIX; changing it
// would break the transforms set here.
const D3DMATRIX* asD3d(const matrix4* m) {
    return reinterpret_cast<const D3DMATRIX*>(m);
}

constexpr DWORD vertexShader20 = 0xFFFE0200; // D3DVS_VERSION(2, 0)
} // namespace

// Turning the test on also resets the comparison to LESS and enables depth writes, so a caller
// wanting other settings makes them afterwards. Turning it off leaves both states as they are.
void device::setDepthTest(bool on) {
    d3dDevice->SetRenderState(D3DRS_ZENABLE, on ? D3DZB_TRUE : D3DZB_FALSE);
    if (on) {
        setDepthCompare(true);
        setDepthWrite(true);
    }
}

void device::setDepthCompare(bool less) {
    // ALWAYS lets every pixel pass the comparison while depth writes, if enabled, still take
    // place, unlike switching the test off.
    d3dDevice->SetRenderState(D3DRS_ZFUNC, less ? D3DCMP_LESS : D3DCMP_ALWAYS);
}
void device::setDepthWrite(bool on) {
    d3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE);
}
// The name gives the winding that is discarded, not the one drawn.
void device::cullCounterClockwise() {
    d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}
void device::cullClockwise() {
    d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
}
void device::cullNone() {
    d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}
void device::setLighting(bool on) {
    d3dDevice->SetRenderState(D3DRS_LIGHTING, on ? TRUE : FALSE);
}
void device::setWireframe(bool on) {
    d3dDevice->SetRenderState(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}
// Only the switch; the factors come from the blend methods below, which do not enable blending
// themselves.
void device::setAlphaBlend(bool on) {
    d3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, on ? TRUE : FALSE);
}

void device::blendSourceColour() {
    d3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    d3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
}

// Destination times source, so 0.5 over 0.8 gives 0.4 and white leaves the target unchanged.
void device::blendMultiply() {
    d3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
}

// The sum saturates on an ordinary 8-bit target, so 0.7 + 0.6 gives full intensity.
void device::blendAdd() {
    d3dDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d3dDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}

void device::setTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    d3dDevice->SetTexture(stage, texture);
}
void device::setMaterial(const D3DMATERIAL9* material) {
    d3dDevice->SetMaterial(material);
}

// Null shaders return drawing to the fixed-function pipeline, the one that uses the material.
void device::resetMaterialAndShaders() {
    setMaterial(&defaultMaterial);
    d3dDevice->SetPixelShader(nullptr);
    d3dDevice->SetVertexShader(nullptr);
}

void device::resetStage(DWORD stage) {
    d3dDevice->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d3dDevice->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d3dDevice->SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    d3dDevice->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d3dDevice->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d3dDevice->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d3dDevice->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d3dDevice->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d3dDevice->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    const matrix4 identity;
    setTextureTransform(stage, &identity);
}

void device::resetStages() {
    for (DWORD s = 0; s < caps.MaxSimultaneousTextures; ++s)
        resetStage(s);
    d3dDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d3dDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d3dDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // resetStage sets no alpha operation; here stage 0 takes alpha from the texture alone,
    // ignoring the diffuse alpha.
    d3dDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d3dDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Stages 1 and 2 are disabled even on adapters that have fewer.
    for (DWORD s = 1; s <= 2; ++s) {
        // Has to follow the loop, as resetStage switches each stage to MODULATE. Disabling stage 1
        // ends the fixed-function cascade, so only stage 0 contributes.
        d3dDevice->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d3dDevice->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

void device::setWorld(const matrix4* matrix) {
    d3dDevice->SetTransform(D3DTS_WORLD, asD3d(matrix));
    // Kept for worldViewProjection; the matrix is dereferenced, so null is not allowed.
    worldMatrix = *matrix;
}

void device::setView(const matrix4* matrix) {
    d3dDevice->SetTransform(D3DTS_VIEW, asD3d(matrix));
    viewMatrix = *matrix;
}

void device::setProjection(const matrix4* matrix) {
    d3dDevice->SetTransform(D3DTS_PROJECTION, asD3d(matrix));
    projectionMatrix = *matrix;
}

matrix4* device::worldViewProjection() {
    // Only the cached copies: transforms set on d3dDevice directly are not part of it.
    worldMatrix.multiply(combinedMatrix, viewMatrix);
    // Here combinedMatrix is both the left operand and the result, so multiply has to cope with
    // that overlap. The returned pointer refers to this member, whose contents the next call
    // replaces.
    combinedMatrix.multiply(combinedMatrix, projectionMatrix);
    return &combinedMatrix;
}

void device::setTextureTransform(DWORD stage, const matrix4* matrix) {
    d3dDevice->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), asD3d(matrix));
}

IDirect3DVertexShader9* device::createVertexShader(const DWORD* tokens) {
    // Versions compare as plain integers because major sits above minor: 1.1 is 0xFFFE0101, below
    // 0xFFFE0200, and yields null.
    if (caps.VertexShaderVersion < vertexShader20) return nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    if (d3dDevice->CreateVertexShader(tokens, &shader) != D3D_OK) return nullptr;
    // The caller owns the returned reference and has to Release it.
    return shader;
}

// The vertex-shader version is the system's one test for the shader path, for pixel shaders too.
IDirect3DPixelShader9* device::createPixelShader(const DWORD* tokens) {
    if (caps.VertexShaderVersion < vertexShader20) return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    if (d3dDevice->CreatePixelShader(tokens, &shader) != D3D_OK) return nullptr;
    return shader;
}
