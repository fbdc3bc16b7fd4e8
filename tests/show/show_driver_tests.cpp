// The whole program through its entry point, on the trace implementation of Direct3D 9 (no GPU):
// the setup dialog driven with synthetic input, then the frame loop with synthetic keys.
#include "childprocess.h"

#include "d3d9/implementation.h"
#include "d3d9/trace/trace.h"
#include "kernel/kernel.h"
#include "music/output.h"
#include "shell/entry.h"
#include "shell/errordialog.h"
#include "shell/exception.h"
#include "show/composites.h"
#include "show/framework.h"
#include "show/scenemath.h"
#include "show/showdriver.h"
#include "win/dialog.h"
#include "win/window.h"
#include "winmm/winmm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

constexpr int adapterList = 1009;
constexpr int resolutionList = 1010;
constexpr int refreshList = 1011;

// Picks the first adapter, resolution and refresh rate, then OK. The error dialog (which has no
// lists) is read and closed.
struct dialogDriver {
    std::string errorMessage, errorFile;
    bool errorShown = false;
};

// The buffer limits the result to 1023 characters; it starts zeroed, so a field that yields
// nothing gives an empty string.
std::string fieldText(HWND dialog, int id) {
    char text[1024] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Called with a running frame number for whichever dialog is open; context is the dialogDriver of
// the test, which must live until runEntry returns. The steps are tied to frame numbers, one
// action per frame, so that each selection is made before the next and OK comes last.
void driveDialogs(HWND dialog, int frame, void* context) {
    auto& driver = *static_cast<dialogDriver*>(context);
    const bool setup = !dialogTest::listItems(dialog, adapterList).empty() || frame == 0;
    if (frame > 600) EndDialog(dialog, 1); // never hang the test run
    // The window title tells the error dialog from the setup dialog. Its texts are read on frame
    // 0, well before the click on frame 2 closes it.
    if (dialogTest::windowTitle(dialog) == "delete []your->hardware;") {
        if (frame == 0) {
            driver.errorShown = true;
            driver.errorMessage = fieldText(dialog, errorMessageField);
            driver.errorFile = fieldText(dialog, errorFileField);
        }
        if (frame == 2) dialogTest::click(dialog, IDOK);
        return;
    }
    if (!setup) return;
    switch (frame) {
    case 1:
        dialogTest::select(dialog, adapterList, 0);
        break;
    case 2:
        dialogTest::select(dialog, resolutionList, 0);
        break;
    case 3:
        dialogTest::select(dialog, refreshList, 0);
        break;
    case 4:
        dialogTest::click(dialog, IDOK);
        break;
    default:
        break;
    }
}

// Records every frame; presses a key after a chosen frame.
class scriptedHost : public showHost {
  public:
    std::vector<showFrameInfo> frames;
    // Frames are numbered from 0, so -1 matches none and no key is pressed.
    std::int64_t pressAfter = -1;
    int key = 0;
    std::int64_t stopAfter = 200; // a safety net: the show never ends by itself
    bool readBack = false;
    bool virtualFrames = false;         // each frame moves the virtual clock by 1/60 s
    // Filled only when readBack is set. The space test reads it with the same index as frames, so
    // it needs one entry for each recorded frame.
    std::vector<std::uint32_t> corners; // per frame: the picture's mean green

    void configure(setupConfig&) override {}
    bool drawFrame(const showFrameInfo& info) override {
        frames.push_back(info);
        return true;
    }
    // Runs after a frame, in a fixed order: measure the picture, move the clock, press the key,
    // then stop. Because the press comes after the frame, the next frame is the first that can
    // react to it.
    void frameDone(device* d, const showFrameInfo& info, bool) override {
        if (readBack) {
            std::vector<std::uint32_t> pixels;
            UINT w = 0, h = 0;
            d3d9::readBackBuffer(d->d3dDevice, pixels, w, h);
            // 64 bits wide, so the sum over a large picture cannot overflow before it is divided
            // by the pixel count.
            std::uint64_t green = 0;
            for (std::uint32_t p : pixels)
                green += (p >> 8) & 0xFF;
            corners.push_back(pixels.empty() ? 0 : static_cast<std::uint32_t>(green / pixels.size()));
        }
        if (virtualFrames) {
            // Integer division gives 16,666,666 ns, slightly less than a sixtieth of a second.
            kernel::advanceVirtualTime(1000000000 / 60);
            waitForMixer();
        }
        if (info.frame == pressAfter) {
            // Pressed and released at once, so that the key does not stay held during later
            // frames.
            win::test::pressKey(key);
            win::test::releaseKey(key);
        }
        if (info.frame >= stopAfter)
            throw vok_d3d::exception("test ran too long", "show_driver_tests", __LINE__);
    }
};

int runEntry() {
    // WinMain takes a non-const char*, so the empty command line is a writable array and not a
    // string literal.
    char commandLine[] = "";
    return WinMain(nullptr, nullptr, commandLine, 1);
}

bool haveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("SDL_VIDEODRIVER");
}

} // namespace

TEST(showDriver, escapeEndsWithCodeOneAndUnwindsTexturesWithoutDialog) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    // A failed expectation inside the child would be recorded only in that process and not count
    // here. The lambda therefore just reports text and a status, and the parent does the checking.
    const childResult child = runInChild([] {
        win::setHeadless(true);
        winmm::disableAudioDevice();
        dialogDriver driver;
        dialogTest::setFrameHook(driveDialogs, &driver);
        scriptedHost host;
        host.pressAfter = 5;
        host.key = VK_ESCAPE;
        setShowHost(&host);
        const int status = runEntry();
        std::ostringstream report;
        report << "frames " << host.frames.size() << " error " << driver.errorShown;
        childReport(report.str());
        return status;
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_NE(child.report.find("error 0"), std::string::npos) << child.report;
    const auto& lines = child.lines;
    const auto quit = std::find(lines.begin(), lines.end(), "quit exception catched");
    // Asserted and not merely expected, because the range below is counted back from this
    // position.
    ASSERT_NE(quit, lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "d3d exception catched"), lines.end());
    // The three textures, newest first, each released between its two lines, right before the quit.
    std::vector<std::string> tail(quit - 6, quit);
    EXPECT_EQ(tail,
              (std::vector<std::string>{"entering ~texture..", "leaving ~texture..", "entering ~texture..",
                                        "leaving ~texture..", "entering ~texture..", "leaving ~texture.."}));
}

TEST(showDriver, spaceShowsTheNextSceneForOneFrame) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    const childResult child = runInChild([] {
        win::setHeadless(true);
        winmm::disableAudioDevice();
        dialogDriver driver;
        dialogTest::setFrameHook(driveDialogs, &driver);
        scriptedHost host;
        host.readBack = true;
        // The show's pictures follow its clock: in virtual time every frame shows the same moment
        // however busy the machine is.
        kernel::useVirtualTime();
        host.virtualFrames = true;
        host.pressAfter = 8;
        host.key = VK_SPACE;
        // The run is meant to end here, through the exception thrown in frameDone. That happens
        // after frame 12 has been recorded, so frames 0 to 12 make 13 entries.
        host.stopAfter = 12;
        setShowHost(&host);
        // The return value is dropped because this run ends by the host's exception; what the test
        // judges is the report.
        runEntry();
        std::ostringstream report;
        // One line per frame with order, row, scene and mean green, in the order in which the
        // parent's extraction loop reads them.
        for (std::size_t i = 0; i < host.frames.size(); ++i)
            report << host.frames[i].order << ' ' << host.frames[i].row << ' ' << host.frames[i].sceneIndex
                   << ' ' << host.corners[i] << '\n';
        childReport(report.str());
        return 0;
    });
    std::istringstream report(child.report);
    int frame = 0, order = 0, row = 0, scene = 0;
    std::uint32_t corner = 0;
    int seen = 0;
    while (report >> order >> row >> scene >> corner) {
        const int scheduled = scheduledScene(order, row);
        // Thirteen frames of a sixtieth of a second cover only about 0.2 s, so the schedule must
        // still be at scene 3. That makes the scene expected on frame 9 scene 4.
        ASSERT_EQ(scheduled, 3) << "the title runs for the first 27 s";
        // Frame 9 takes the press made after frame 8; holding is not a press, so only that frame.
        EXPECT_EQ(scene, frame == 9 ? scheduled + 1 : scheduled) << "frame " << frame;
        // The title is mostly white (its target is cleared white); scene 4 shows the inside of a
        // sculpture, far darker.
        if (frame == 9)
            EXPECT_LT(corner, 140u) << "frame " << frame;
        else
            EXPECT_GT(corner, 160u) << "frame " << frame;
        ++frame;
        ++seen;
    }
    // An empty or malformed report would end the loop early with its checks not run; the count
    // catches that.
    EXPECT_EQ(seen, 13);
}

TEST(showDriver, startUpFailureShowsTheErrorDialogWithItsFile) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    const childResult child = runInChild([] {
        // Must exist before runEntry so that the failure is armed when the device is created, and
        // must outlive it so that the calls can be read afterwards.
        d3d9trace::recorder trace;
        // CreateTexture calls: 1 the shadow-map target at device creation, 2 the text atlas,
        // 3 the scene target.
        trace.failCall("CreateTexture", 3, D3DERR_OUTOFVIDEOMEMORY);
        win::setHeadless(true);
        dialogDriver driver;
        dialogTest::setFrameHook(driveDialogs, &driver);
        scriptedHost host;
        setShowHost(&host);
        const int status = runEntry();
        const auto creations = trace.callsOf("CreateTexture");
        std::ostringstream report;
        // Five lines, read back by the five getline calls in the same order. Argument 3 of
        // CreateTexture, counted from 0, is its usage, taken from the third creation, the one told
        // to fail.
        report << driver.errorShown << '\n'
               << driver.errorMessage << '\n'
               << driver.errorFile << '\n'
               << (creations.size() >= 3 ? creations[2].arguments[3] : "?") << '\n'
               << host.frames.size() << '\n';
        childReport(report.str());
        return status;
    });
    EXPECT_EQ(child.status, 1);
    std::istringstream report(child.report);
    std::string shown, message, file, usage, frames;
    std::getline(report, shown);
    std::getline(report, message);
    std::getline(report, file);
    std::getline(report, usage);
    std::getline(report, frames);
    EXPECT_EQ(shown, "1");
    EXPECT_EQ(message, "auto throw(d3d)");
    EXPECT_EQ(file, "dxdevice.cpp");
    // Base 0 lets stoul accept the usage in decimal or with a 0x prefix.
    EXPECT_EQ(std::stoul(usage, nullptr, 0), static_cast<unsigned long>(D3DUSAGE_RENDERTARGET))
        << "the failed creation is a render target: " << usage;
    // The failure came during start-up, before the frame loop reached the host.
    EXPECT_EQ(frames, "0");
    EXPECT_NE(std::find(child.lines.begin(), child.lines.end(), "d3d exception catched"), child.lines.end());
    // Nothing local existed yet: no texture was destroyed.
    EXPECT_EQ(std::find(child.lines.begin(), child.lines.end(), "entering ~texture.."), child.lines.end());
}

TEST(showComposites, mirroringAOneColourQuarterFillsTheScreenWithIt) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    const childResult child = runInChild([] {
        win::setHeadless(true);
        setupConfig config{};
        fillShowConfig(config);
        config.useSetupDialog = false;
        config.windowed = true;
        config.width = 64;
        config.height = 48;
        theDisplay = new displayBase;
        device* d = theDisplay->setupDisplay(&config);
        const int target = d->createTarget(64, 48, 1, D3DFMT_A8R8G8B8, 0);
        // Nothing is drawn between begin and end, so the target holds just its clear colour, and
        // any other colour on the screen must come from the mirroring.
        d->beginTarget(target, 0xFF336699, 7);
        d->endScene();
        resetOverlayState(d);
        drawMirrored(d, new screenQuads(d), target, 0, 64, 48);
        std::vector<std::uint32_t> pixels;
        UINT w = 0, h = 0;
        d3d9::readBackBuffer(d->d3dDevice, pixels, w, h);
        int other = 0;
        // Compares red, green and blue only; alpha is masked off, so its value in the back buffer
        // does not matter.
        for (std::uint32_t p : pixels)
            other += (p & 0xFFFFFF) != 0x336699;
        childReport(std::to_string(pixels.size()) + " " + std::to_string(other));
        return 0;
    });
    EXPECT_EQ(child.status, 0);
    // 64 * 48 = 3072 pixels, none of another colour. Reporting the total as well keeps an empty
    // read-back, which would give "0 0", from passing.
    EXPECT_EQ(child.report, "3072 0");
}
