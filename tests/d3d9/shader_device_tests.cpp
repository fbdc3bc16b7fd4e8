// Shader objects on the OpenGL device: the two scene programs drawn on a quad and compared pixel
// by pixel with the CPU interpreter (including the rim-glow cases the scenes rely on), constant
// upload, the return to fixed function, creation failures and the reported shader model.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3d9/gl/shader_translate.h"
#include "shader_devicefixture.h"
#include "shaderasm/assembler.h"
#include "shaderinterp/shaderinterp.h"
#ifdef ZT_HAVE_SCENE_SHADERS
#include "sceneshaders.h"
#endif

using shaderInterp::float4;

namespace {

#ifndef ZT_HAVE_SCENE_SHADERS
std::vector<std::uint32_t> sceneProgram(const char* file) {
    std::ifstream in(std::string(ZT_SHADER_SOURCE_DIR) + "/" + file);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(shaderAsm::assemble(text, tokens, error)) << file << ": " << error;
    return tokens;
}
#endif

struct sceneVertex {
    float position[3], normal[3], uv[2];
};

// The scene vertex layout (position, normal, one texture set), as the meshes declare it.
const D3DVERTEXELEMENT9 sceneLayout[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

// Attributes of the quad as affine functions of the clip-space position, so that the value at a
// pixel centre is the function at that point whichever triangle covers it.
struct quadAttributes {
    float normal[3][3]; // normal = row0 * x + row1 * y + row2
    float uv[3][2];
    float normalAt(int c, float x, float y) const {
        return normal[0][c] * x + normal[1][c] * y + normal[2][c];
    }
    float uvAt(int c, float x, float y) const { return uv[0][c] * x + uv[1][c] * y + uv[2][c]; }
};

struct texture2d {
    unsigned width, height;
    std::vector<std::uint32_t> texels; // 0xAARRGGBB, top row first
    bool opaque;                       // X8R8G8B8: alpha reads as 1

    float4 texel(int x, int y) const {
        x = ((x % int(width)) + int(width)) % int(width);
        y = ((y % int(height)) + int(height)) % int(height);
        std::uint32_t t = texels[unsigned(y) * width + unsigned(x)];
        return {channel(t, 16) / 255.0f, channel(t, 8) / 255.0f, channel(t, 0) / 255.0f,
                opaque ? 1.0f : channel(t, 24) / 255.0f};
    }
    // Bilinear filtering with wrapping; texel centres at (i + 0.5) / size (D3D9 rule).
    float4 sample(float u, float v) const {
        float x = u * float(width) - 0.5f, y = v * float(height) - 0.5f;
        int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        float fx = x - float(x0), fy = y - float(y0);
        float4 r{};
        for (int i = 0; i < 4; ++i)
            r[i] = (texel(x0, y0)[i] * (1 - fx) + texel(x0 + 1, y0)[i] * fx) * (1 - fy) +
                   (texel(x0, y0 + 1)[i] * (1 - fx) + texel(x0 + 1, y0 + 1)[i] * fx) * fy;
        return r;
    }
};

texture2d gradient() {
    texture2d t{8, 8, {}, true};
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x)
            t.texels.push_back(0xFF000000u | (x * 32 + 8) << 16 | (y * 28 + 10) << 8 | (x * 24 + 5));
    return t;
}

texture2d uniformTexture(std::uint32_t colour) {
    return {2, 2, std::vector<std::uint32_t>(4, colour), true};
}

class sceneProgramsTest : public deviceTest {
  protected:
    void SetUp() override {
        deviceTest::SetUp();
        if (HasFatalFailure()) return;
#ifdef ZT_HAVE_SCENE_SHADERS
        const DWORD* vertexTokens = sceneVertexProgram();
        const DWORD* pixelTokens = scenePixelProgram();
#else
        static const auto vertexStream = sceneProgram("scene_vertex.asm");
        static const auto pixelStream = sceneProgram("scene_pixel.asm");
        const DWORD* vertexTokens = vertexStream.data();
        const DWORD* pixelTokens = pixelStream.data();
#endif
        std::string error;
        ASSERT_TRUE(shaderCode::decode(vertexTokens, 4096, vertexProgram, error)) << error;
        ASSERT_TRUE(shaderCode::decode(pixelTokens, 4096, pixelProgram, error)) << error;
        ASSERT_EQ(device->CreateVertexShader(vertexTokens, &vs), D3D_OK);
        ASSERT_EQ(device->CreatePixelShader(pixelTokens, &ps), D3D_OK);
        ASSERT_EQ(device->CreateVertexDeclaration(sceneLayout, &declaration), D3D_OK);
        // Clip = p: matWorldViewProj is the identity. World position is (0, 0, 0, 1) everywhere
        // (matWorld has only its last row), so the view direction is the same at every vertex.
        for (int i = 0; i < 4; ++i)
            vc[i][i] = 1;
        vc[7][3] = 1;
        for (int i = 0; i < 3; ++i)
            vc[8 + i][i] = 1; // matNormalWorld: identity
        vc[12][0] = 0, vc[12][1] = 0, vc[12][2] = -3, vc[12][3] = 1;
        vc[13][0] = 0.9f, vc[13][1] = 0.5f, vc[13][2] = 0.2f, vc[13][3] = 1;
        pc[0][0] = 0, pc[0][1] = 0.1f, pc[0][2] = 0.1f, pc[0][3] = 1;
    }

    void TearDown() override {
        if (vs) vs->Release();
        if (ps) ps->Release();
        if (declaration) declaration->Release();
        deviceTest::TearDown();
    }

    // Draws a quad past the viewport edges with the scene programs and returns the pixels.
    std::vector<std::uint32_t> draw(const quadAttributes& a, const texture2d& t) {
        IDirect3DTexture9* texture =
            makeTexture(t.width, t.height, t.texels, t.opaque ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexDeclaration(declaration);
        device->SetVertexShaderConstantF(0, vc[0].data(), 14);
        device->SetPixelShaderConstantF(0, pc[0].data(), 1);
        device->SetTexture(0, texture);
        for (auto s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
            device->SetSamplerState(0, s, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
        device->BeginScene();
        const float corners[4][2] = {{-1.5f, -1.5f}, {1.5f, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}};
        sceneVertex v[4];
        for (int i = 0; i < 4; ++i) {
            float x = corners[i][0], y = corners[i][1];
            v[i] = {{x, y, 0.5f},
                    {a.normalAt(0, x, y), a.normalAt(1, x, y), a.normalAt(2, x, y)},
                    {a.uvAt(0, x, y), a.uvAt(1, x, y)}};
        }
        const sceneVertex triangles[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(sceneVertex)), D3D_OK);
        device->EndScene();
        return readBack();
    }

    // The interpreter's colour at pixel (px, py) (D3D9 rule: pixel centres at integers, so
    // clip x = 2 px / W - 1 and y = 1 - 2 py / H).
    float4 expected(const quadAttributes& a, const texture2d& t, unsigned px, unsigned py) const {
        float x = 2.0f * float(px) / width - 1, y = 1 - 2.0f * float(py) / height;
        float4 inputs[16] = {};
        inputs[0] = {x, y, 0.5f, 1};
        inputs[1] = {a.normalAt(0, x, y), a.normalAt(1, x, y), a.normalAt(2, x, y), 1};
        inputs[2] = {a.uvAt(0, x, y), a.uvAt(1, x, y), 0, 1};
        auto out = shaderInterp::runVertex(vertexProgram, vc, inputs);
        shaderInterp::pixelInput in;
        in.color[0] = out.color[0];
        for (int i = 0; i < 8; ++i)
            in.tex[i] = out.tex[i];
        auto sample = [&](unsigned, const float4& c, float) { return t.sample(c[0], c[1]); };
        return shaderInterp::runPixel(pixelProgram, pc, in, sample).color;
    }

    // Compares every pixel with the interpreter; returns the largest difference in 1/255 steps.
    int compareAll(const quadAttributes& a, const texture2d& t, const std::vector<std::uint32_t>& pixels) {
        int worst = 0;
        for (unsigned py = 0; py < height; ++py)
            for (unsigned px = 0; px < width; ++px) {
                float4 e = expected(a, t, px, py);
                std::uint32_t p = pixels[py * width + px];
                const int shifts[3] = {16, 8, 0};
                for (int c = 0; c < 3; ++c) {
                    int want = int(std::lround(std::clamp(e[c], 0.0f, 1.0f) * 255));
                    worst = std::max(worst, std::abs(int(channel(p, shifts[c])) - want));
                }
            }
        return worst;
    }

    shaderCode::program vertexProgram, pixelProgram;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    float4 vc[256] = {};
    float4 pc[32] = {};
};

} // namespace

TEST_F(sceneProgramsTest, headOnShowsExactlyTheAmbientColour) {
    // Normal = view direction (0, 0, -1): k = 1, whatever the texel.
    quadAttributes a{{{0, 0, 0}, {0, 0, 0}, {0, 0, -1}}, {{0.3f, 0}, {0, 0.3f}, {0.5f, 0.5f}}};
    auto pixels = draw(a, uniformTexture(0xFFFFFFFF));
    for (std::uint32_t p : pixels) {
        ASSERT_EQ(channel(p, 16), 0);
        ASSERT_NEAR(channel(p, 8), 25.5, 0.5);
        ASSERT_NEAR(channel(p, 0), 25.5, 0.5);
    }
}

TEST_F(sceneProgramsTest, edgeOnBlackTexelIsHalfWayToTheColour) {
    // Normal across the view direction: k = 0, rim = 1; a black X8R8G8B8 texel still has alpha 1.
    quadAttributes a{{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0.3f, 0}, {0, 0.3f}, {0.5f, 0.5f}}};
    auto pixels = draw(a, uniformTexture(0xFF000000));
    const float colour[3] = {0.9f, 0.5f, 0.2f}, ambient[3] = {0, 0.1f, 0.1f};
    const int shifts[3] = {16, 8, 0};
    for (std::uint32_t p : pixels)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(channel(p, shifts[c]), (ambient[c] + 0.5f * (colour[c] - ambient[c])) * 255, 1.0)
                << c;
}

TEST_F(sceneProgramsTest, textureCoordinatesAreDoubled) {
    // Every vertex at (0.25, 0.75): the program samples (0.5, 1.5), which wraps to (0.5, 0.5).
    quadAttributes a{{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0, 0}, {0, 0}, {0.25f, 0.75f}}};
    texture2d t = gradient();
    auto pixels = draw(a, t);
    float4 doubled = t.sample(0.5f, 1.5f), plain = t.sample(0.25f, 0.75f);
    auto colourFor = [&](const float4& s) {
        float f = 0.5f * (s[0] + s[1] + s[2] + s[3]);
        return 0.1f + f * (0.5f - 0.1f); // the green channel
    };
    ASSERT_GT(std::fabs(colourFor(doubled) - colourFor(plain)) * 255, 8)
        << "the fixture must tell them apart";
    for (std::uint32_t p : pixels)
        ASSERT_NEAR(channel(p, 8), colourFor(doubled) * 255, 2.0);
}

TEST_F(sceneProgramsTest, quadMatchesTheInterpreterPixelByPixel) {
    // Normals and texture coordinates vary over the quad; the texture is a smooth gradient.
    quadAttributes a{{{0.8f, 0.1f, 0}, {-0.2f, 0.6f, 0.1f}, {0.1f, 0, -1}},
                     {{0.57f, 0.1f}, {0, 0.43f}, {0.4f, 0.6f}}};
    texture2d t = gradient();
    auto pixels = draw(a, t);
    EXPECT_LE(compareAll(a, t, pixels), 3);
    // A different ambient and colour through the constant registers reach the programs.
    pc[0] = {0.3f, 0.2f, 0.6f, 1};
    vc[13] = {0.1f, 0.9f, 0.4f, 1};
    vc[12] = {1, 2, -3, 0.5f};
    pixels = draw(a, t);
    EXPECT_LE(compareAll(a, t, pixels), 3);
}

TEST_F(sceneProgramsTest, nullShadersReturnToFixedFunction) {
    quadAttributes a{{{0, 0, 0}, {0, 0, 0}, {0, 0, -1}}, {{0, 0}, {0, 0}, {0.5f, 0.5f}}};
    draw(a, uniformTexture(0xFFFFFFFF));
    IDirect3DVertexShader9* currentVs = nullptr;
    ASSERT_EQ(device->GetVertexShader(&currentVs), D3D_OK);
    EXPECT_EQ(currentVs, vs);
    if (currentVs) currentVs->Release();
    EXPECT_EQ(device->SetVertexShader(nullptr), D3D_OK);
    EXPECT_EQ(device->SetPixelShader(nullptr), D3D_OK);
    struct coloured {
        float x, y, z;
        D3DCOLOR colour;
    } quad[6] = {{-2, -2, 0.5f, 0xFF336699}, {2, -2, 0.5f, 0xFF336699}, {2, 2, 0.5f, 0xFF336699},
                 {-2, -2, 0.5f, 0xFF336699}, {2, 2, 0.5f, 0xFF336699},  {-2, 2, 0.5f, 0xFF336699}};
    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof quad[0]), D3D_OK);
    device->EndScene();
    for (std::uint32_t p : readBack())
        ASSERT_EQ(p & 0xFFFFFF, 0x336699u);
}

TEST_F(deviceTest, shaderCreationFailsForStreamsItCannotTranslate) {
    using namespace shaderCode;
    const std::uint32_t expp[] = {vertexVersion(2, 0), instructionToken(opcode(78), 2),
                                  destinationToken(registerType::temp, 0), sourceToken(registerType::temp, 1),
                                  endToken};
    IDirect3DVertexShader9* vs = reinterpret_cast<IDirect3DVertexShader9*>(1);
    EXPECT_NE(device->CreateVertexShader(expp, &vs), D3D_OK);
    EXPECT_EQ(vs, nullptr);
    // A vertex program handed to CreatePixelShader, and the other way round.
    const std::uint32_t vertexMov[] = {vertexVersion(2, 0), instructionToken(opcode::mov, 2),
                                       destinationToken(registerType::rastOut, 0),
                                       sourceToken(registerType::constant, 0), endToken};
    const std::uint32_t pixelMov[] = {pixelVersion(2, 0), instructionToken(opcode::mov, 2),
                                      destinationToken(registerType::colorOut, 0),
                                      sourceToken(registerType::constant, 0), endToken};
    IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(1);
    EXPECT_NE(device->CreatePixelShader(vertexMov, &ps), D3D_OK);
    EXPECT_EQ(ps, nullptr);
    vs = reinterpret_cast<IDirect3DVertexShader9*>(1);
    EXPECT_NE(device->CreateVertexShader(pixelMov, &vs), D3D_OK);
    EXPECT_EQ(vs, nullptr);
    // The same programs in the right places are fine.
    ASSERT_EQ(device->CreateVertexShader(vertexMov, &vs), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(pixelMov, &ps), D3D_OK);
    vs->Release();
    ps->Release();
}

TEST_F(deviceTest, capsReportShaderModel2) {
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
    EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
}

// A pixel program's texld follows the sampler's address mode like the fixed-function stages:
// MIRRORONCE samples at |u| up to the edge (texld and texldp, the latter with a negative w too).
TEST_F(deviceTest, pixelProgramSamplingMirrorsOnce) {
    const std::vector<std::uint32_t> row = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    IDirect3DTexture9* t = makeTexture(4, 1, row);
    ASSERT_NE(t, nullptr);
    for (const char* instruction : {"texld r0, t0, s0", "texldp r0, t0, s0"}) {
        const std::string text = std::string("ps_2_0\ndcl t0\ndcl_2d s0\n") + instruction + "\nmov oC0, r0\n";
        const std::vector<std::uint32_t> tokens = assembled(text);
        IDirect3DPixelShader9* ps = nullptr;
        ASSERT_EQ(device->CreatePixelShader(tokens.data(), &ps), D3D_OK);
        device->SetPixelShader(ps);
        device->SetTexture(0, t);
        for (DWORD s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
            device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(s), D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRRORONCE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // u from -2 to 2 over 16 pixels; texldp divides by w = -1 (u / w runs 2 .. -2).
        const float w = std::string(instruction).find("texldp") == 0 ? -1.0f : 1.0f;
        struct vertex {
            float x, y, z, rhw;
            float u, v, r, q;
        } quad[4] = {{-0.5f, -0.5f, 0.5f, 1, -2 * w, 0.5f * w, 0, w},
                     {15.5f, -0.5f, 0.5f, 1, 2 * w, 0.5f * w, 0, w},
                     {15.5f, 0.5f, 0.5f, 1, 2 * w, 0.5f * w, 0, w},
                     {-0.5f, 0.5f, 0.5f, 1, -2 * w, 0.5f * w, 0, w}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0));
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]), D3D_OK);
        device->EndScene();
        const auto pixels = readBack();
        for (UINT x = 0; x < 16; ++x) {
            const double u = (-1.875 + 0.25 * x) * (w < 0 ? -1 : 1);
            const int texel = std::min(3, static_cast<int>(std::floor(std::min(std::fabs(u), 1.0) * 4)));
            EXPECT_EQ(pixels[x], row[static_cast<std::size_t>(texel)]) << instruction << " at u = " << u;
        }
        device->SetPixelShader(nullptr);
        ps->Release();
    }
    device->SetTexture(0, nullptr);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
}
