// The same small scenes drawn on the OpenGL 3.3 core profile and on the OpenGL ES 3.0 profile
// (ZANTHOPIA_GL=es3) of one process: every pixel must agree. A difference is a fault of one
// profile, unless it is listed below as a rounding difference with its measured maximum.
#include "d3d9/matrix.h"
#include "devicetokens.h"
#include "gl/glfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using gltest::deviceFixture;
using gltest::image;
using gltest::tlVertex;

namespace {

constexpr UINT size = 64;

// A texture of `format` whose bytes follow a fixed pattern, so both profiles upload the same bytes.
IDirect3DTexture9* patterned(IDirect3DDevice9* d, D3DFORMAT format, int bytesPerTexel) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(d->CreateTexture(8, 8, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    D3DLOCKED_RECT locked;
    if (FAILED(t->LockRect(0, &locked, nullptr, 0))) return t;
    for (int y = 0; y < 8; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch;
        for (int i = 0; i < 8 * bytesPerTexel; ++i)
            row[i] = static_cast<std::uint8_t>(37 * (y * 8 * bytesPerTexel + i) + 11);
    }
    t->UnlockRect(0);
    return t;
}

void textureStage(IDirect3DDevice9* d, IDirect3DBaseTexture9* t) {
    d->SetTexture(0, t);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

// Each format drawn magnified and blended by its alpha over grey: the upload, the channels Direct3D
// reads as 1 or 0 and the filtering all show.
void formats(deviceFixture& f) {
    IDirect3DDevice9* d = f.device;
    const struct {
        D3DFORMAT format;
        int bytes;
    } list[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_X4R4G4B4, 2},
                {D3DFMT_A1R5G5B5, 2}, {D3DFMT_X1R5G5B5, 2}, {D3DFMT_R5G6B5, 2},   {D3DFMT_A8B8G8R8, 4},
                {D3DFMT_X8B8G8R8, 4}, {D3DFMT_A8, 1},       {D3DFMT_L8, 1}};
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    int n = 0;
    for (const auto& entry : list) {
        IDirect3DTexture9* t = patterned(d, entry.format, entry.bytes);
        ASSERT_NE(t, nullptr) << "format " << entry.format;
        textureStage(d, t);
        const float x = float(n % 4) * 16, y = float(n / 4) * 16;
        f.drawQuad(x, y, x + 16, y + 16, 0xFFFFFFFF);
        d->SetTexture(0, nullptr);
        t->Release();
        ++n;
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

struct litVertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse;
};

// A fan of triangles lit by a point light with specular, through world, view and projection.
void lighting(deviceFixture& f) {
    IDirect3DDevice9* d = f.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    std::vector<litVertex> fan = {{0, 0, 0, 0, 0, -1, 0xFFC08040}};
    for (int i = 0; i <= 24; ++i) {
        const double a = i * 2 * 3.14159265358979 / 24;
        const float x = float(std::cos(a)), y = float(std::sin(a));
        fan.push_back({x, y, 0.4f, x * 0.6f, y * 0.6f, -0.8f, 0xFF40A0E0});
    }
    D3DMATRIX world{}, projection{};
    world._11 = world._22 = world._33 = 0.8f, world._44 = 1, world._43 = 2.5f;
    const D3DMATRIX view = d3d9::identityMatrix();
    projection._11 = projection._22 = 1.5f, projection._33 = 1.02f, projection._34 = 1,
    projection._43 = -0.1f;
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 0.9f, 0.8f, 1};
    light.Specular = {1, 1, 1, 1};
    light.Ambient = {0.1f, 0.1f, 0.1f, 1};
    light.Position = {0.5f, 0.5f, 0.5f};
    light.Range = 100;
    light.Attenuation0 = 0.5f, light.Attenuation1 = 0.2f;
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1}, material.Specular = {0.8f, 0.8f, 0.8f, 1}, material.Power = 12;
    d->SetMaterial(&material);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->BeginScene();
    d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 24, fan.data(), sizeof(litVertex));
    d->EndScene();
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->LightEnable(0, FALSE);
    const D3DMATRIX identity = d3d9::identityMatrix();
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetTransform(D3DTS_PROJECTION, &identity);
}

// Scaled point sprites with a texture, some across the edges of the view.
void sprites(deviceFixture& f) {
    IDirect3DDevice9* d = f.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1, 0);
    IDirect3DTexture9* t = patterned(d, D3DFMT_A8R8G8B8, 4);
    textureStage(d, t);
    d->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    d->SetRenderState(D3DRS_POINTSIZE, floatBits(0.3f));
    d->SetRenderState(D3DRS_POINTSCALE_A, floatBits(0.0f));
    d->SetRenderState(D3DRS_POINTSCALE_C, floatBits(1.0f));
    struct point {
        float x, y, z;
        D3DCOLOR c;
    } points[] = {{0, 0, 1, 0xFFFFFFFF},
                  {0.5f, 0.5f, 2, 0xFFFF8080},
                  {-0.99f, 0.2f, 1, 0xFF80FF80},
                  {1.02f, -0.3f, 1, 0xFFFFFFFF},
                  {0.1f, -0.98f, 3, 0xFF8080FF}};
    d->BeginScene();
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_POINTLIST, 5, points, sizeof(point));
    d->EndScene();
    d->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
    d->SetTexture(0, nullptr);
    t->Release();
    f.plainState();
}

// A strip in wireframe with counter-clockwise culling, and the same strip's corners as points.
void fillModes(deviceFixture& f) {
    IDirect3DDevice9* d = f.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    std::vector<tlVertex> strip;
    for (int i = 0; i < 8; ++i)
        strip.push_back({4.0f + 7.5f * float(i), i % 2 ? 40.0f : 6.0f + float(i), 0.5f, 1,
                         i % 2 ? 0xFFFF4000u : 0xFF00C0FFu, 0, 0});
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    d->BeginScene();
    d->SetFVF(gltest::tlFvf);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 6, strip.data(), sizeof(tlVertex));
    for (auto& v : strip)
        v.y += 18;
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 6, strip.data(), sizeof(tlVertex));
    d->EndScene();
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

// A render target of each back-buffer format drawn into with blending on its own alpha, then
// sampled: X8 targets read alpha 1, in blending and in sampling.
void targets(deviceFixture& f) {
    IDirect3DDevice9* d = f.device;
    IDirect3DSurface9* back = nullptr;
    d->GetRenderTarget(0, &back);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    int n = 0;
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        IDirect3DSurface9* level = nullptr;
        t->GetSurfaceLevel(0, &level);
        d->SetRenderTarget(0, level);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40204080, 1, 0);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        f.drawQuad(2, 2, 14, 14, 0x80FFC040);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderTarget(0, back);
        textureStage(d, t);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        f.drawQuad(float(n) * 32, 0, float(n) * 32 + 32, 32, 0xFFFFFFFF);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetTexture(0, nullptr);
        level->Release();
        t->Release();
        ++n;
    }
    back->Release();
    f.plainState();
}

// A closed shape from vertex and index buffers through a vertex program, in wireframe with
// culling, drawn with a base vertex: the culled triangles' edges must not show on either profile.
void shaderWireframe(deviceFixture& f) {
    IDirect3DDevice9* d = f.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    const std::vector<std::uint32_t> tokens =
        assembled("vs_2_0\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmov oD0, v1\n");
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(d->CreateVertexShader(tokens.data(), &vs), D3D_OK);
    struct vertex {
        float x, y, z;
        D3DCOLOR c;
    };
    // Two unused vertices first, then an octahedron.
    const vertex vertices[8] = {{0, 0, 0, 0},           {0, 0, 0, 0},          {1, 0, 0, 0xFFFF0000},
                                {-1, 0, 0, 0xFF00FF00}, {0, 1, 0, 0xFF0000FF}, {0, -1, 0, 0xFFFFFF00},
                                {0, 0, 1, 0xFFFF00FF},  {0, 0, -1, 0xFF00FFFF}};
    const WORD faces[24] = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof vertices, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(sizeof faces, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    void* p;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, vertices, sizeof vertices);
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, faces, sizeof faces);
    ib->Unlock();
    const D3DVERTEXELEMENT9 layout[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(layout, &declaration), D3D_OK);
    // A rotation and a perspective (rows as Direct3D multiplies them), transposed into c0..c3.
    const float c = 0.8f, s = 0.6f;
    const float m[4][4] = {{c * 0.7f, s * 0.4f, 0.3f * s, 0.3f * s},
                           {0, 0.7f * 0.9f, -0.4f, -0.4f},
                           {-s * 0.7f, c * 0.4f, 0.3f * c, 0.3f * c},
                           {0, 0, 1.6f, 2.5f}};
    float constants[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            constants[i][j] = m[j][i];
    d->SetVertexShaderConstantF(0, &constants[0][0], 4);
    d->SetVertexShader(vs);
    d->SetVertexDeclaration(declaration);
    d->SetStreamSource(0, vb, 0, sizeof(vertex));
    d->SetIndices(ib);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    d->BeginScene();
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 6, 0, 8), D3D_OK);
    d->EndScene();
    int lit = 0;
    for (std::uint32_t pixel : f.backBuffer().pixels)
        lit += (pixel & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 30) << "the shape's edges are drawn"; // 74 with culling, 99 without
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetVertexShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    declaration->Release();
    ib->Release();
    vb->Release();
    vs->Release();
}

struct scene {
    const char* name;
    std::function<void(deviceFixture&)> draw;
    int tolerance; // the most a channel may differ: 0, or a rounding difference measured on ES
};

const scene scenes[] = {
    {"formats", formats, 0},
    {"lighting", lighting, 0},
    // Rounding: Mesa's ES rasteriser places gl_PointCoord on sprites of fractional size a hair
    // differently; measured 26 of 4096 pixels one level apart (the 19.2-pixel sprite and the one
    // across the left edge), never more.
    {"sprites", sprites, 1},
    {"fill modes", fillModes, 0},
    {"vertex program in wireframe", shaderWireframe, 0},
    {"render targets", targets, 0},
};

// Every scene drawn on a fresh device of the profile ZANTHOPIA_GL names.
std::vector<image> drawAll(const char* profile) {
    setenv("ZANTHOPIA_GL", profile, 1);
    std::vector<image> out;
    deviceFixture f(size, size);
    EXPECT_TRUE(f.ok()) << profile << ": " << f.error;
    if (!f.ok()) return out;
    for (const scene& s : scenes) {
        f.plainState();
        s.draw(f);
        out.push_back(f.backBuffer());
    }
    return out;
}

} // namespace

TEST(profileParity, scenesAgreePixelForPixel) {
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "needs a display";
    const std::vector<image> core = drawAll("core"), es = drawAll("es3");
    unsetenv("ZANTHOPIA_GL");
    ASSERT_EQ(core.size(), std::size(scenes));
    ASSERT_EQ(es.size(), std::size(scenes));
    for (std::size_t i = 0; i < std::size(scenes); ++i) {
        ASSERT_EQ(core[i].pixels.size(), es[i].pixels.size());
        int largest = 0;
        std::size_t differing = 0, first = 0;
        for (std::size_t p = 0; p < core[i].pixels.size(); ++p) {
            const int d = gltest::colourDistance(core[i].pixels[p], es[i].pixels[p]);
            if (d && !differing++) first = p;
            largest = std::max(largest, d);
        }
        EXPECT_LE(largest, scenes[i].tolerance)
            << scenes[i].name << ": " << differing << " pixels differ by up to " << largest
            << " levels, the first at (" << first % size << ", " << first / size << "): core " << std::hex
            << core[i].pixels[first] << ", ES " << es[i].pixels[first];
        if (largest > scenes[i].tolerance && std::getenv("ZANTHOPIA_KEEP_PARITY")) {
            core[i].savePng(std::string("parity-core-") + std::to_string(i) + ".png");
            es[i].savePng(std::string("parity-es-") + std::to_string(i) + ".png");
        }
    }
}
