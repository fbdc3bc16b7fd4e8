// The display framework drawing through the OpenGL implementation (under Xvfb): render targets,
// textures and their mip levels, screen quads, the text atlas, and a whole frame reached through
// the setup dialog. Screenshots go to the test's working directory.
#include "displaytest.h"

#include "d3d9/implementation.h"
#include "display/screenquads.h"
#include "display/texture.h"
#include "gl/glfixture.h"
#include "sceneshaders.h"
#include "texgen/textatlas.h"
#include "win/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh 256 x 256 windowed device and a screenQuads made for it. Tests draw
// between beginTarget and endScene, and read pixels back after that through backBuffer or
// targetPixels. Both return colours as 0xAARRGGBB with row 0 at the top.
class displayGl : public testing::Test {
  protected:
    void SetUp() override {
        // The module state has to be clean before a device is opened, since setupDisplay works on
        // it. A null device ends the test here, before quads is built on it.
        resetDisplayState();
        d = openDisplay(directConfig(256, 256, 60, true));
        ASSERT_NE(d, nullptr);
        quads = std::make_unique<screenQuads>(d);
    }
    // gtest runs this even after the fatal assertion in SetUp, when d is still null; closeDisplay
    // checks for that.
    void TearDown() override { closeDisplay(d); }

    gltest::image backBuffer() const {
        gltest::image result;
        // EXPECT and not ASSERT: the ASSERT macros return without a value, so they do not compile
        // in a function that returns an image. After a failed read the test goes on with whatever
        // the image holds.
        EXPECT_EQ(d3d9::readBackBuffer(d->d3dDevice, result.pixels, result.width, result.height), D3D_OK);
        return result;
    }
    // The slot is the number createTarget returned; the same number finds the target's texture in
    // targetTextures.
    gltest::image targetPixels(int slot) const {
        gltest::image result;
        EXPECT_EQ(d3d9::readSurface(d->targetSurfaces[slot], result.pixels, result.width, result.height),
                  D3D_OK);
        return result;
    }
    // Stage 0 passes the texture (or, without one, the diffuse colour) unfiltered.
    void plainStage(bool textured) {
        IDirect3DDevice9* dev = d->d3dDevice;
        // Both arguments are set in either case and the operation alone picks one, so a call with
        // false after a call with true needs no other change.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // Alpha comes from the diffuse colour in both modes; the texture's alpha is not used.
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // Point sampling returns stored texels unblended, which is what lets the tests compare
        // exact colours.
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        // Without a mip filter sampling stays on level 0. A test that wants the smaller levels has
        // to set this state after calling plainStage.
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        // Clamping keeps a coordinate that lands on or just past an edge from fetching the
        // opposite side of the texture.
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        d->setAlphaBlend(false);
    }

    device* d = nullptr;
    std::unique_ptr<screenQuads> quads;
};

TEST_F(displayGl, drawQuadColoursCoverageAndState) {
    d->beginTarget(0, 0xFF000000, 7);
    plainStage(false);
    d->setTexture(0, nullptr);
    // The components run alpha, red, green, blue: {1, 1, 0.5, 0} is opaque orange, and 127.5
    // becomes 0x7F in the green byte.
    quads->drawQuad(10, 10, 20, 20, 0, 0, 1, 1, colour4{1, 1, 0.5f, 0});
    quads->drawQuad(30, 10, 40, 20, 0, 0, 1, 1, colour4{1, 1, 1, 1});
    d->endScene();
    const gltest::image frame = backBuffer();
    EXPECT_EQ(frame.at(10, 10), 0xFFFF7F00u) << "0.5 x 255 truncated";
    EXPECT_EQ(frame.at(19, 19), 0xFFFF7F00u);
    // The quad from 10 to 20 fills pixels 10 to 19 in both directions. The three probes sit one
    // pixel outside its left, right and bottom edges and mask out alpha to compare colour alone.
    EXPECT_EQ(frame.at(9, 10) & 0xFFFFFF, 0u) << "integer corners cover whole pixels";
    EXPECT_EQ(frame.at(20, 19) & 0xFFFFFF, 0u);
    EXPECT_EQ(frame.at(19, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(frame.at(35, 15), 0xFFFFFFFFu);

    // These are the states drawQuad leaves on the device after drawing, whatever was set before.
    // Code that draws after a quad inherits depth testing and counter-clockwise culling.
    DWORD value = 0;
    d->d3dDevice->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));
    d->d3dDevice->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    d->d3dDevice->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, DWORD(FALSE));
}

TEST_F(displayGl, renderTargetIsDrawnAndSampledTopRowFirst) {
    // One slot number serves as the drawing destination in beginTarget and, further down, as the
    // index of the texture to sample.
    const int slot = d->createTarget(64, 64, 1, D3DFMT_A8R8G8B8, 0);
    d->beginTarget(slot, 0xFF0000FF, 7); // blue
    plainStage(false);
    // Rows 0 to 31 turn green and rows 32 to 63 keep the blue clear colour. The halves differ so
    // that a vertical flip anywhere on the way, easy to get with OpenGL's bottom-up rows, swaps
    // the two colours.
    quads->drawQuad(0, 0, 64, 32, 0, 0, 1, 1, colour4{1, 0, 1, 0}); // green top half
    d->endScene();
    const gltest::image target = targetPixels(slot);
    ASSERT_EQ(target.width, 64u);
    EXPECT_EQ(target.at(5, 5), 0xFF00FF00u);
    EXPECT_EQ(target.at(5, 40), 0xFF0000FFu);

    d->beginTarget(0, 0xFF000000, 7);
    plainStage(true);
    // The target's texture is bound after beginTarget has moved drawing to the back buffer, so the
    // surface is not read and written at once.
    d->setTexture(0, d->targetTextures[slot]);
    quads->drawQuad(0, 0, 256, 256, 0, 0, 1, 1, colour4{1, 1, 1, 1});
    d->endScene();
    const gltest::image frame = backBuffer();
    // The 64 rows are stretched over 256, four pixels each: frame row 20 shows target row 5
    // (green) and row 200 shows row 50 (blue).
    EXPECT_EQ(frame.at(128, 20), 0xFF00FF00u) << "the target's top row is v = 0";
    EXPECT_EQ(frame.at(128, 200), 0xFF0000FFu);
    d->setTexture(0, nullptr);
    d->present();
}

TEST_F(displayGl, textureLevelsAreHalvedImages) {
    std::vector<std::uint32_t> checker(256 * 256);
    // x ^ y is odd where exactly one coordinate is odd, so neighbouring texels alternate between
    // white and black, and each 2 x 2 block has two of both.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            checker[y * 256 + x] = ((x ^ y) & 1) ? 0xFFFFFFFFu : 0x00000000u;
    checker[0] = 0x00123456; // one marked texel: byte order and orientation
    texture t(d, checker.data(), 256, 256, -1, 0);
    // A level count of -1 asks for the chain, which for 256 has eight levels, 256 down to 2; there
    // is no 1 x 1 level.
    EXPECT_EQ(t.d3dTexture->GetLevelCount(), 8u);

    d->beginTarget(0, 0xFF000000, 7);
    plainStage(true);
    d->setTexture(0, t.d3dTexture);
    quads->drawQuad(0, 0, 256, 256, 0, 0, 1, 1, colour4{1, 1, 1, 1}); // texel for pixel
    d->endScene();
    gltest::image frame = backBuffer();
    EXPECT_EQ(frame.at(0, 0), 0xFF123456u) << "X8R8G8B8: alpha reads 1";
    // Texels (1, 0), (2, 0) and (1, 1) follow the checker: white, black, black. A picture shifted
    // by one texel would swap them.
    EXPECT_EQ(frame.at(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(2, 0), 0xFF000000u);
    EXPECT_EQ(frame.at(1, 1), 0xFF000000u);

    // Drawn 32 pixels wide the texture samples level 3, which the 2 x 2 halving made a flat 0x7E.
    d->beginTarget(0, 0xFF000000, 7);
    plainStage(true);
    // This has to follow plainStage, which turns mip filtering off. 256 texels over 32 pixels are
    // 8 per pixel, and 8 = 2 to the power 3 selects level 3.
    d->d3dDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    d->setTexture(0, t.d3dTexture);
    quads->drawQuad(0, 0, 32, 32, 0, 0, 1, 1, colour4{1, 1, 1, 1});
    d->endScene();
    frame = backBuffer();
    // Halving two 0xFF and two 0x00 gives 63 + 63 = 126 = 0x7E, and halving 0x7E again keeps it.
    // The marked texel reaches just pixel (0, 0) of each level, so the probes start at 4.
    for (int y = 4; y < 28; y += 5)
        for (int x = 4; x < 28; x += 5)
            EXPECT_LE(gltest::colourDistance(frame.at(x, y), 0xFF7E7E7Eu), 1) << x << "," << y;
    d->setTexture(0, nullptr);
}

TEST_F(displayGl, warpedQuadCornersAndRotation) {
    // Texel (x, y) holds x in red and y in green: the picture shows where each pixel sampled.
    std::vector<std::uint32_t> ramp(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ramp[y * 256 + x] = 0xFF000000u | (std::uint32_t(x) << 16) | (std::uint32_t(y) << 8);
    texture t(d, ramp.data(), 256, 256, 1, 0);
    // Undoes the ramp's packing: red is the texel's column and green its row.
    auto sampledAt = [](std::uint32_t pixel, int& u, int& v) {
        u = (pixel >> 16) & 0xFF;
        v = (pixel >> 8) & 0xFF;
    };
    // The set is the texture coordinate set that stage 0 reads: set 1 is the window that gets
    // inset and turned, set 0 the plain 0 to 1 square.
    struct warpCase {
        float angle;
        DWORD set;
        int corner[4][2]; // texels seen at pixels (0,0), (255,0), (255,255), (0,255)
    };
    const double halfPi = std::acos(0.0);
    // The window runs from 0.0035 to 0.9965, and 0.0035 x 256 is about 0.9 texel, hence 1 and 254
    // instead of 0 and 255. With a quarter turn each corner shows what its clockwise neighbour
    // showed before. The third case has an angle too, but set 0 ignores it.
    const warpCase cases[] = {
        {0, 1, {{1, 1}, {254, 1}, {254, 254}, {1, 254}}},             // the inset window
        {float(halfPi), 1, {{254, 1}, {254, 254}, {1, 254}, {1, 1}}}, // turned a quarter
        {0.7f, 0, {{0, 0}, {255, 0}, {255, 255}, {0, 255}}},          // the first set: all of it
    };
    const int pixels[4][2] = {{0, 0}, {255, 0}, {255, 255}, {0, 255}};
    for (const warpCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " set " << c.set);
        d->beginTarget(0, 0xFF000000, 7);
        plainStage(true);
        // drawWarpedQuad changes no render state itself, so depth test, culling and lighting have
        // to be off before it is called. drawQuad does this on its own.
        d->setDepthTest(false);
        d->cullNone();
        d->setLighting(false);
        d->d3dDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.set);
        d->setTexture(0, t.d3dTexture);
        quads->drawWarpedQuad(0xFFFFFFFF, 0, 0, 0, 0, c.angle, 0.5f, 0.5f, 256, 256);
        d->endScene();
        const gltest::image frame = backBuffer();
        for (int k = 0; k < 4; ++k) {
            int u, v;
            sampledAt(frame.at(pixels[k][0], pixels[k][1]), u, v);
            // One texel of tolerance absorbs rounding where a sample falls near the border between
            // two texels.
            EXPECT_NEAR(u, c.corner[k][0], 1) << "corner " << k;
            EXPECT_NEAR(v, c.corner[k][1], 1) << "corner " << k;
        }
    }
    // Stage 0 goes back to the first coordinate set, the one that drawQuad's vertices carry.
    d->d3dDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->setTexture(0, nullptr);
}

TEST_F(displayGl, textAtlasDrawsALine) {
    // The fixture's device is too small for a line of text, so it is closed and replaced; TearDown
    // closes the new one. quads still belongs to the old device and must not be used in this test.
    closeDisplay(d);
    resetDisplayState();
    d = openDisplay(directConfig(640, 160, 60, true));
    textAtlas atlas(d);
    ASSERT_EQ(atlas.build(), D3D_OK);
    d->beginTarget(0, 0xFF000000, 7);
    const float x = 0.5f, y = 0.5f, size = 0.3f;
    atlas.drawText(x, y, 0, size, size, 0, 0xFFFFFFFF, "Quillworks 0123 ~!", true);
    d->endScene();
    const gltest::image frame = backBuffer();
    EXPECT_TRUE(frame.savePng("text_line.png"));
    // Ink only inside the line's box: lineH = 48 pixels high, its top 0.6 lineH above y.
    const float lineH = 160 * size, top = 160 * y - 0.5f - 0.6f * lineH;
    int inside = 0, outside = 0, full = 0;
    for (UINT py = 0; py < frame.height; ++py)
        for (UINT px = 0; px < frame.width; ++px) {
            const std::uint32_t p = frame.at(px, py) & 0xFFFFFF;
            // Black is background, so what remains is ink or its smoothed edge.
            if (!p) continue;
            EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF) << "white text, grey edges";
            // With y = 0.5 the top is 80 - 0.5 - 28.8 = 50.7 and the bottom 98.7. One pixel of
            // slack on both sides accepts rows 50 to 99.
            if (py + 1 >= top && py <= top + lineH + 1)
                ++inside;
            else
                ++outside;
            full += p == 0xFFFFFF;
        }
    // The bounds are deliberately loose: they show that a line was drawn with solid strokes,
    // without depending on the exact glyph shapes.
    EXPECT_GT(inside, 1500);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(full, 300);
    // The atlas's texture and vertex buffer are released before TearDown lets go of the device
    // they came from.
    if (atlas.atlasTexture) atlas.atlasTexture->Release();
    if (atlas.glyphVertices) atlas.glyphVertices->Release();
}

// Drawn at the atlas's own size, a glyph lands texel for pixel: x - 0.5 meets the integer pixel
// centres, and white text blended over black shows each texel's 4-bit alpha as alpha x 17.
TEST_F(displayGl, textAtOneToOneReproducesTheAtlasTexels) {
    textAtlas atlas(d);
    ASSERT_EQ(atlas.build(), D3D_OK);
    const float W = 256, H = 256;
    // Cells are stored by character code minus 32, so index 0 is the space.
    const glyphCell& g = atlas.glyphs['A' - 32];
    // Coordinates are fractions of a 512-texel atlas; multiplying by 512 gives texels. The height
    // can be read from the space because all cells share it.
    const float cellH = (atlas.glyphs[0].v1 - atlas.glyphs[0].v0) * 512;
    const float size = cellH / H; // sx = sy = 1
    const int left = 20, top = 40;
    const float x = left / W;
    // Solves the layout formula for y, so that the quad's top lands at 40 - 0.5 = 39.5, just as x
    // puts its left edge at 19.5.
    const float y = static_cast<float>((top + 0.6 * cellH) / H); // top = H y - 0.5 - 0.6 lineH
    d->beginTarget(0, 0xFF000000, 7);
    atlas.drawText(x, y, 0, size, size, 0, 0xFFFFFFFF, "A", false);
    d->endScene();
    const gltest::image frame = backBuffer();

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(atlas.atlasTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Adding 0.5 before the cast rounds to the nearest texel; a product a hair below a whole
    // number would otherwise lose one.
    const int u0 = int(g.u0 * 512 + 0.5f), v0 = int(g.v0 * 512 + 0.5f);
    const int cellW = int((g.u1 - g.u0) * 512 + 0.5f);
    int inked = 0, worst = 0;
    for (int row = 0; row < int(cellH); ++row)
        for (int column = 0; column < cellW; ++column) {
            std::uint16_t texel;
            // Texels take two bytes and rows lie Pitch bytes apart. memcpy reads them without
            // assumptions about the alignment of the locked bytes.
            std::memcpy(&texel,
                        static_cast<const std::uint8_t*>(locked.pBits) + (v0 + row) * locked.Pitch +
                            (u0 + column) * 2,
                        2);
            // The top four bits are alpha, and 17 spreads 0 to 15 over 0 to 255: 8 gives 136 and
            // 15 gives 255. Blue stands for all channels because the text is white.
            const int expected = (texel >> 12) * 17;
            const int seen = int(frame.at(left + column, top + row) & 0xFF);
            worst = std::max(worst, std::abs(seen - expected));
            inked += expected > 0;
        }
    atlas.atlasTexture->UnlockRect(0);
    // Guards the comparison itself: a blank cell on a black frame would match at each texel. The
    // largest difference may be one step, for rounding in the blend.
    EXPECT_GT(inked, 100);
    EXPECT_LE(worst, 1);
    EXPECT_EQ(frame.at(left - 1, top + 20) & 0xFFFFFF, 0u) << "nothing left of the cell";
    atlas.atlasTexture->Release();
    atlas.glyphVertices->Release();
}

// Creation alone is tested, nothing is drawn. The capability check comes first and is fatal, so a
// device below vertex shader 2.0 is reported as such and not as a failed shader.
TEST_F(displayGl, theEmbeddedSceneProgramsAreCreatedOnAVertexShader20Device) {
    ASSERT_GE(d->caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
    IDirect3DVertexShader9* vs = d->createVertexShader(sceneVertexProgram());
    IDirect3DPixelShader9* ps = d->createPixelShader(scenePixelProgram());
    EXPECT_NE(vs, nullptr);
    EXPECT_NE(ps, nullptr);
    // The EXPECTs let the test go on after a failure, so either pointer may be null here.
    if (vs) vs->Release();
    if (ps) ps->Release();
}

// The whole road of a frame: the setup dialog (synthetic clicks) creates the OpenGL device, then
// text, quads and a warped quad go into a render target that is composed on the back buffer and
// presented. Writes setup_dialog_gl.png and frame.png.
TEST(displayFrame, throughTheDialogIntoATargetAndPresented) {
    resetDisplayState();
    int stage = 0;
    // The frame hook is a plain function with a context pointer, so what it keeps between calls
    // lives in this struct.
    struct script {
        int* stage;
        std::vector<dialogTest::textExtent> adapterEntries;
        // Runs one stage per call, counting in s, so each choice is made in a later dialog frame
        // than the one before it.
        static void hook(HWND dialog, int frame, void* context) {
            int& s = *static_cast<script*>(context)->stage;
            // The adapter texts are measured in the first call, before any selection is made, and
            // checked after the dialog has closed.
            if (s == 0)
                for (const auto& e : dialogTest::textExtents(dialog))
                    if (e.id == setupDialog::adapterList)
                        static_cast<script*>(context)->adapterEntries.push_back(e);
            // A way out: if the script has not closed the dialog after 300 frames, cancelling
            // keeps the test from hanging.
            if (frame > 300) dialogTest::click(dialog, IDCANCEL);
            switch (s++) {
            case 0:
                dialogTest::select(dialog, setupDialog::adapterList, 0);
                break;
            case 1: {
                const auto items = dialogTest::listItems(dialog, setupDialog::resolutionList);
                // Index 0 stays selected when the list has no 640x480 entry, which is why the size
                // is later taken from the device.
                int index = 0;
                for (std::size_t i = 0; i < items.size(); ++i)
                    if (items[i] == "640x480") index = static_cast<int>(i);
                dialogTest::select(dialog, setupDialog::resolutionList, index);
                break;
            }
            case 2:
                dialogTest::select(dialog, setupDialog::refreshList, 0);
                break;
            case 3:
                // An idle frame between the last selection and the screenshot.
                break;
            case 4:
                dialogTest::saveScreenshot(dialog, "setup_dialog_gl.png");
                dialogTest::click(dialog, IDOK);
                break;
            default:
                break;
            }
        }
    } driver{&stage, {}};
    // The hook must be in place before setupDisplay opens the dialog, and is removed right after
    // it because driver is a local variable.
    dialogTest::setFrameHook(script::hook, &driver);
    setupConfig config = directConfig();
    config.useSetupDialog = true;
    displayBase base;
    device* d = base.setupDisplay(&config);
    dialogTest::setFrameHook(nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    // resetDisplayState zeroed this table, so a width above 0 was filled in during this run.
    ASSERT_GT(displayState::displayModes[0][0].Width, 0u) << "the adapter offered modes";
    ASSERT_FALSE(driver.adapterEntries.empty());
    for (const auto& e : driver.adapterEntries)
        EXPECT_LE(e.textWidth, e.boxWidth) << e.text << ": the whole name shows";
    const int w = d->width(), h = d->height();
    // directConfig() asks for a full-screen device by default, so TRUE shows that the flag passed
    // in was not simply used.
    EXPECT_EQ(d->presentParameters.Windowed, TRUE);

    textAtlas atlas(d);
    ASSERT_EQ(atlas.build(), D3D_OK);
    screenQuads quads(d);
    const int scene = d->createTarget(w, h, 1, D3DFMT_A8R8G8B8, 0);

    // The target: a dark blue field, a red and a green bar, white text.
    d->beginTarget(scene, 0xFF101840, 7);
    d->resetStages();
    d->setTexture(0, nullptr);
    // With no texture bound, the bars have to take their colour from the vertices. This must
    // follow resetStages.
    d->d3dDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    quads.drawQuad(0, h * 0.70f, float(w), h * 0.78f, 0, 0, 1, 1, colour4{1, 0.9f, 0.1f, 0.1f});
    quads.drawQuad(w * 0.1f, h * 0.1f, w * 0.2f, h * 0.9f, 0, 0, 1, 1, colour4{1, 0.1f, 0.8f, 0.2f});
    // Text goes last because drawText sets up stage 0, blending and its own texture, which would
    // disturb the plain bars.
    atlas.drawText(0.5f, 0.35f, 0, 0.12f, 0.12f, 0, 0xFFFFFFFF, "ZANTHOPIA\nquads, text, warp", true);
    d->endScene();

    // The back buffer: the target drawn through a turned, zoomed window, then a small copy.
    d->beginTarget(0, 0xFF000000, 7);
    d->resetStages();
    // The warped quad needs the second coordinate set. It has to be switched back to 0 before
    // drawQuad, whose vertices have just one set.
    d->d3dDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
    d->setTexture(0, d->targetTextures[scene]);
    quads.drawWarpedQuad(0xFFFFFFFF, 0.1f, 0.1f, 0.1f, 0.1f, 0.08f, 0.5f, 0.5f, float(w), float(h));
    d->d3dDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    quads.drawQuad(w * 0.7f, h * 0.05f, w * 0.95f, h * 0.3f, 0, 0, 1, 1, colour4{1, 1, 1, 1});
    d->setTexture(0, nullptr);
    d->endScene();

    // Copies the presented pixels into an image of its own, so the test can examine them after
    // present has returned.
    struct capture {
        gltest::image frame;
        static void take(const d3d9::presentedFrame& f, void* context) {
            gltest::image& image = static_cast<capture*>(context)->frame;
            image.width = f.width;
            image.height = f.height;
            image.pixels.assign(f.pixels, f.pixels + std::size_t(f.width) * f.height);
        }
    } presented;
    // Installed just around this one present and removed again, since the observer holds a pointer
    // to a local variable.
    d3d9::setPresentObserver(capture::take, &presented);
    d->present();
    d3d9::setPresentObserver(nullptr, nullptr);
    ASSERT_EQ(presented.frame.width, UINT(w));
    EXPECT_TRUE(presented.frame.savePng("frame.png"));

    // The small copy shows the target's red bar in its lower part, and the warped picture too.
    auto reddish = [](std::uint32_t p) { return ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 80; };
    int redInCopy = 0, redInWarp = 0, white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = presented.frame.at(x, y);
            // The bar's colour is about (229, 25, 25). White fails the green limit, while the blue
            // field and the green bar fail the red one, so white text is counted in this branch.
            if (!reddish(p)) {
                white += (p & 0xFFFFFF) == 0xFFFFFF;
                continue;
            }
            // The same fractions as the small copy's quad. At 640 x 480 the copy is 160 x 120
            // pixels and the bar in it about 10 rows high, far above the 50 pixels asked for.
            if (x >= w * 0.7f && x < w * 0.95f && y >= h * 0.05f && y < h * 0.3f)
                ++redInCopy;
            else
                ++redInWarp;
        }
    EXPECT_GT(redInCopy, 50);
    EXPECT_GT(redInWarp, 1000);
    EXPECT_GT(white, 100) << "the text";
    if (atlas.atlasTexture) atlas.atlasTexture->Release();
    if (atlas.glyphVertices) atlas.glyphVertices->Release();
    // There is no fixture here, so the test closes its device itself, after the atlas's resources
    // are released.
    closeDisplay(d);
}

} // namespace
