/*
 * Builds the buffers, sprite texture and programs for three demo objects on a Direct3D 9 device
 * and draws them. The sphere buffers are filled once; each draw then uses that one sphere twice,
 * first with fixed-function lighting and then with the vertex and pixel programs, and finally
 * rewrites and adds a field of point sprites. Later passes rely on streams, textures and states
 * left by earlier ones, so their order matters. Release is needed even after a failed create, and
 * before a device reset, because the buffers live in the default pool.
 */
#include "shaderscene.h"
#include "d3d9/matrix.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "sceneshaders.h"

namespace {

// Thirty-two bytes without padding: position at 0, normal at 12, texture coordinates at 24.
// meshFvf and meshLayout both describe these bytes, so the three have to change together.
struct meshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD meshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// These give 25 x 37 = 925 vertices and 1728 triangles; the vertex count must stay within 65536
// for the 16-bit indices.
constexpr UINT rings = 24, segments = 36, pointCount = 400;
// The sphere's size is in its vertices, so that the world matrices stay rotations: the scene
// vertex program uses the world matrix (without translation) on the normals unnormalised.
constexpr float radius = 0.6f;

const D3DVERTEXELEMENT9 meshLayout[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Turn about y, uniform scale, then move (row vectors).
D3DMATRIX placed(float angle, float scale, float x, float y, float z) {
    // Starting from the identity keeps _44 at 1, which the translation row needs. With angle pi/2
    // and scale 1 the point (1, 0, 0) lands on (x, y, z - 1).
    D3DMATRIX m = d3d9::identityMatrix();
    m._11 = scale * std::cos(angle), m._13 = -scale * std::sin(angle);
    m._22 = scale;
    m._31 = scale * std::sin(angle), m._33 = scale * std::cos(angle);
    m._41 = x, m._42 = y, m._43 = z;
    return m;
}

// SetRenderState takes a DWORD even for float states, so the bits must go through unconverted:
// 1.0f becomes 0x3F800000, where a cast would give 1.
DWORD floatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

D3DLIGHT9 greenLight(float x, float y, float z) {
    // Zeroing leaves the linear and quadratic attenuation at 0, so the strength is 1 / 1.1, about
    // 0.91, at any distance within range.
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {0.4f, 1.0f, 0.4f, 1.0f};
    l.Specular = {1, 1, 1, 1};
    l.Range = std::sqrt(3.4028234663852886e38f);
    l.Attenuation0 = 1.1f;
    l.Position = {x, y, z};
    return l;
}

} // namespace

// Stops at the first call that fails and leaves what was made so far in the members for release to
// free. The pointers are overwritten, so release has to run before a second create.
bool shaderScene::create(IDirect3DDevice9* d) {
    // A UV sphere: (rings + 1) x (segments + 1) vertices, texture coordinates 0..1 across it.
    sphereVertices = (rings + 1) * (segments + 1);
    sphereTriangles = rings * segments * 2;
    if (FAILED(d->CreateVertexBuffer(sphereVertices * sizeof(meshVertex), D3DUSAGE_WRITEONLY, meshFvf,
                                     D3DPOOL_DEFAULT, &sphere, nullptr)))
        return error = "CreateVertexBuffer (sphere)", false;
    if (FAILED(d->CreateIndexBuffer(sphereTriangles * 3 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                    D3DPOOL_DEFAULT, &sphereIndices, nullptr)))
        return error = "CreateIndexBuffer (sphere)", false;
    meshVertex* v = nullptr;
    WORD* index = nullptr;
    if (FAILED(sphere->Lock(0, 0, reinterpret_cast<void**>(&v), 0)) ||
        FAILED(sphereIndices->Lock(0, 0, reinterpret_cast<void**>(&index), 0)))
        return error = "Lock (sphere)", false;
    // Both loops include their upper bound: the last column repeats the positions of the first but
    // with u = 1, so the texture does not run backwards across the seam.
    for (UINT r = 0; r <= rings; ++r)
        for (UINT s = 0; s <= segments; ++s) {
            const float theta = 3.14159265f * float(r) / rings, phi = 6.2831853f * float(s) / segments;
            const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                        nz = std::sin(theta) * std::sin(phi);
            *v++ = {radius * nx, radius * ny, radius * nz, nx, ny, nz, float(s) / segments, float(r) / rings};
        }
    for (UINT r = 0; r < rings; ++r)
        for (UINT s = 0; s < segments; ++s) {
            // a is a cell's corner and b the vertex one ring below it. For r = 1, s = 0 they are
            // 37 and 74, giving the triangles 37, 38, 74 and 38, 75, 74.
            const WORD a = WORD(r * (segments + 1) + s), b = WORD(a + segments + 1);
            const WORD quad[6] = {a, WORD(a + 1), b, WORD(a + 1), WORD(b + 1), b};
            for (WORD i : quad)
                *index++ = i;
        }
    sphere->Unlock();
    sphereIndices->Unlock();

    // The point field: a dynamic buffer rewritten every frame, one texture set and no colour.
    if (FAILED(d->CreateVertexBuffer(pointCount * sizeof(meshVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                     meshFvf, D3DPOOL_DEFAULT, &points, nullptr)))
        return error = "CreateVertexBuffer (points)", false;

    // A soft round sprite: bright centre fading out to black at the rim.
    if (FAILED(d->CreateTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &spriteTexture, nullptr)))
        return error = "CreateTexture (sprite)", false;
    D3DLOCKED_RECT locked;
    if (FAILED(spriteTexture->LockRect(0, &locked, nullptr, 0))) return error = "LockRect (sprite)", false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = (float(x) + 0.5f) / 16 - 1, dy = (float(y) + 0.5f) / 16 - 1;
            // The clamp matters because k is squared: in a corner the distance is about 1.37, and
            // -0.37 squared would light the texel again.
            const float k = std::fmax(0.0f, 1 - std::sqrt(dx * dx + dy * dy));
            const auto g = std::uint32_t(255 * k * k);
            reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] =
                0xFF000000u | (g * 3 / 4) << 16 | g << 8 | g;
        }
    spriteTexture->UnlockRect(0);

    if (FAILED(d->CreateVertexShader(sceneVertexProgram(), &vertexProgram)))
        return error = "CreateVertexShader (scene vertex program)", false;
    if (FAILED(d->CreatePixelShader(scenePixelProgram(), &pixelProgram)))
        return error = "CreatePixelShader (scene pixel program)", false;
    if (FAILED(d->CreateVertexDeclaration(meshLayout, &declaration)))
        return error = "CreateVertexDeclaration", false;
    return true;
}

// Needs a successful create. Only the middle pass uses the view and projection arguments; the
// fixed-function passes set just the world transform, so the device must already hold matching
// ones. Point sprites, point scaling and lights 0 and 1 stay enabled on return.
void shaderScene::draw(IDirect3DDevice9* d, float t, const D3DMATRIX& view, const D3DMATRIX& projection,
                       IDirect3DBaseTexture9* texture, const float camera[4]) {
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetStreamSource(0, sphere, 0, sizeof(meshVertex));
    d->SetIndices(sphereIndices);

    // Left: the textured sphere lit by two green point lights above and below it.
    const D3DMATRIX litWorld = placed(t * 0.8f, 1.0f, -1.6f, 1.15f, 0.3f);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Specular = {1, 1, 1, 1};
    material.Emissive = {0.1f, 0.1f, 0.1f, 0.1f};
    material.Power = 10;
    d->SetMaterial(&material);
    const D3DLIGHT9 above = greenLight(-1.6f, 2.6f, -0.8f), below = greenLight(-1.6f, -0.6f, -0.8f);
    d->SetLight(0, &above);
    d->SetLight(1, &below);
    d->LightEnable(0, TRUE);
    d->LightEnable(1, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetTexture(0, texture);
    d->SetTransform(D3DTS_WORLD, &litWorld);
    d->SetFVF(meshFvf);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, sphereVertices, 0, sphereTriangles);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);

    // Right: the same sphere through the scene programs, with the scene constant layout.
    const D3DMATRIX glowWorld = placed(-t * 0.6f, 1.0f, 1.6f, 1.15f, 0.3f);
    D3DMATRIX normalWorld = glowWorld;
    normalWorld._41 = normalWorld._42 = normalWorld._43 = 0;
    // Vectors are rows, so the factors stand in the order they apply: world, view, projection.
    const D3DMATRIX worldViewProjection = d3d9::multiply(d3d9::multiply(glowWorld, view), projection);
    const float colour[4] = {1.0f, 0.8f, 0.3f, 1.0f}, ambient[4] = {0, 0.1f, 0.1f, 1.0f};
    d->SetVertexDeclaration(declaration);
    d->SetVertexShader(vertexProgram);
    d->SetPixelShader(pixelProgram);
    // Each matrix fills four registers, one row each and not transposed: c0-c3, c4-c7 and c8-c11,
    // then the camera in c12 and the colour in c13. Pixel constants are numbered separately, so c0
    // below does not clash.
    d->SetVertexShaderConstantF(0, &worldViewProjection._11, 4);
    d->SetVertexShaderConstantF(4, &glowWorld._11, 4);
    d->SetVertexShaderConstantF(8, &normalWorld._11, 4);
    d->SetVertexShaderConstantF(12, camera, 1);
    d->SetVertexShaderConstantF(13, colour, 1);
    d->SetPixelShaderConstantF(0, ambient, 1);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, sphereVertices, 0, sphereTriangles);
    // Null programs bring back the fixed-function pipeline, which the sprites need.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);

    // A ring of sprites around everything, added onto the picture without writing depth.
    meshVertex* p = nullptr;
    // Discarding lets the driver hand out fresh memory instead of waiting for the last frame, but
    // its contents are undefined, so the loop has to write all the points.
    if (SUCCEEDED(points->Lock(0, 0, reinterpret_cast<void**>(&p), D3DLOCK_DISCARD))) {
        for (UINT i = 0; i < pointCount; ++i) {
            // Steps of 0.1 radian wind the 400 points about 6.4 times around the ring, while the
            // height runs through nearly six waves.
            const float a = 0.1f * float(i) + t * 0.3f, b = 0.013f * float(i);
            p[i] = {
                2.6f * std::cos(a), 1.3f * std::sin(b * 7 + t), 2.6f * std::sin(a) + 0.5f, 0, 0, -1, 0, 0};
        }
        points->Unlock();
    }
    // The points are already in world space; without this they would turn with the left sphere,
    // whose matrix is still set.
    const D3DMATRIX still = d3d9::identityMatrix();
    d->SetTransform(D3DTS_WORLD, &still);
    d->SetFVF(meshFvf);
    d->SetStreamSource(0, points, 0, sizeof(meshVertex));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // One plus one adds the sprite to the picture. Black adds nothing, so the texture needs no
    // alpha and the drawing order does not matter.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    // With scaling on, the size in pixels is viewport height * size / sqrt(A + B * D + C * D * D).
    // At distance 3 the root is about 17.7, so a 600-pixel viewport gives about 17 pixels.
    d->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    d->SetRenderState(D3DRS_POINTSIZE, floatBits(0.5f));
    d->SetRenderState(D3DRS_POINTSCALE_A, floatBits(1.5f));
    d->SetRenderState(D3DRS_POINTSCALE_B, floatBits(100.1f));
    d->SetRenderState(D3DRS_POINTSCALE_C, floatBits(1.1f));
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetTexture(0, spriteTexture);
    d->DrawPrimitive(D3DPT_POINTLIST, 0, pointCount);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

namespace {
// Clearing the pointer makes a repeated release harmless, and the null test covers objects a
// failed create never reached.
template <class T> void releaseOne(T*& object) {
    if (object) object->Release();
    object = nullptr;
}
} // namespace

void shaderScene::release() {
    releaseOne(sphere);
    releaseOne(sphereIndices);
    releaseOne(points);
    releaseOne(spriteTexture);
    releaseOne(vertexProgram);
    releaseOne(pixelProgram);
    releaseOne(declaration);
}
