// The show driver.
#include "show/showdriver.h"

#include "embedded/showModule.h"
#include "music/songhandle.h"
#include "shell/exception.h"
#include "show/clocks.h"
#include "show/framework.h"
#include "show/resources.h"
#include "show/scenemath.h"
#include "show/scenes.h"
#include "show/showmain.h"

#include <memory>

displayBase* theDisplay = nullptr;

namespace {
// Adds light in the top quarter and the bottom third of the picture, each band following its own
// clock. It runs after the scene, in its own beginTarget and endScene pair, so the bands lie over
// the finished picture. A band whose strength has reached 0 is not drawn.
void drawFlashBands(device* d) {
    const float flashA = flashBand(flashClockA);
    const float flashB = flashBand(flashClockB);
    const float w = static_cast<float>(d->width());
    const float h = static_cast<float>(d->height());
    d->beginTarget(0, 0, 0);
    d->setAlphaBlend(true);
    d->blendAdd();
    d->setTexture(0, nullptr);
    d->d3dDevice->SetPixelShader(nullptr);
    if (flashA > 0)
        theResources.quads->drawQuad(0, 0, w, h * 0.25f, 0.5f, 0.5f, 0, 0,
                                     colour4{1, flashA * 0.7692308f, flashA, flashA});
    if (flashB > 0)
        theResources.quads->drawQuad(0, static_cast<float>(h * 0.6666666666666666), w, h, 0.5f, 0.5f, 0, 0,
                                     colour4{1, flashB * 0.7692308f, flashB, flashB});
    d->setAlphaBlend(false);
    d->endScene();
}
} // namespace

void fillShowConfig(setupConfig& config) {
    config.useSetupDialog = true;
    config.title = "hehe";
    config.hardwareVertexProcessing = true;
    config.width = 800;
    config.height = 600;
    config.refreshRate = 75;
    config.format = D3DFMT_X8R8G8B8;
    config.windowed = false;
}

void runShow(showHost& host) {
    setupConfig config{};
    fillShowConfig(config);
    // Called after the defaults are filled in, so a host can override any of them before the
    // display is set up.
    host.configure(config);

    theDisplay = new displayBase; // with the device and the window, lives until the process ends
    displayBase* display = theDisplay;
    // A dialog that could not be shown (no display) ends without a device: a creation that
    // yielded nothing.
    device* d = vok_d3d::checkCreated(display->setupDisplay(&config));
    host.startupStep("display");

    showTextures textures;
    buildShowResources(d, textures);
    host.startupStep("resources");

    std::unique_ptr<songHandle> song =
        std::make_unique<songHandle>(showModule, static_cast<int>(showModule_size), nullptr);
    host.startupStep("song");

    // Owned by this function, because the buffer has to outlive the frame loop. The loop ends only
    // by an exception, and unwinding then releases it.
    std::unique_ptr<vertexBuffer> pointField;
    buildShowResourcesLate(d, pointField);
    host.startupStep("late resources");

    song->play();
    host.startupStep("play");

    sceneSequences scenes(d);
    showFrameInfo info;
    for (;; ++info.frame) {
        info.order = song->order();
        info.row = song->row();
        checkSongEvents(info.order, info.row);
        // Recomputed from the song position in each frame, so the step added for Space below lasts
        // a single frame.
        info.sceneIndex = scheduledScene(info.order, info.row);
        if (GetAsyncKeyState(VK_SPACE) & 1)
            ++info.sceneIndex; // a press since the last query; holding does not repeat
        info.showTime = static_cast<float>(song->seconds());
        d->pumpMessages();

        sceneFrame frame;
        frame.showTime = info.showTime;
        frame.order = info.order;
        frame.wireframe = GetAsyncKeyState('W') != 0;
        // Asked after the scene, time and keys are settled. A refused frame still counts in
        // info.frame and still reaches frameDone.
        const bool drawn = host.drawFrame(info);
        if (drawn) {
            scenes.drawScene(info.sceneIndex % sceneCount, frame); // 7, Space from scene 6, draws scene 0
            drawFlashBands(d);
            // Scenes leave their own state behind, such as the disabled culling from stateCleanUp;
            // the next frame starts with depth testing and culling on.
            d->setDepthTest(true);
            d->cullCounterClockwise();
            d->present();
        } else {
            scenes.simulateScene(info.sceneIndex % sceneCount, frame);
        }
        host.frameDone(d, info, drawn);
    }
}

namespace {
showHost* chosenHost = nullptr;
}

// The host is not owned and must stay alive while showMain runs.
void setShowHost(showHost* host) {
    chosenHost = host;
}

void showMain(int, char*) {
    // The plain base class serves as the default host: its hooks do nothing and it has every frame
    // drawn.
    showHost show;
    runShow(chosenHost ? *chosenHost : show);
}
