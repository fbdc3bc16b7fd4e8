// The setup dialog driven with synthetic input, over the trace implementation's adapters: the
// lists, OK, the "Fullscreen" box, Cancel and Escape, and the device that OK creates.
#include "displaytest.h"

#include "d3d9/trace/trace.h"
#include "display/texture.h"
#include "shell/entry.h"
#include "shell/exception.h"
#include "win/dialog.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Runs `script` on every frame of the dialog until it returns false; gives up (Cancel) after
// 300 frames so that a broken script cannot hang the test.
struct dialogScript {
    std::function<bool(HWND, int)> step;
    int frames = 0;
    // The hook is a plain function pointer, so the script travels through the context pointer.
    // That object must stay alive for as long as the hook is registered, because each frame
    // dereferences it.
    static void hook(HWND dialog, int frame, void* context) {
        auto* self = static_cast<dialogScript*>(context);
        self->frames = frame;
        // Frames up to 300 reach the script. From frame 301 on, Cancel is pressed instead, which
        // makes setupDisplay throw quitException, so the test ends with a recorded failure.
        if (frame > 300) {
            ADD_FAILURE() << "dialog script did not finish";
            dialogTest::click(dialog, IDCANCEL);
            return;
        }
        self->step(dialog, frame);
    }
};

// Each test gets a fresh recorder with two adapters, a script slot and a device pointer. Tests
// call run() with a per-frame step, then compare the recorded Direct3D calls and the device's
// present parameters with what the step chose.
class setupDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        resetDisplayState();
        // The identifier is copied before adapter 0 is renamed, so the second adapter differs only
        // in the description and driver version set here.
        D3DADAPTER_IDENTIFIER9 second = trace.adapters.at(0).identifier;
        std::strcpy(second.Description, "second card");
        // The low word of HighPart is what the adapter list shows in brackets, in decimal: 0x0015
        // appears as [21] and 0x0014 as [20].
        second.DriverVersion.u.HighPart = 0x00060015;
        trace.adapters.at(0).identifier.DriverVersion.u.HighPart = 0x00060014;
        std::strcpy(trace.adapters.at(0).identifier.Description, "trace adapter");
        // Several resolutions repeat with different refresh rates, so these eight modes must
        // collapse to four entries in the resolution list. The order matters too: tests index the
        // mode table by position, for example entry 3 for 800x600 at 75 Hz.
        trace.adapters.at(0).modes = {{640, 480, 60, D3DFMT_X8R8G8B8},   {640, 480, 100, D3DFMT_X8R8G8B8},
                                      {800, 600, 60, D3DFMT_X8R8G8B8},   {800, 600, 75, D3DFMT_X8R8G8B8},
                                      {800, 600, 100, D3DFMT_X8R8G8B8},  {1280, 960, 60, D3DFMT_X8R8G8B8},
                                      {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 85, D3DFMT_X8R8G8B8}};
        // The 70 Hz mode comes before the 60 Hz one on purpose. The sorted refresh list reverses
        // them, so a list position cannot be mistaken for a mode index.
        trace.adapters.push_back(
            {second, {{1024, 768, 70, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}}});
    }
    void TearDown() override {
        // The hook points into this fixture's script member, so it is removed before the fixture
        // is destroyed. The device pointer is still null when the dialog ended by an exception.
        dialogTest::setFrameHook(nullptr, nullptr);
        closeDisplay(d);
    }

    // Runs setupDisplay with the dialog under the script; returns the device (or throws).
    device* run(std::function<bool(HWND, int)> step) {
        // The step is kept in a member because the hook receives its address and stays registered
        // after this function returns or throws. Later dialogs are therefore driven by the same
        // step until another hook is set.
        script.step = std::move(step);
        dialogTest::setFrameHook(dialogScript::hook, &script);
        setupConfig config = directConfig();
        config.useSetupDialog = true;
        displayBase base;
        // The assignment happens only when setupDisplay returns. If it throws, d keeps its earlier
        // value, which is null in these tests.
        return d = base.setupDisplay(&config);
    }

    // Looks the entry up in the list as it is filled at this moment and returns the first match. A
    // missing text is recorded as a failure and yields 0, so the script can still go on to its
    // end.
    static int indexOf(HWND dialog, int list, const std::string& text) {
        const strings items = dialogTest::listItems(dialog, list);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == text) return static_cast<int>(i);
        ADD_FAILURE() << text << " not in list " << list;
        return 0;
    }
    static bool okEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }

    // The recorder is new for each test, so callsOf("CreateDevice").at(0) is the first device
    // creation of that test alone.
    d3d9trace::recorder trace;
    dialogScript script;
    device* d = nullptr;
};

TEST_F(setupDialogTest, listsFollowTheSelectionsAndOkCreatesTheChosenMode) {
    strings adapters, resolutions, refreshRates, refreshAfterOk;
    // The flags start with the opposite of the expected value, so a stage that never runs makes
    // the checks after the dialog fail.
    bool okBeforeRefresh = true, okAfterRefresh = false;
    bool windowedAfterClick = true, windowedAfterSecondClick = false;
    int stage = 0;
    run([&](HWND dialog, int) {
        // One stage runs per frame, so the effect of a click or selection is read one frame after
        // it was made. The checks on the collected values follow once the dialog has closed.
        switch (stage++) {
        case 0:
            EXPECT_EQ(dialogTest::windowTitle(dialog), "VOK D3D9 Setupx");
            adapters = dialogTest::listItems(dialog, setupDialog::adapterList);
            EXPECT_TRUE(dialogTest::listItems(dialog, setupDialog::resolutionList).empty());
            EXPECT_FALSE(okEnabled(dialog));
            dialogTest::select(dialog, setupDialog::adapterList, 0);
            break;
        case 1:
            resolutions = dialogTest::listItems(dialog, setupDialog::resolutionList);
            EXPECT_TRUE(dialogTest::listItems(dialog, setupDialog::refreshList).empty());
            // The entry is found by its text, so the choice does not depend on how the list orders
            // its resolutions.
            dialogTest::select(dialog, setupDialog::resolutionList,
                               indexOf(dialog, setupDialog::resolutionList, "800x600"));
            break;
        case 2:
            refreshRates = dialogTest::listItems(dialog, setupDialog::refreshList);
            okBeforeRefresh = okEnabled(dialog);
            dialogTest::click(dialog, setupDialog::fullscreenBox);
            break;
        case 3:
            // The first click checked the box, so the working configuration must already say full
            // screen while the dialog is still open. The second click has to bring it back to
            // windowed.
            windowedAfterClick = displayState::workingConfig.windowed;
            dialogTest::click(dialog, setupDialog::fullscreenBox);
            break;
        case 4:
            windowedAfterSecondClick = displayState::workingConfig.windowed;
            dialogTest::click(dialog, IDOK); // nothing chosen yet: nothing happens
            break;
        case 5:
            dialogTest::select(dialog, setupDialog::refreshList,
                               indexOf(dialog, setupDialog::refreshList, "75 Hz"));
            break;
        case 6:
            okAfterRefresh = okEnabled(dialog);
            break;
        case 7:
            dialogTest::saveScreenshot(dialog, "setup_dialog.png"); // the frame drawn with OK enabled
            dialogTest::click(dialog, IDOK);
            break;
        default:
            break;
        }
        return true;
    });
    EXPECT_EQ(adapters, (strings{"1. trace adapter [20]", "2. second card [21]"}));
    EXPECT_EQ(resolutions, (strings{"640x480", "800x600", "1280x960", "1280x1024"}))
        << "every resolution once";
    // As text "1" sorts before "6" and "7", so 100 Hz comes first although it is the highest rate.
    // Selecting position 0 in this list therefore means 100 Hz.
    EXPECT_EQ(refreshRates, (strings{"100 Hz", "60 Hz", "75 Hz"})) << "sorted as text";
    EXPECT_FALSE(okBeforeRefresh);
    EXPECT_TRUE(okAfterRefresh);
    EXPECT_FALSE(windowedAfterClick) << "checked means full screen";
    EXPECT_TRUE(windowedAfterSecondClick);
    // The OK click that creates the device sits in stage 7, so the counter must have reached 8.
    EXPECT_GE(stage, 8);

    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->presentParameters.BackBufferWidth, 800u);
    EXPECT_EQ(d->presentParameters.BackBufferHeight, 600u);
    EXPECT_EQ(d->presentParameters.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d->presentParameters.Windowed, TRUE);
    // 75 Hz was chosen in the dialog, but a windowed device is created with rate 0. The chosen
    // rate has to be looked up in the mode table instead.
    EXPECT_EQ(d->presentParameters.FullScreen_RefreshRateInHz, 0u) << "windowed";
    EXPECT_EQ(trace.callsOf("CreateDevice").at(0).arguments.at(3),
              argumentText(D3DCREATE_SOFTWARE_VERTEXPROCESSING))
        << "the dialog path never asks for hardware vertex processing";
    // The mode table keeps the adapter's own order, unlike the sorted refresh list: entry 3 of
    // adapter 0 is 800x600 at 75 Hz, while "75 Hz" is at list position 2.
    EXPECT_EQ(displayState::displayModes[0][3].RefreshRate, 75u);
    EXPECT_EQ(displayState::workingConfig.hardwareVertexProcessing, true)
        << "the caller's configuration afterwards";
}

// Covers the full-screen path, where the chosen refresh rate does reach the present parameters,
// and an adapter other than the default.
TEST_F(setupDialogTest, fullScreenOnTheSecondAdapter) {
    int stage = 0;
    run([&](HWND dialog, int) {
        switch (stage++) {
        case 0:
            dialogTest::select(dialog, setupDialog::adapterList, 1);
            break;
        case 1:
            EXPECT_EQ(dialogTest::listItems(dialog, setupDialog::resolutionList), strings{"1024x768"});
            dialogTest::select(dialog, setupDialog::resolutionList, 0);
            break;
        case 2:
            EXPECT_EQ(dialogTest::listItems(dialog, setupDialog::refreshList), (strings{"60 Hz", "70 Hz"}));
            dialogTest::click(dialog, setupDialog::fullscreenBox);
            // Position 1 is "70 Hz" in the sorted list but entry 0 in the adapter's modes. Using
            // the list position as a mode index would give 60 Hz, and the check for 70 below would
            // fail.
            dialogTest::select(dialog, setupDialog::refreshList, 1);
            break;
        case 3:
            dialogTest::click(dialog, IDOK);
            break;
        default:
            break;
        }
        return true;
    });
    ASSERT_NE(d, nullptr);
    // The list shows this adapter as "2.", but Direct3D counts adapters from zero, so the first
    // argument must be 1.
    EXPECT_EQ(trace.callsOf("CreateDevice").at(0).arguments.at(0), "1") << "the zero-based list position";
    EXPECT_EQ(d->presentParameters.Windowed, FALSE);
    EXPECT_EQ(d->presentParameters.FullScreen_RefreshRateInHz, 70u);
    EXPECT_EQ(d->presentParameters.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
}

// OK is enabled by choosing a refresh rate and is not disabled again when another resolution
// refills that list. The click must then be ignored until a new rate is chosen.
TEST_F(setupDialogTest, okAfterTheRefreshListWasEmptiedDoesNothing) {
    int stage = 0;
    bool stillOpen = false;
    run([&](HWND dialog, int) {
        switch (stage++) {
        case 0:
            dialogTest::select(dialog, setupDialog::adapterList, 0);
            break;
        case 1:
            dialogTest::select(dialog, setupDialog::resolutionList, 0);
            break;
        case 2:
            dialogTest::select(dialog, setupDialog::refreshList, 0);
            break;
        case 3:
            dialogTest::select(dialog, setupDialog::resolutionList, 1);
            break; // refresh list refilled, nothing chosen
        case 4:
            EXPECT_TRUE(okEnabled(dialog)) << "OK stays enabled";
            dialogTest::click(dialog, IDOK);
            break;
        case 5:
            // Reaching this stage shows that the OK click in the stage before neither closed the
            // dialog nor started a device.
            stillOpen = true;
            dialogTest::select(dialog, setupDialog::refreshList, 0); // "100 Hz" of 800x600
            break;
        case 6:
            dialogTest::click(dialog, IDOK);
            break;
        default:
            break;
        }
        return true;
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_NE(d, nullptr);
    // The width comes from the second resolution choice, 800x600, and not from the 640x480 that
    // was selected when OK first became enabled.
    EXPECT_EQ(d->presentParameters.BackBufferWidth, 800u);
    EXPECT_EQ(trace.count("CreateDevice"), 1);
}

// Without a mouse: the focus starts on Cancel (OK is disabled), and the lists are chosen with the
// arrow keys, each Down filling the next list as a click does.
TEST_F(setupDialogTest, theKeyboardAloneStartsTheShow) {
    int focusAtStart = 0;
    run([&](HWND dialog, int frame) {
        if (frame == 1) {
            focusAtStart = dialogTest::focusedControl(dialog);
            // From Cancel the first Tab moves to the adapter list, and each Down picks the first
            // entry there. All keys are sent in one frame, so every Down must have filled the next
            // list before the following Tab and Down arrive. Return then acts as OK although a
            // list has the focus.
            for (int key : {SDLK_TAB, SDLK_DOWN, SDLK_TAB, SDLK_DOWN, SDLK_TAB, SDLK_DOWN, SDLK_RETURN})
                dialogTest::pressKey(dialog, key);
        }
        return true;
    });
    EXPECT_EQ(focusAtStart, IDCANCEL);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->presentParameters.BackBufferWidth, 640u) << "the first resolution";
    EXPECT_EQ(d->presentParameters.BackBufferHeight, 480u);
    // The device is windowed and carries no rate, so the mode table is checked: entry 1 of adapter
    // 0 is 640x480 at 100 Hz, the first entry of the sorted refresh list.
    EXPECT_EQ(displayState::displayModes[0][1].RefreshRate, 100u) << "\"100 Hz\" sorts first";
    EXPECT_EQ(d->presentParameters.Windowed, TRUE);
}

TEST_F(setupDialogTest, keysOnAFreshDialog) {
    struct keyCase {
        const char* name;
        std::vector<std::pair<int, int>> keys; // keycode, modifiers
    };
    const keyCase cases[] = {
        {"Enter presses the focused Cancel", {{SDLK_RETURN, 0}}},
        {"Space presses the focused Cancel", {{SDLK_SPACE, 0}}},
        {"Shift+Tab reaches the box last in order, Space checks it, Escape quits",
         {{SDLK_TAB, KMOD_LSHIFT}, {SDLK_SPACE, 0}, {SDLK_ESCAPE, 0}}},
    };
    for (const keyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts out windowed, so the flag afterwards tells whether that case's keys
        // toggled the box.
        displayState::workingConfig.windowed = true;
        try {
            run([&](HWND dialog, int frame) {
                if (frame == 1)
                    for (auto [key, modifiers] : c.keys)
                        dialogTest::pressKey(dialog, key, modifiers);
                return true;
            });
            // Reached only if setupDisplay returned a device instead of throwing.
            ADD_FAILURE() << "no quit";
        } catch (const vok_d3d::quitException& quit) {
            EXPECT_EQ(quit.code, 1);
        }
        // The two cases with one key press Cancel and leave the flag true. The case with three
        // keys checks the box before Escape, so the flag must be false, which also shows that
        // quitting does not undo the toggle.
        EXPECT_EQ(displayState::workingConfig.windowed, c.keys.size() == 1)
            << "only Space on the box toggles";
        EXPECT_EQ(trace.count("CreateDevice"), 0);
        // The dialog threw before d was assigned, so there is no device to pass. The call ends
        // this display session before the next case opens the dialog again.
        closeDisplay(nullptr);
    }
}

// Every text of the dialog fits its box with the font's real metrics: the last line keeps its
// "now", and the adapter entries fit their list.
TEST_F(setupDialogTest, everyTextFitsItsBox) {
    std::vector<dialogTest::textExtent> extents;
    EXPECT_THROW(run([&](HWND dialog, int frame) {
                     if (frame == 1) dialogTest::select(dialog, setupDialog::adapterList, 0);
                     // Measuring waits two frames after the selection, so the resolution list is
                     // filled by then. Cancel then ends the dialog, hence the expected
                     // quitException.
                     if (frame == 3) {
                         extents = dialogTest::textExtents(dialog);
                         dialogTest::click(dialog, IDCANCEL);
                     }
                     return true;
                 }),
                 vok_d3d::quitException);
    // The loop below would pass on an empty list without checking anything, so a minimum number of
    // measured texts is required first.
    EXPECT_GE(extents.size(), 11u) << "six texts, two adapters, four resolutions";
    for (const auto& e : extents) {
        EXPECT_LE(e.textWidth, e.boxWidth) << e.text;
        EXPECT_LE(e.textHeight, e.boxHeight) << e.text;
    }
}

// The three ways of leaving the dialog must all look the same to the caller: a quitException with
// code 1 and no device created.
TEST_F(setupDialogTest, cancelEscapeAndClosingQuitWithCodeOne) {
    struct quitCase {
        const char* name;
        std::function<void(HWND)> act;
    };
    const quitCase cases[] = {
        {"Cancel", [](HWND dialog) { dialogTest::click(dialog, IDCANCEL); }},
        {"Escape", [](HWND dialog) { dialogTest::pressKey(dialog, SDLK_ESCAPE); }},
        {"close", [](HWND dialog) { dialogTest::closeWindow(dialog); }},
    };
    for (const quitCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            run([&](HWND dialog, int frame) {
                if (frame == 1) c.act(dialog);
                return true;
            });
            ADD_FAILURE() << "no quit";
        } catch (const vok_d3d::quitException& quit) {
            EXPECT_EQ(quit.code, 1);
        }
        // The recorder lives through all the cases, so this count adds up over them and must still
        // be zero after the last one.
        EXPECT_EQ(trace.count("CreateDevice"), 0);
        closeDisplay(nullptr);
    }
}

TEST_F(setupDialogTest, adapterAndModeQueriesThatFailEndTheDialogWithTheirFile) {
    for (const char* method : {"GetAdapterIdentifier", "EnumAdapterModes"}) {
        SCOPED_TRACE(method);
        failingCalls failing(trace, method, D3DERR_INVALIDCALL);
        try {
            run([](HWND dialog, int frame) {
                // The selection covers a query made when an adapter is chosen as well as one made
                // while the dialog is being opened.
                if (frame == 1) dialogTest::select(dialog, setupDialog::adapterList, 0);
                // Without this click a missing failure would run to the 300-frame limit. With it
                // the test ends soon through the quitException handler, which reports the
                // difference.
                if (frame == 5) dialogTest::click(dialog, IDCANCEL); // only reached if nothing failed
                return true;
            });
            ADD_FAILURE() << "no failure";
        } catch (const vok_d3d::exception&) {
            EXPECT_EQ(lastFailure().message, "auto throw(d3d)");
            EXPECT_EQ(lastFailure().file, "dxbase.cpp");
        } catch (const vok_d3d::quitException&) {
            ADD_FAILURE() << "quit instead of the failure";
        }
        closeDisplay(nullptr);
    }
}

// Through the process entry: Cancel ends with exit code 1 and no error dialog; a failure in
// device creation shows the error dialog with its texts.
TEST_F(setupDialogTest, theEntryPointSeesQuitAndFailure) {
    logCapture log;
    // WinMain runs this function as the show. It refers to locals of the test, so it is cleared
    // again before they go out of scope.
    testShow = [&] {
        run([](HWND dialog, int frame) {
            if (frame == 1) dialogTest::click(dialog, IDCANCEL);
            return true;
        });
    };
    char commandLine[] = "";
    // Quitting and failing both give exit code 1, so the log lines are what tell the two endings
    // apart.
    EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, 0), 1);
    EXPECT_TRUE(log.contains("quit exception catched"));
    EXPECT_FALSE(log.contains("d3d exception catched"));
    closeDisplay(nullptr);

    trace.failCall("GetDeviceCaps", 1, D3DERR_INVALIDCALL);
    std::string shownFile, shownMessage;
    int stage = 0;
    testShow = [&] {
        run([&](HWND dialog, int) {
            // When the setup throws, the hook stays registered, so the same step is also called
            // for the error dialog. The window title separates the two, and returning early keeps
            // the stage counter for the setup dialog alone.
            if (dialogTest::windowTitle(dialog) == "delete []your->hardware;") {
                // GetDlgItemTextA cuts a longer text to the buffer and ends it with a zero.
                // Control 1002 holds the file and 1001 the message.
                char text[256];
                GetDlgItemTextA(dialog, 1002, text, sizeof text);
                shownFile = text;
                GetDlgItemTextA(dialog, 1001, text, sizeof text);
                shownMessage = text;
                dialogTest::click(dialog, IDOK);
                return true;
            }
            switch (stage++) {
            case 0:
                dialogTest::select(dialog, setupDialog::adapterList, 0);
                break;
            case 1:
                dialogTest::select(dialog, setupDialog::resolutionList, 0);
                break;
            case 2:
                dialogTest::select(dialog, setupDialog::refreshList, 0);
                break;
            case 3:
                // The failing GetDeviceCaps call comes after this OK, so the setup dialog has
                // already finished when the error dialog appears.
                dialogTest::click(dialog, IDOK);
                break;
            default:
                break;
            }
            return true;
        });
    };
    // Drops the lines of the first run, so the check below can only be met by the second one.
    log.clear();
    EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, 0), 1);
    testShow = nullptr;
    EXPECT_TRUE(log.contains("d3d exception catched"));
    EXPECT_EQ(shownMessage, "auto throw(d3d)");
    EXPECT_EQ(shownFile, "dxbase.cpp");
}

// Every examined call of the framework, failing inside a show run through the process entry:
// the error dialog shows "auto throw(d3d)" and the file of the call.
TEST(entryPoint, eachExaminedFailureReachesTheErrorDialogWithItsFile) {
    // nth counts the calls of that one method from 1, and file is the source name the error dialog
    // must then show.
    struct failureCase {
        const char* method;
        int nth;
        const char* file;
    };
    // The same method can fail in different places: the second CreateTexture call belongs to the
    // render target and the third to the texture at the end. Adding or removing a call in the show
    // or while opening the display shifts these numbers.
    const failureCase cases[] = {
        {"CheckDeviceFormat", 1, "dxbase.cpp"},
        {"GetDeviceCaps", 1, "dxbase.cpp"},
        {"CreateDevice", 1, "dxbase.cpp"},
        {"GetBackBuffer", 1, "dxbase.cpp"},
        {"GetDepthStencilSurface", 1, "dxbase.cpp"},
        {"CreateTexture", 2, "dxdevice.cpp"},
        {"GetSurfaceLevel", 2, "dxdevice.cpp"},
        {"SetRenderTarget", 1, "dxdevice.cpp"},
        {"SetDepthStencilSurface", 1, "dxdevice.cpp"},
        {"SetRenderTarget", 2, "dxdevice.cpp"},
        {"CreateTexture", 3, "dxtexture.cpp"},
        {"LockRect", 1, "dxtexture.cpp"},
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.nth);
        resetDisplayState();
        // A new recorder for each case starts its call counts at zero, which the nth values depend
        // on.
        d3d9trace::recorder trace;
        trace.failCall(c.method, c.nth, D3DERR_INVALIDCALL);
        // Stays null when opening the display itself fails, and holds the device when a later step
        // fails. The cleanup at the end of the pass handles both.
        device* d = nullptr;
        // A small show: device, a screen-sized target, one frame into it, a texture.
        testShow = [&] {
            d = openDisplay(directConfig(640, 480, 60, true));
            const int slot = d->createTarget(640, 480, 1, D3DFMT_A8R8G8B8, 0);
            d->beginTarget(slot, 0, 7);
            d->endScene();
            d->present();
            // Sixteen 32-bit values make exactly the 4 by 4 texels passed to the texture.
            const std::uint32_t pixels[16] = {};
            texture t(d, pixels, 4, 4, -1, 0);
            // The injected failure must throw somewhere above, so reaching this line means that
            // the chosen call was never made or its result was not examined.
            ADD_FAILURE() << "the show ran to its end";
        };
        // The strings start empty, so the comparisons below fail if no error dialog was ever
        // shown.
        struct shown {
            std::string title, file, message;
        } seen;
        // The lambda captures nothing so that it can convert to the hook's function pointer, and
        // the result object comes in through the context. This show opens the display directly, so
        // every dialog frame is taken to be the error dialog, and OK closes it so that WinMain can
        // return.
        dialogTest::setFrameHook(
            [](HWND dialog, int, void* context) {
                auto& s = *static_cast<shown*>(context);
                char text[256];
                s.title = dialogTest::windowTitle(dialog);
                GetDlgItemTextA(dialog, 1002, text, sizeof text);
                s.file = text;
                GetDlgItemTextA(dialog, 1001, text, sizeof text);
                s.message = text;
                dialogTest::click(dialog, IDOK);
            },
            &seen);
        char commandLine[] = "";
        EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, 0), 1);
        // The hook points at seen and the show refers to d, and both end with this pass, so the
        // two are cleared before the checks.
        dialogTest::setFrameHook(nullptr, nullptr);
        testShow = nullptr;
        EXPECT_EQ(seen.title, "delete []your->hardware;");
        EXPECT_EQ(seen.message, "auto throw(d3d)");
        EXPECT_EQ(seen.file, c.file);
        closeDisplay(d);
    }
}

} // namespace
