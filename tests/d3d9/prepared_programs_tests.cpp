// Programs made before their first draw: a draw in a state prepared at device creation, or with a
// pair of shaders that both exist, creates no GL object; a state that was not prepared does, so
// the count can tell the two apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_devicefixture.h"

namespace {

struct screenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

class preparedPrograms : public deviceTest {
  protected:
    // A pre-transformed triangle (FVF XYZRHW | DIFFUSE | TEX1), drawn from memory.
    HRESULT drawTriangle() {
        const screenVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                   {64, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                   {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->BeginScene();
        const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(screenVertex));
        device->EndScene();
        return hr;
    }
    // GL objects created by what runs in between (programs, shader parts, framebuffers, buffers).
    static std::uint64_t objectsSinceLastCall() { return d3d9::takeFrameStatistics().objectsCreated; }

    void textureTimesDiffuse(D3DTEXTUREOP alphaOp) {
        device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        device->SetTexture(0, makeTexture(1, 1, {0xFF808080}));
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
};

} // namespace

TEST_F(preparedPrograms, preparedFixedFunctionStateDrawsWithoutCreatingObjects) {
    textureTimesDiffuse(D3DTOP_SELECTARG1);
    ASSERT_EQ(drawTriangle(), D3D_OK); // the stream buffer's first use and the window framebuffer
    textureTimesDiffuse(D3DTOP_MODULATE);
    objectsSinceLastCall();
    ASSERT_EQ(drawTriangle(), D3D_OK);
    EXPECT_EQ(objectsSinceLastCall(), 0u);

    // A cascade no content uses is made on its first draw (a vertex part exists already).
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADDSIGNED2X);
    ASSERT_EQ(drawTriangle(), D3D_OK);
    EXPECT_EQ(objectsSinceLastCall(), 2u); // the pixel part and the program
}

TEST_F(preparedPrograms, everyPairOfShadersIsLinkedWhenTheSecondIsCreated) {
    const std::vector<std::uint32_t> vertexTokens[2] = {
        assembled("vs_2_0\ndcl_position v0\nmov oPos, v0\n"),
        assembled("vs_2_0\ndcl_position v0\nadd oPos, v0, c0\n"),
    };
    const std::vector<std::uint32_t> pixelTokens[2] = {
        assembled("ps_2_0\nmov oC0, c0\n"),
        assembled("ps_2_0\nadd r0, c0, c1\nmov oC0, r0\n"),
    };
    IDirect3DVertexShader9* vs[2] = {};
    IDirect3DPixelShader9* ps[2] = {};
    objectsSinceLastCall();
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vertexTokens[0].data()), &vs[0]),
              D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(pixelTokens[0].data()), &ps[0]),
              D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(pixelTokens[1].data()), &ps[1]),
              D3D_OK);
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vertexTokens[1].data()), &vs[1]),
              D3D_OK);
    EXPECT_EQ(objectsSinceLastCall(), 4u + 4u); // four shader parts, four programs

    const D3DVERTEXELEMENT9 layout[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(layout, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    const float triangle[3][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}};
    device->BeginScene();
    device->SetVertexShader(vs[0]);
    device->SetPixelShader(ps[0]);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]), D3D_OK);
    objectsSinceLastCall(); // the stream buffer's first use
    for (int v = 0; v < 2; ++v)
        for (int p = 0; p < 2; ++p) {
            device->SetVertexShader(vs[v]);
            device->SetPixelShader(ps[p]);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]), D3D_OK);
            EXPECT_EQ(objectsSinceLastCall(), 0u) << "vertex shader " << v << ", pixel shader " << p;
        }
    device->EndScene();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    for (auto* s : vs)
        s->Release();
    for (auto* s : ps)
        s->Release();
    declaration->Release();
}
