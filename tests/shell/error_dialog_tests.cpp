// The error dialog on a real display (Xvfb in the test run), driven with synthetic input.
#include "shell/entry.h"
#include "shell/errordialog.h"
#include "shell/exception.h"
#include "show/showmain.h"
#include "win/dialog.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

void showMain(int, char*) {
    vok_d3d::fail("test failure from the show");
}

namespace {

struct observed {
    std::string file, line, message, title;
    int frames = 0;
    bool screenshot = false;
    int action = 0; // 0: click OK, 1: Escape, 2: close the window, 3: Enter
    std::vector<dialogTest::textExtent> extents;
};

std::string fieldText(HWND dialog, int id) {
    char text[1024];
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void driveDialog(HWND dialog, int frame, void* context) {
    auto& seen = *static_cast<observed*>(context);
    seen.frames = frame + 1;
    if (frame == 0) {
        seen.file = fieldText(dialog, errorFileField);
        seen.line = fieldText(dialog, errorLineField);
        seen.message = fieldText(dialog, errorMessageField);
        seen.title = dialogTest::windowTitle(dialog);
        seen.extents = dialogTest::textExtents(dialog);
    }
    if (frame == 3) seen.screenshot = dialogTest::saveScreenshot(dialog, "error_dialog.png");
    // A dialog that ignores its input would hang the test run: give up after a while.
    if (frame > 600) EndDialog(dialog, 99);
    if (frame != 4) return;
    switch (seen.action) {
    case 0:
        dialogTest::click(dialog, IDOK);
        break;
    case 1:
        dialogTest::pressKey(dialog, SDLK_ESCAPE);
        break;
    case 2:
        dialogTest::closeWindow(dialog);
        break;
    default:
        dialogTest::pressKey(dialog, SDLK_RETURN);
        break;
    }
}

TEST(ErrorDialog, ShowsTheRecordAndEndsOnEachWayOut) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test run provides Xvfb)";
    for (int action : {0, 1, 2, 3}) {
        observed seen;
        seen.action = action;
        dialogTest::setFrameHook(driveDialog, &seen);
        char line[] = "";
        EXPECT_EQ(WinMain(nullptr, nullptr, line, 0), 1) << "action " << action;
        dialogTest::setFrameHook(nullptr, nullptr);
        EXPECT_EQ(seen.file, "error_dialog_tests.cpp");
        EXPECT_EQ(seen.line, std::to_string(errorRecord.line));
        EXPECT_EQ(seen.message, "test failure from the show");
        EXPECT_EQ(seen.title, "delete []your->hardware;");
        EXPECT_GE(seen.frames, 5);
        EXPECT_LT(seen.frames, 100) << "the dialog should end right after action " << action;
        EXPECT_TRUE(seen.screenshot);
        // Every text fits its box with the font's real metrics (the long one over its lines).
        EXPECT_EQ(seen.extents.size(), 7u) << "six static texts and the button";
        for (const auto& e : seen.extents) {
            EXPECT_LE(e.textWidth, e.boxWidth) << e.text;
            EXPECT_LE(e.textHeight, e.boxHeight) << e.text;
        }
    }
}

} // namespace
