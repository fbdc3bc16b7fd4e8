// A start-up sculpture drawn through the OpenGL implementation, lit by the fixed-function
// pipeline, read back and written to sculpture.png in the test's directory.
#include "gl/glfixture.h"

#include "display/device.h"
#include "display/dxvertexbuffer.h"
#include "geometry/isovolume.h"
#include "kernel/crtrand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The first sculpture of the show: trails of tiny balls along the three axes in a hollow sphere.
void buildSculpture(isoVolume& volume) {
    setIsoThreshold(0.1f);
    for (float c = 0.1f; c < 0.9f; c += 0.0025f) {
        const double a = c * 20.0;
        const float s1 = float(0.5 + 0.1 * std::sin(a)), s2 = float(0.5 + 0.1 * std::cos(a));
        const vec3 centres[6] = {{c, s1, s1}, {s1, c, s1}, {s1, s1, c},
                                 {c, s2, s2}, {s2, c, s2}, {s2, s2, c}};
        for (const vec3& centre : centres)
            volume.addBall(0.00225f, 20.0f, centre);
    }
    volume.addShell(0.133f, 20.0f, vec3{0.5f, 0.5f, 0.5f});
    volume.clearBorder();
    for (int i = 0; i < 5; ++i)
        volume.blur();
    volume.polygonize();
    volume.vertexBuffer->createDeviceBuffers();
    volume.vertexBuffer->upload(0);
}

TEST(SculptureOnGl, LitSphereWithTheTrailsBumps) {
    constexpr UINT size = 256;
    gltest::deviceFixture f(size, size);
    ASSERT_TRUE(f.ok()) << f.error;
    device dev(f.device);
    isoVolume sculpture(&dev, 100, 100, 100, 5.0f, false);
    buildSculpture(sculpture);
    ASSERT_GT(sculpture.vertexCount, 30000);

    matrix4 view, projection;
    view.lookAtUpY(vec3{0, 0, 0}, vec3{3.5f, 3.0f, -7.0f});
    projection.perspective(1.0f);
    dev.setView(&view);
    dev.setProjection(&projection);
    sculpture.world.rotate(0.004f, 0.005f, 0);

    IDirect3DDevice9* d = f.device;
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {-0.4f, -0.6f, 0.7f};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 0.8f, 0.6f, 1};
    material.Ambient = {1, 1, 1, 1};
    d->SetMaterial(&material);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev.setLighting(true);
    dev.setDepthTest(true);
    dev.cullNone();

    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    sculpture.draw();
    d->EndScene();
    const gltest::image picture = f.backBuffer();
    picture.savePng("sculpture.png");

    // The hollow sphere sits in the middle of the picture, lit unevenly, with bumps where the
    // blurred trails meet it; the corners stay black.
    int covered = 0, distinctShades = 0;
    std::vector<bool> seen(256);
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
            const std::uint32_t p = picture.at(x, y);
            if ((p & 0xFFFFFF) == 0) continue;
            ++covered;
            const int red = int(p >> 16 & 0xFF);
            if (!seen[red]) seen[red] = true, ++distinctShades;
        }
    EXPECT_GT(covered, int(size * size / 10));
    EXPECT_LT(covered, int(size * size / 2));
    EXPECT_GT(distinctShades, 40);
    EXPECT_NE(picture.at(size / 2, size / 2) & 0xFFFFFF, 0u);
    for (UINT corner : {0u, size - 1})
        EXPECT_EQ(picture.at(corner, corner) & 0xFFFFFF, 0u);
}

// One frame of the morphing blob: five wavy tubes cut to a ball, seen from the side, saved as blob.png.
TEST(SculptureOnGl, MorphingBlobFrame) {
    constexpr UINT size = 256;
    gltest::deviceFixture f(size, size);
    ASSERT_TRUE(f.ok()) << f.error;
    device dev(f.device);
    isoVolume blob(&dev, 40, 40, 40, 5.0f, true);
    setIsoThreshold(0.5f);
    crtRand::srand(1);
    blob.randomizeTentacles();
    blob.growTentacles(3.0f);
    blob.blur();
    blob.blur();
    ASSERT_GT(blob.polygonize(), 1000);

    matrix4 view, projection;
    view.lookAtUpY(vec3{0, 0, 0}, vec3{0, 0.5f, -6.0f});
    projection.perspective(1.0f);
    dev.setView(&view);
    dev.setProjection(&projection);
    IDirect3DDevice9* d = f.device;
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {-0.3f, -0.5f, 0.8f};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 0.6f, 0.9f, 0.7f};
    material.Ambient = {1, 1, 1, 1};
    d->SetMaterial(&material);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev.setLighting(true);
    dev.setDepthTest(true);
    dev.cullNone();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    blob.draw();
    d->EndScene();
    const gltest::image picture = f.backBuffer();
    picture.savePng("blob.png");

    // Tentacles inside the clip ball: a part of the picture, never all of it.
    int covered = 0;
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            covered += (picture.at(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(covered, int(size * size / 50));
    EXPECT_LT(covered, int(size * size / 2));
}

} // namespace
