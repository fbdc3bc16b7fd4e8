// Point sprites on the OpenGL device: the scaled size at two distances, the texture spanning each
// sprite from (0, 0) at its top left (on the back buffer and on a render target), additive and
// multiplicative blending, and the depth test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shader_devicefixture.h"

namespace {

struct spriteVertex {
    float position[3], normal[3], uv[2]; // the point field's layout: one texture set, no colour
};
constexpr DWORD spriteFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

class spriteTest : public deviceTest {
  protected:
    void SetUp() override {
        deviceTest::SetUp();
        if (HasFatalFailure()) return;
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        device->SetFVF(spriteFvf);
    }

    void TearDown() override {
        if (buffer) buffer->Release();
        deviceTest::TearDown();
    }

    // Draws the sprites from a dynamic vertex buffer as a point list, as the point field does.
    void drawSprites(const std::vector<spriteVertex>& sprites, std::uint32_t clear = 0xFF000000) {
        if (!buffer) {
            ASSERT_EQ(device->CreateVertexBuffer(64 * sizeof(spriteVertex),
                                                 D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, spriteFvf,
                                                 D3DPOOL_DEFAULT, &buffer, nullptr),
                      D3D_OK);
        }
        ASSERT_LE(sprites.size(), 64u);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(data, sprites.data(), sprites.size() * sizeof(spriteVertex));
        buffer->Unlock();
        device->SetStreamSource(0, buffer, 0, sizeof(spriteVertex));
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1, 0);
        device->BeginScene();
        EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, UINT(sprites.size())), D3D_OK);
        device->EndScene();
    }

    // Unscaled sprites: POINTSIZE is in pixels; identity transforms put clip (x, y) on the screen.
    void unscaled(float size) {
        device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
        device->SetRenderState(D3DRS_POINTSIZE, floatBits(size));
    }

    IDirect3DVertexBuffer9* buffer = nullptr;

    IDirect3DTexture9* quadrants() {
        // Top left red, top right green, bottom left blue, bottom right white.
        return makeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    }
};

// Width in pixels of the run of non-background pixels through (x, y) along the row.
unsigned runWidth(const std::vector<std::uint32_t>& pixels, unsigned w, unsigned x, unsigned y,
                  std::uint32_t bg) {
    if ((pixels[y * w + x] & 0xFFFFFF) == (bg & 0xFFFFFF)) return 0;
    unsigned left = x, right = x;
    while (left > 0 && (pixels[y * w + left - 1] & 0xFFFFFF) != (bg & 0xFFFFFF))
        --left;
    while (right + 1 < w && (pixels[y * w + right + 1] & 0xFFFFFF) != (bg & 0xFFFFFF))
        ++right;
    return right - left + 1;
}

} // namespace

TEST_F(spriteTest, scaledSizeFollowsTheFormulaAtTwoDistances) {
    // size = viewport height x POINTSIZE x sqrt(1 / (A + B d + C d^2)), d the eye-space distance.
    struct row {
        float a, b, c, size, distance;
    } rows[] = {
        {0, 0, 1, 0.5f, 1.0f},          // 48 pixels
        {0, 0, 1, 0.5f, 2.0f},          // 24
        {1.5f, 100.1f, 1.1f, 3, 0.25f}, // the point field's A, B, C: 55.9
        {1.5f, 100.1f, 1.1f, 3, 1.0f},  // 28.4
    };
    makeTexture(2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFF));
    device->SetTexture(0, textures.back());
    D3DMATRIX projection = perspectiveMatrix(1.2f, float(width) / float(height), 0.1f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    device->SetRenderState(D3DRS_POINTSIZE_MAX, floatBits(64.0f));
    for (const auto& r : rows) {
        device->SetRenderState(D3DRS_POINTSIZE, floatBits(r.size));
        device->SetRenderState(D3DRS_POINTSCALE_A, floatBits(r.a));
        device->SetRenderState(D3DRS_POINTSCALE_B, floatBits(r.b));
        device->SetRenderState(D3DRS_POINTSCALE_C, floatBits(r.c));
        drawSprites({{{0, 0, r.distance}, {0, 0, -1}, {0, 0}}});
        double expected =
            height * r.size * std::sqrt(1.0 / (r.a + r.b * r.distance + r.c * r.distance * r.distance));
        auto pixels = readBack();
        // The sprite is centred on pixel (W/2, H/2) (clip (0, 0), pixel centres at integers).
        EXPECT_NEAR(runWidth(pixels, width, width / 2, height / 2, 0), expected, 1.0)
            << "A " << r.a << " B " << r.b << " C " << r.c << " at distance " << r.distance;
    }
}

TEST_F(spriteTest, unscaledSizeIsInPixelsAndClampedToTheMaximum) {
    device->SetTexture(0, makeTexture(2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFF)));
    device->SetRenderState(D3DRS_POINTSIZE_MAX, floatBits(20.0f));
    for (float size : {10.0f, 30.0f}) {
        unscaled(size);
        drawSprites({{{0, 0, 0.5f}, {0, 0, -1}, {0, 0}}});
        EXPECT_NEAR(runWidth(readBack(), width, width / 2, height / 2, 0), std::min(size, 20.0f), 1.0)
            << size;
    }
}

TEST_F(spriteTest, textureSpansTheSpriteFromItsTopLeft) {
    device->SetTexture(0, quadrants());
    unscaled(32);
    auto check = [&](const std::vector<std::uint32_t>& pixels, unsigned w, unsigned cx, unsigned cy,
                     const char* where) {
        EXPECT_EQ(pixels[(cy - 8) * w + cx - 8] & 0xFFFFFF, 0xFF0000u) << where << ": top left";
        EXPECT_EQ(pixels[(cy - 8) * w + cx + 8] & 0xFFFFFF, 0x00FF00u) << where << ": top right";
        EXPECT_EQ(pixels[(cy + 8) * w + cx - 8] & 0xFFFFFF, 0x0000FFu) << where << ": bottom left";
        EXPECT_EQ(pixels[(cy + 8) * w + cx + 8] & 0xFFFFFF, 0xFFFFFFu) << where << ": bottom right";
    };
    // A sprite left of the centre, on the back buffer.
    drawSprites({{{-0.5f, 0.25f, 0.5f}, {0, 0, -1}, {0, 0}}});
    check(readBack(), width, width / 4, height * 3 / 8, "back buffer");

    // The same into a render target, read back from its surface.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    textures.push_back(target);
    IDirect3DSurface9 *surface = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    drawSprites({{{0.25f, -0.25f, 0.5f}, {0, 0, -1}, {0, 0}}});
    std::vector<std::uint32_t> pixels;
    UINT w = 0, h = 0;
    ASSERT_EQ(d3d9::readSurface(surface, pixels, w, h), D3D_OK);
    check(pixels, w, 40, 40, "render target");
    device->SetRenderTarget(0, backBuffer);
    surface->Release();
    backBuffer->Release();
}

TEST_F(spriteTest, additiveAndMultiplicativeBlending) {
    device->SetTexture(0, makeTexture(2, 2, std::vector<std::uint32_t>(4, 0xFF806040)));
    unscaled(16);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    struct row {
        D3DBLEND source, destination;
        std::uint32_t expected;
    } rows[] = {
        {D3DBLEND_ONE, D3DBLEND_ONE, 0xC0A080},       // 0x404040 + 0x806040
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0x201810}, // 0x40 x (0x80, 0x60, 0x40) / 255
    };
    for (const auto& r : rows) {
        device->SetRenderState(D3DRS_SRCBLEND, r.source);
        device->SetRenderState(D3DRS_DESTBLEND, r.destination);
        drawSprites({{{0, 0, 0.5f}, {0, 0, -1}, {0, 0}}, {{0.5f, 0.5f, 0.5f}, {0, 0, -1}, {0, 0}}},
                    0xFF404040);
        auto pixels = readBack();
        for (auto [x, y] : {std::pair{width / 2, height / 2}, std::pair{width * 3 / 4, height / 4}}) {
            std::uint32_t p = pixels[y * width + x];
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(channel(p, shift), channel(r.expected, shift), 1)
                    << "blend " << r.source << "/" << r.destination;
        }
        EXPECT_EQ(pixels[2 * width + 2] & 0xFFFFFF, 0x404040u) << "outside the sprites";
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

TEST_F(spriteTest, depthTestedLikeAnyPrimitive) {
    device->SetTexture(0, makeTexture(2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFF)));
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    device->BeginScene();
    // A near red rectangle over the left half of the screen, at depth 0.2.
    struct coloured {
        float x, y, z;
        D3DCOLOR colour;
    } quad[6] = {{-1, -1, 0.2f, 0xFFFF0000}, {0, -1, 0.2f, 0xFFFF0000}, {0, 1, 0.2f, 0xFFFF0000},
                 {-1, -1, 0.2f, 0xFFFF0000}, {0, 1, 0.2f, 0xFFFF0000},  {-1, 1, 0.2f, 0xFFFF0000}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof quad[0]);
    // A sprite at depth 0.6 across the edge, without depth writes as the point field draws.
    device->SetTexture(0, textures.back());
    device->SetFVF(spriteFvf);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    unscaled(32);
    const spriteVertex sprite = {{0, 0, 0.6f}, {0, 0, -1}, {0, 0}};
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &sprite, sizeof sprite);
    device->EndScene();
    auto pixels = readBack();
    EXPECT_EQ(pixels[(height / 2) * width + width / 2 - 8] & 0xFFFFFF, 0xFF0000u)
        << "hidden behind the rectangle";
    EXPECT_EQ(pixels[(height / 2) * width + width / 2 + 8] & 0xFFFFFF, 0xFFFFFFu)
        << "in front of the clear depth";
}

// Direct3D drops a point whose centre is outside the view, however wide it is: a sprite centred
// just beyond an edge leaves the picture clear, one centred just inside shows the part inside.
TEST_F(spriteTest, spriteWithItsCentreOutsideTheViewIsNotDrawn) {
    device->SetTexture(0, makeTexture(2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFF)));
    unscaled(16);
    struct row {
        float x, y; // clip-space centre
        bool drawn;
        const char* where;
    } rows[] = {
        {1.02f, 0, false, "beyond the right edge"}, {-1.02f, 0, false, "beyond the left edge"},
        {0, 1.03f, false, "above the top edge"},    {0, -1.03f, false, "below the bottom edge"},
        {0.98f, 0, true, "inside the right edge"},  {0, 0.97f, true, "inside the top edge"},
    };
    for (const auto& r : rows) {
        drawSprites({{{r.x, r.y, 0.5f}, {0, 0, -1}, {0, 0}}});
        const auto pixels = readBack();
        unsigned lit = 0;
        for (std::uint32_t p : pixels)
            lit += (p & 0xFFFFFF) != 0;
        if (r.drawn) {
            EXPECT_GT(lit, 8u * 16u) << r.where; // more than half of the 16 x 16 sprite, not all of it
            EXPECT_LT(lit, 16u * 16u) << r.where;
        } else {
            EXPECT_EQ(lit, 0u) << r.where;
        }
    }
}
