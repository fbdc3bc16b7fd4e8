// The device's Direct3D state: every Set* keeps the value, answers it in Get*, and marks what the
// next draw has to send (dirty flags and revisions); nothing here calls GL.
#include "d3d9/default_states.h"
#include "d3d9/gl/convert.h"
#include "d3d9/gl/glimpl.h"

#include <algorithm>
#include <cstring>

namespace d3d9gl {

// Writes the stored state directly and not through the Set methods, so keyDirty, fixedStateDirty
// and the revisions other than the lighting one are left alone. The presentation parameters must
// be filled in before the call, as sizes and the depth setting come from them.
void device::setDefaults() {
    // Direct3D enables the depth test by default only when the device makes its own depth buffer,
    // hence the flag. This comes before the point size line, which overrides one of the values it
    // fills in.
    d3d9::applyRenderStateDefaults(renderStates, parameters.EnableAutoDepthStencil != FALSE);
    // Direct3D's default maximum point size, where the driver's largest point is not smaller.
    renderStates[D3DRS_POINTSIZE_MAX] = floatBits(std::min(64.0f, limits().maxPointSize));
    for (DWORD s = 0; s < maxStages; ++s) {
        d3d9::applyStageStateDefaults(stageStates[s], s);
        textureMatrix[s] = identityMatrix();
    }
    for (auto& sampler : samplerStates)
        d3d9::applySamplerStateDefaults(sampler);
    world = view = projection = identityMatrix();
    // The clear has to come first: what follows sets just the fields whose default is not zero,
    // such as the white material and the identity matrices.
    std::memset(&lighting, 0, sizeof lighting);
    lighting.material.Diffuse = {1, 1, 1, 1}; // Direct3D's default material is white diffuse
    lighting.world = lighting.view = identityMatrix();
    for (auto& light : lighting.lights) {
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
    }
    lighting.pointSize = 1.0f;
    lighting.pointSizeMin = 1.0f;
    // The same limit as in the render state above, kept here as a float; the two copies must
    // agree.
    lighting.pointSizeMax = std::min(64.0f, limits().maxPointSize);
    lighting.pointScaleA = 1.0f;
    lighting.viewportHeight = static_cast<float>(parameters.BackBufferHeight);
    // Starts above the 0 left by the clear, so a reader that has seen nothing yet can tell the
    // block is new.
    lighting.revision = 1;
    // Set directly because SetViewport refuses to work while no render target is bound.
    viewportState = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
    gl.viewport[2] = gl.viewport[3] = -1; // force the first glViewport
}

// The rectangle must be non-empty and lie inside the bound target. With a target 640 wide, X = 600
// and Width = 40 pass, while Width = 41 is refused and the old viewport stays.
HRESULT device::SetViewport(const D3DVIEWPORT9* v) {
    if (!v || !renderTarget || v->X + v->Width > renderTarget->width ||
        v->Y + v->Height > renderTarget->height || !v->Width || !v->Height)
        return D3DERR_INVALIDCALL;
    viewportState = *v;
    ++viewportRev;
    // Direct3D scales point sizes by the viewport height, so the height is part of the lighting
    // data and a new viewport renews that data too.
    lighting.viewportHeight = static_cast<float>(v->Height);
    ++lighting.revision;
    return D3D_OK;
}

HRESULT device::GetViewport(D3DVIEWPORT9* v) {
    if (!v) return D3DERR_INVALIDCALL;
    *v = viewportState;
    return D3D_OK;
}

// [SECTION] State
HRESULT device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    // The state picks the matrix to replace; the comparison and the revision are then shared by
    // the four kinds.
    D3DMATRIX* slot = nullptr;
    if (state == D3DTS_WORLD)
        slot = &world;
    else if (state == D3DTS_VIEW)
        slot = &view;
    else if (state == D3DTS_PROJECTION)
        slot = &projection;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        slot = &textureMatrix[state - D3DTS_TEXTURE0];
    else
        return D3D_OK; // further world matrices (vertex blending) are not used
    // The comparison is by bytes: setting the same matrix again costs the next draw nothing, while
    // 0.0 against -0.0 counts as a change.
    if (std::memcmp(slot, matrix, sizeof *matrix) == 0) return D3D_OK;
    *slot = *matrix;
    ++transformsRev;
    // Lighting keeps its own copies of world and view. Projection and texture matrices are not
    // part of it, so changing them leaves the lighting revision alone.
    if (state == D3DTS_WORLD || state == D3DTS_VIEW) {
        lighting.world = world;
        lighting.view = view;
        ++lighting.revision;
    }
    return D3D_OK;
}

// A state that SetTransform accepts but does not keep reads back as the identity, whatever was
// passed in.
HRESULT device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
        *matrix = world;
    else if (state == D3DTS_VIEW)
        *matrix = view;
    else if (state == D3DTS_PROJECTION)
        *matrix = projection;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        *matrix = textureMatrix[state - D3DTS_TEXTURE0];
    else
        *matrix = identityMatrix();
    return D3D_OK;
}

HRESULT device::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    // Not compared with the old material, so setting an equal one still raises the revision.
    lighting.material = *material;
    ++lighting.revision;
    return D3D_OK;
}

HRESULT device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = lighting.material;
    return D3D_OK;
}

HRESULT device::SetLight(DWORD index, const D3DLIGHT9* light) {
    // The valid types run from D3DLIGHT_POINT (1) to D3DLIGHT_DIRECTIONAL (3). A refused light
    // leaves the stored one untouched.
    if (!light || index >= maxLights || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL ||
        light->Range < 0)
        return D3DERR_INVALIDCALL;
    // Compared before the old light is overwritten. The type belongs to the program's key; colour,
    // position and range are data and travel with the lighting revision alone.
    if (lighting.lights[index].Type != light->Type) keyDirty = true;
    lighting.lights[index] = *light;
    ++lighting.revision;
    return D3D_OK;
}

HRESULT device::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light || index >= maxLights) return D3DERR_INVALIDCALL;
    *light = lighting.lights[index];
    return D3D_OK;
}

HRESULT device::LightEnable(DWORD index, BOOL enable) {
    if (index >= maxLights) return D3DERR_INVALIDCALL;
    // Both sides are reduced to true or false first, so enabling a light with 5 when it is already
    // TRUE is no change and does not mark the key.
    if ((lightEnabled[index] != FALSE) != (enable != FALSE)) {
        lightEnabled[index] = enable ? TRUE : FALSE;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || index >= maxLights) return D3DERR_INVALIDCALL;
    *enable = lightEnabled[index] ? 128 : FALSE; // Direct3D answers 128 for an enabled light
    return D3D_OK;
}

// Keeps the value, then marks one consequence according to what the state affects: fixed GL state,
// the program's key, the factors, or the lighting block. A state newly put to use needs a case
// here, or changing it will mark nothing.
HRESULT device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    // Repeating a value marks nothing, which spares the next draw the work.
    if (renderStates[state] == value) return D3D_OK;
    renderStates[state] = value;
    switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
        // Depth, culling, fill, blending, write mask and stencil share one flag, so a change to
        // one of them marks the whole group.
        fixedStateDirty = true;
        break;
    case D3DRS_LIGHTING:
    case D3DRS_SPECULARENABLE:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_LOCALVIEWER:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
        // These states decide which program fits the draw, so a change asks for a new lookup and
        // not just for new values.
        keyDirty = true;
        break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF:
        // The alpha reference is a plain value, while the alpha test's switch and function are in
        // the key above. Changing the reference from 10 to 20 therefore leaves the key as it is.
        ++factorsRev;
        break;
    case D3DRS_AMBIENT:
        // The ambient colour stays packed in its DWORD here, unlike the point values below.
        lighting.ambient = value, ++lighting.revision;
        break;
    case D3DRS_POINTSIZE:
        // Direct3D passes float states as the bits of the float in a DWORD: 0x3F800000 is 1.0, so
        // a numeric cast would give a wrong size.
        lighting.pointSize = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSIZE_MIN:
        lighting.pointSizeMin = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSIZE_MAX:
        lighting.pointSizeMax = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSCALE_A:
        lighting.pointScaleA = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSCALE_B:
        lighting.pointScaleB = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSCALE_C:
        lighting.pointScaleC = bitsFloat(value), ++lighting.revision;
        break;
    default:
        break; // kept and answered by GetRenderState; no effect here (fog, multisampling, ...)
    }
    return D3D_OK;
}

HRESULT device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    *value = renderStates[state];
    return D3D_OK;
}

HRESULT device::SetTexture(DWORD stage, IDirect3DBaseTexture9* t) {
    // 257 to 260 are Direct3D's four vertex texture samplers. They are accepted without being
    // stored; 256 and other indices outside 0 to 15 are refused.
    if (stage >= 16)
        return stage >= 257 && stage <= 260 ? D3D_OK : D3DERR_INVALIDCALL; // vertex samplers: unused
    // Only the two-dimensional texture class passes; a cube or volume texture is refused.
    if (t && !dynamic_cast<texture*>(t)) return D3DERR_INVALIDCALL;
    if (textures[stage] == t) return D3D_OK;
    // The key depends on whether a stage has a texture, not on which one. Replacing texture A by B
    // marks only the stage's bit; replacing A by null marks the key as well.
    if ((textures[stage] == nullptr) != (t == nullptr)) keyDirty = true;
    // No reference is taken. The binding lasts until it is replaced or forget clears it.
    textures[stage] = t;
    // One bit per stage: stage 3 sets 8, leaving the marks of other stages in place.
    texturesDirty |= 1u << stage;
    return D3D_OK;
}

HRESULT device::GetTexture(DWORD stage, IDirect3DBaseTexture9** result) {
    if (!result || stage >= 16) return D3DERR_INVALIDCALL;
    *result = textures[stage];
    if (*result) (*result)->AddRef();
    return D3D_OK;
}

HRESULT device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= maxStages || type >= D3DTSS_COUNT)
        return D3D_OK; // as drivers do: out-of-range stages are accepted and ignored
    if (stageStates[stage][type] == value) return D3D_OK;
    stageStates[stage][type] = value;
    // The constant colour and the four bump matrix entries, which are consecutive in the
    // enumeration, are values for the program. Other stage states count as part of its key.
    if (type == D3DTSS_CONSTANT || (type >= D3DTSS_BUMPENVMAT00 && type <= D3DTSS_BUMPENVMAT11))
        ++factorsRev;
    else
        keyDirty = true;
    return D3D_OK;
}

HRESULT device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    // Stricter than the setter: a stage or type that SetTextureStageState silently ignores is an
    // error here, as there is no stored value to answer.
    if (!value || stage >= maxStages || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    *value = stageStates[stage][type];
    return D3D_OK;
}

HRESULT device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= 16 || type >= D3DSAMP_COUNT)
        return sampler >= 257 && sampler <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
    if (samplerStates[sampler][type] == value) return D3D_OK;
    // Asked before storing, so a refused value changes nothing. A value equal to the stored one
    // has already returned D3D_OK above without this question.
    if (!samplerStateAvailable(activeProfile(), sampler, type, value)) return D3DERR_INVALIDCALL;
    samplerStates[sampler][type] = value;
    samplersDirty |= 1u << sampler;
    if (type == D3DSAMP_ADDRESSU || type == D3DSAMP_ADDRESSV) ++addressRev; // the programs' zt_fold#
    return D3D_OK;
}

HRESULT device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (!value || sampler >= 16 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    *value = samplerStates[sampler][type];
    return D3D_OK;
}

// [SECTION] Input
HRESULT device::SetVertexDeclaration(IDirect3DVertexDeclaration9* d) {
    vertexDeclaration* decl = nullptr;
    if (d && !(decl = dynamic_cast<vertexDeclaration*>(d))) return D3DERR_INVALIDCALL;
    if (declaration != decl) {
        declaration = decl;
        keyDirty = true;
    }
    // Cleared even if the declaration is unchanged, so GetFVF answers 0 once a declaration has
    // been set directly.
    fvf = 0;
    return D3D_OK;
}

HRESULT device::GetVertexDeclaration(IDirect3DVertexDeclaration9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = declaration;
    if (declaration) declaration->AddRef();
    return D3D_OK;
}

HRESULT device::SetFVF(DWORD code) {
    // The code alone is not enough: forget may have cleared the declaration since, and then it has
    // to be bound again.
    if (code == fvf && declaration && declaration->fromFvf) return D3D_OK;
    if (code == 0) {
        // Code 0 clears the stored code but keeps the current declaration bound.
        fvf = 0;
        return D3D_OK;
    }
    // Each code is turned into a declaration once and found here afterwards. Setting codes A, B, A
    // gives the same object for both uses of A, which the pointer comparison below depends on.
    auto found = fvfDeclarations.find(code);
    vertexDeclaration* decl = nullptr;
    if (found != fvfDeclarations.end()) {
        decl = found->second;
    } else {
        std::vector<D3DVERTEXELEMENT9> elements;
        // A code that cannot be translated returns before fvf or the declaration is touched, so
        // the earlier input layout stays in force.
        if (!declarationFromFvf(code, elements)) return D3DERR_INVALIDCALL;
        decl = new vertexDeclaration(this, std::move(elements));
        decl->fromFvf = true;
        --references; // owned by the device: no reference on it
        fvfDeclarations[code] = decl;
    }
    fvf = code;
    if (declaration != decl) {
        declaration = decl;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetFVF(DWORD* code) {
    if (!code) return D3DERR_INVALIDCALL;
    *code = fvf;
    return D3D_OK;
}

HRESULT device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* b, UINT offset, UINT stride) {
    // The offset must be a multiple of four: 12 & 3 is 0 and passes, 14 & 3 is 2 and is refused.
    if (stream >= 4 || (offset & 3)) return D3DERR_INVALIDCALL;
    vertexBuffer* vb = nullptr;
    if (b && !(vb = dynamic_cast<vertexBuffer*>(b))) return D3DERR_INVALIDCALL;
    // Neither a flag nor a revision is raised, so a draw cannot learn of a new stream from them
    // and has to look at the stored binding. A null buffer is stored too, with its offset and
    // stride.
    streams[stream] = {vb, offset, stride};
    return D3D_OK;
}

HRESULT device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** b, UINT* offset, UINT* stride) {
    if (stream >= 4 || !b || !offset || !stride) return D3DERR_INVALIDCALL;
    *b = streams[stream].buffer;
    // As in the other getters that return an object, the caller receives a new reference and must
    // release it.
    if (*b) (*b)->AddRef();
    *offset = streams[stream].offset;
    *stride = streams[stream].stride;
    return D3D_OK;
}

HRESULT device::SetIndices(IDirect3DIndexBuffer9* b) {
    indexBuffer* ib = nullptr;
    if (b && !(ib = dynamic_cast<indexBuffer*>(b))) return D3DERR_INVALIDCALL;
    // Like the streams, the index buffer is stored without a mark and without a reference.
    indices = ib;
    return D3D_OK;
}

HRESULT device::GetIndices(IDirect3DIndexBuffer9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = indices;
    if (indices) indices->AddRef();
    return D3D_OK;
}

// [SECTION] Programs
HRESULT device::SetVertexShader(IDirect3DVertexShader9* s) {
    // Stays null when the program passes null, which in Direct3D selects fixed-function vertex
    // processing; that switch changes the key like any other shader change.
    vertexShader* vs = nullptr;
    if (s && !(vs = dynamic_cast<vertexShader*>(s))) return D3DERR_INVALIDCALL;
    if (currentVertexShader != vs) {
        currentVertexShader = vs;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetVertexShader(IDirect3DVertexShader9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = currentVertexShader;
    if (currentVertexShader) currentVertexShader->AddRef();
    return D3D_OK;
}

HRESULT device::SetPixelShader(IDirect3DPixelShader9* s) {
    pixelShader* ps = nullptr;
    if (s && !(ps = dynamic_cast<pixelShader*>(s))) return D3DERR_INVALIDCALL;
    if (currentPixelShader != ps) {
        currentPixelShader = ps;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetPixelShader(IDirect3DPixelShader9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = currentPixelShader;
    if (currentPixelShader) currentPixelShader->AddRef();
    return D3D_OK;
}

HRESULT device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    // Written as a subtraction because start + count could wrap around. Start 250 with count 6
    // fits exactly and count 7 is refused; start 256 passes only with count 0 and copies nothing.
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    // A constant is four floats, 16 bytes, and count is in constants, not floats.
    std::memcpy(vertexConstants[start], data, count * 16);
    ++vertexConstantsRev;
    // The registers written are stamped with the new revision. If setting constants 4 to 6 raises
    // it to 9, those three hold 9 and the others keep older numbers, so one can tell which changed
    // since a given revision.
    std::fill(vertexConstantSet + start, vertexConstantSet + start + count, vertexConstantsRev);
    return D3D_OK;
}

HRESULT device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, vertexConstants[start], count * 16);
    return D3D_OK;
}

HRESULT device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    // The pixel side has 32 constants instead of 256: start 30 with count 2 fits, count 3 does
    // not. Its revision is separate, so vertex constants are not marked by a change here.
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(pixelConstants[start], data, count * 16);
    ++pixelConstantsRev;
    std::fill(pixelConstantSet + start, pixelConstantSet + start + count, pixelConstantsRev);
    return D3D_OK;
}

HRESULT device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    // The same bounds as the setter, so a range that could be written can also be read back.
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, pixelConstants[start], count * 16);
    return D3D_OK;
}

} // namespace d3d9gl
