// The show's resources and scene sequences on the trace implementation of Direct3D 9: what each
// scene asks of the device, checked where the frame depends on it.
#include "childprocess.h"

#include "d3d9/trace/trace.h"
#include "kernel/crtrand.h"
#include "kernel/kernel.h"
#include "show/clocks.h"
#include "show/composites.h"
#include "show/framework.h"
#include "show/morphscene.h"
#include "show/resources.h"
#include "show/scenes.h"
#include "show/showdriver.h"
#include "texgen/showprograms.h"
#include "texgen/texprogram.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct builtShow {
    d3d9trace::recorder trace;
    device* d = nullptr;
    showTextures textures;
    std::unique_ptr<vertexBuffer> pointField;
    std::unique_ptr<sceneSequences> scenes;
};

builtShow* theShow = nullptr;

// Runs first, before the suite below starts the display in this process (a child forked after
// that would share its connection).
TEST(showResources, withoutVertexShader2TheSurfaceTextureIsGrey) {
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "needs a display";
    const childResult child = runInChild([] {
        kernel::useVirtualTime();
        win::setHeadless(true);
        d3d9trace::recorder trace;
        trace.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
        setupConfig config{};
        fillShowConfig(config);
        config.useSetupDialog = false;
        config.windowed = true;
        device* d = (new displayBase)->setupDisplay(&config);
        showTextures textures;
        buildShowResources(d, textures);
        std::vector<std::uint32_t> colour(256 * 256), blob(256 * 256);
        runTexProgram(surfaceTexProgram, colour.data(), 1024);
        runTexProgram(blobDetailTexProgram, blob.data(), 1024);
        const auto* surface = d3d9trace::levelBytes(textures.surfaceTexture->d3dTexture, 0);
        const auto* detail = d3d9trace::levelBytes(textures.blobDetailTexture->d3dTexture, 0);
        int wrong = 0;
        for (int i = 0; i < 256 * 256; ++i) {
            std::uint32_t texel;
            std::memcpy(&texel, surface->data() + 4 * i, 4);
            const std::uint32_t p = colour[i];
            const auto grey = static_cast<std::uint32_t>(
                static_cast<float>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) * 0.33333334f);
            if (texel != grey * 0x010101u) ++wrong;
        }
        if (std::memcmp(detail->data(), blob.data(), 256 * 1024) != 0)
            wrong += 1000000; // the others stay in colour
        childReport(std::to_string(wrong));
        return 0;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "0");
}

class showScenes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) return;
        kernel::useVirtualTime();
        win::setHeadless(true);
        theShow = new builtShow;
        setupConfig config{};
        fillShowConfig(config);
        config.useSetupDialog = false;
        config.windowed = true;
        theDisplay = new displayBase;
        theShow->d = theDisplay->setupDisplay(&config);
        buildShowResources(theShow->d, theShow->textures);
        buildShowResourcesLate(theShow->d, theShow->pointField);
        theShow->scenes = std::make_unique<sceneSequences>(theShow->d);
    }
    void SetUp() override {
        if (!theShow) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
        trace().clearCalls();
    }
    static d3d9trace::recorder& trace() { return theShow->trace; }
    static device* dev() { return theShow->d; }

    // No music event for a second: every flash is 0.
    static void quiet() {
        beatClock.restart();
        kernel::advanceVirtualTime(1000000000);
    }
    // A music event a tenth of a second ago.
    static void beat() {
        beatClock.restart();
        kernel::advanceVirtualTime(100000000);
    }
    static void draw(int scene, float t, int order = 0) {
        sceneFrame frame;
        frame.showTime = t;
        frame.order = order;
        theShow->scenes->drawScene(scene, frame);
    }
    static int pointDraws() {
        int n = 0;
        for (const auto& c : trace().callsOf("DrawPrimitive"))
            if (c.arguments[0] == std::to_string(D3DPT_POINTLIST)) ++n;
        return n;
    }
    static float floatState(D3DRENDERSTATETYPE state) {
        return std::bit_cast<float>(trace().renderState(state));
    }
};

TEST_F(showScenes, startUpMakesTargetsTexturesAndTheHeightImage) {
    const showResources& r = theResources;
    // The trace adapter has the shadow-map format, so the show's targets are slots 2 and 3.
    EXPECT_EQ(r.sceneTarget, 2);
    EXPECT_EQ(r.feedbackTarget, 3);
    EXPECT_EQ(dev()->targetSizes[r.sceneTarget].width, static_cast<float>(dev()->width()));
    EXPECT_EQ(trace().renderState(D3DRS_NORMALIZENORMALS), static_cast<DWORD>(TRUE));

    std::vector<std::uint32_t> expected(256 * 256);
    runTexProgram(displacementTexProgram, expected.data(), 1024);
    EXPECT_EQ(std::vector<std::uint32_t>(r.displacementImage, r.displacementImage + 256 * 256), expected);

    // On a vertex shader 2.0 device the surface texture is program 1's picture as it is.
    runTexProgram(surfaceTexProgram, expected.data(), 1024);
    int pitch = 0;
    const std::vector<std::uint8_t>* level0 = d3d9trace::levelBytes(r.surfaceTexture->d3dTexture, 0, &pitch);
    ASSERT_NE(level0, nullptr);
    ASSERT_EQ(pitch, 1024);
    EXPECT_EQ(std::memcmp(level0->data(), expected.data(), 256 * 1024), 0);
    EXPECT_EQ(r.surfaceTexture->d3dTexture->GetLevelCount(), 8u);
}

TEST_F(showScenes, startUpSharesTheRandomStateAndTheIsoThresholdInItsOrder) {
    // The morphing blob is made after the sculptures: its threshold is the one in force.
    EXPECT_EQ(isoThreshold, 0.5f);
    // The tentacles continue the shared generator where the text atlas's roughening left it.
    std::vector<std::uint32_t> scratch(512 * 512);
    textAtlas::roughen(scratch.data(), 512, 512); // seeds with 1, then its own draws
    const auto unit = [] { return static_cast<float>((crtRand::rand() & 0x7FFF) * 3.0518509e-5); };
    const float offset = 0.4f + 0.2f * unit(); // K0 of tentacle 0 draws offset first
    const float phase = 6.2831855f * unit();
    const oscillator& k0 = theMorphScene.morphBlob->tentacle[0].k[0];
    EXPECT_FLOAT_EQ(k0.offset, offset);
    EXPECT_FLOAT_EQ(k0.phase, phase);
}

TEST_F(showScenes, creditsWithoutABeatAreInvisibleAndDrawNoSprites) {
    quiet();
    draw(5, 100.0f, 14);
    EXPECT_EQ(pointDraws(), 0);
    beat();
    trace().clearCalls();
    draw(5, 100.0f, 14);
    EXPECT_EQ(pointDraws(), 1);
    EXPECT_NEAR(floatState(D3DRS_POINTSIZE), 0.4f, 1e-4); // the beat flash is the sprite size
    EXPECT_EQ(trace().renderState(D3DRS_POINTSPRITEENABLE), static_cast<DWORD>(TRUE));
    EXPECT_FLOAT_EQ(floatState(D3DRS_POINTSCALE_B), 100.1f);
}

TEST_F(showScenes, spikeSceneSpritesDarkenOnlyAfterAnEvent) {
    quiet();
    draw(6, 70.0f, 9);
    EXPECT_EQ(pointDraws(), 0);
    beat();
    trace().clearCalls();
    draw(6, 70.0f, 9);
    ASSERT_EQ(pointDraws(), 1);
    EXPECT_NEAR(floatState(D3DRS_POINTSIZE), 0.8f, 1e-4); // twice the flash
    // The blend in force at the sprite draw: ZERO, SRCCOLOR (multiplicative).
    const auto& calls = trace().calls();
    DWORD source = 0, destination = 0;
    for (const auto& c : calls) {
        if (c.method == "SetRenderState" && c.arguments[0] == std::to_string(D3DRS_SRCBLEND))
            source = std::stoul(c.arguments[1]);
        if (c.method == "SetRenderState" && c.arguments[0] == std::to_string(D3DRS_DESTBLEND))
            destination = std::stoul(c.arguments[1]);
        if (c.method == "DrawPrimitive" && c.arguments[0] == std::to_string(D3DPT_POINTLIST)) break;
    }
    EXPECT_EQ(source, static_cast<DWORD>(D3DBLEND_ZERO));
    EXPECT_EQ(destination, static_cast<DWORD>(D3DBLEND_SRCCOLOR));
}

TEST_F(showScenes, closingTextsAppearFromOrder25) {
    quiet();
    draw(4, 170.0f, 24);
    const int before = trace().count("DrawPrimitive");
    trace().clearCalls();
    draw(4, 170.0f, 25);
    const int after = trace().count("DrawPrimitive");
    EXPECT_EQ(after - before, 2); // "ZANTHOPIA" and "THE END ", one draw each
}

TEST_F(showScenes, greetingsStartAtTheirFirstFrameAndDrawOneRandomValuePerLine) {
    sceneSequences& scenes = *theShow->scenes;
    scenes.greetingsStart = 0;
    quiet();
    draw(1, 120.0f, 17);
    EXPECT_EQ(scenes.greetingsStart, 120.0f);
    crtRand::srand(77);
    draw(1, 121.0f, 17);
    EXPECT_EQ(scenes.greetingsStart, 120.0f);
    std::uint32_t expected = 77;
    for (int i = 0; i < greetingCount; ++i)
        expected = expected * 214013u + 2531011u;
    EXPECT_EQ(crtRand::state(), expected);
    // Simulating a frame keeps the same history as drawing it.
    scenes.greetingsStart = 0;
    crtRand::srand(77);
    sceneFrame frame;
    frame.showTime = 130.0f;
    scenes.simulateScene(1, frame);
    EXPECT_EQ(scenes.greetingsStart, 130.0f);
    EXPECT_EQ(crtRand::state(), expected);
}

TEST_F(showScenes, zoomFeedbackWithoutPassesDrawsOnlyTheFinalQuadFromTheFirstTarget) {
    const showResources& r = theResources;
    r.compositor->zoomFeedback(r.sceneTarget, 0, r.feedbackTarget, 0.5f, 0.5f, 0, 0.1f, 1.1f, 0.2f);
    EXPECT_EQ(trace().count("DrawPrimitiveUP"), 1);
    EXPECT_EQ(trace().count("BeginScene"), 1);
    const auto textures = trace().callsOf("SetTexture");
    ASSERT_GE(textures.size(), 2u);
    const std::string first =
        "#" + std::to_string(trace().objectNumber(dev()->targetTextures[r.sceneTarget]));
    EXPECT_EQ(textures[0].arguments[1], first);
    EXPECT_EQ(textures[1].arguments[1], first);
    // Left as the frame expects it: depth test on, wrap addressing, no textures.
    EXPECT_EQ(trace().renderState(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(trace().samplerState(1, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(trace().texture(0), nullptr);

    // Five passes with the limit 1.1: three blending passes, then two adding ones.
    trace().clearCalls();
    r.compositor->zoomFeedback(r.sceneTarget, 0, r.feedbackTarget, 0.5f, 0.5f, 5, 0.1f, 1.1f, 0.2f);
    EXPECT_EQ(trace().count("DrawPrimitiveUP"), 6);
    std::vector<DWORD> stageOneOps;
    for (const auto& c : trace().callsOf("SetTextureStageState"))
        if (c.arguments[0] == "1" && c.arguments[1] == std::to_string(D3DTSS_COLOROP))
            stageOneOps.push_back(std::stoul(c.arguments[2]));
    ASSERT_EQ(stageOneOps.size(), 6u); // the set-up, then one per pass
    const DWORD blend = D3DTOP_BLENDFACTORALPHA, add = D3DTOP_ADD;
    EXPECT_EQ(std::vector<DWORD>(stageOneOps.begin() + 1, stageOneOps.end()),
              (std::vector<DWORD>{blend, blend, blend, add, add}));
}

TEST_F(showScenes, everySceneBeginsAndEndsEachOfItsScenes) {
    for (int scene = 0; scene < sceneCount; ++scene) {
        trace().clearCalls();
        beat();
        draw(scene, 50.0f + scene, 20 + scene);
        EXPECT_EQ(trace().count("BeginScene"), trace().count("EndScene")) << "scene " << scene;
        EXPECT_FALSE(trace().inScene()) << "scene " << scene;
        EXPECT_GT(trace().count("DrawPrimitive") + trace().count("DrawIndexedPrimitive") +
                      trace().count("DrawPrimitiveUP"),
                  0);
    }
}

} // namespace
