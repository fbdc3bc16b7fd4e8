// ps_2_0 texkill: a pixel is discarded when any of the four components of its operand is below 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_devicefixture.h"

namespace {

// Each case draws a quad over the whole target and reads the centre pixel back to learn whether
// texkill dropped it. The vertex shader passes constant c4 on as t0, so all pixels of a draw test
// the same operand and a new case needs only a new constant. The fixture provides the device, the
// assembler, the read-back and the target size.
class texkill : public deviceTest {};

} // namespace

TEST_F(texkill, testsAllFourComponents) {
    struct killCase {
        float t0[4];
        bool kept;
    };
    // All zeros must be kept, because the comparison is strictly below 0. The last case makes only
    // the fourth component negative, which a test of x, y and z alone would miss.
    const killCase cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.5f}, true},   {{0, 0, 0, 0}, true},
        {{-0.5f, 0.5f, 0.5f, 0.5f}, false}, {{0.5f, -0.5f, 0.5f, 0.5f}, false},
        {{0.5f, 0.5f, -0.5f, 0.5f}, false}, {{0.5f, 0.5f, 0.5f, -0.5f}, false},
    };
    const auto vsTokens = assembled("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, c4\n");
    const auto psTokens = assembled("ps_2_0\ndcl t0\ntexkill t0\nmov oC0, c0\n");
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vsTokens.data()), &vs), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(psTokens.data()), &ps), D3D_OK);
    const D3DVERTEXELEMENT9 layout[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(layout, &declaration), D3D_OK);
    // The corners are already in clip space, and a FLOAT3 position reaches v0 with w = 1.
    const float quad[4][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}};
    const float white[4] = {1, 1, 1, 1};
    // The clear below leaves depth alone, so a depth test could reject the quad for reasons
    // unrelated to texkill.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetPixelShaderConstantF(0, white, 1);
    for (const killCase& c : cases) {
        device->SetVertexShaderConstantF(4, c.t0, 1);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        device->BeginScene();
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        device->EndScene();
        // Pixels are stored row by row. White from c0 means kept, and the black of the clear means
        // discarded.
        EXPECT_EQ(readBack()[(height / 2) * width + width / 2], c.kept ? 0xFFFFFFFFu : 0xFF000000u)
            << "t0 = (" << c.t0[0] << ", " << c.t0[1] << ", " << c.t0[2] << ", " << c.t0[3] << ")";
    }
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
    declaration->Release();
}
