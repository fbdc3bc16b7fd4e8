// Left alone, a dialog waits for input instead of drawing. It runs on an X server of its own, so
// that no other program's windows send it events (pointer crossings, exposures) while it waits.
#include "win/dialog.h"
#include "xserver/xserver.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const dialogControl controls[] = {
    {controlKind::defPushButton, IDOK, "OK", 120, 80, 50, 14, WS_TABSTOP},
    {controlKind::staticText, -1, "nobody is here", 7, 7, 100, 9, 0},
    {controlKind::listBox, 100, "", 7, 20, 100, 60, LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL},
};
const dialogTemplate idleDialog = {951, "idle", "Tahoma", 8, 180, 100, false, controls, 3};

int framesAtClose = -1;

INT_PTR procedure(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        framesAtClose = dialogTest::framesDrawn(dialog);
        EndDialog(dialog, 1);
    }
    return message == WM_CLOSE;
}

TEST(idleDialog, drawsOnlyTheFramesOfItsOpening) {
    if (!haveXvfb()) GTEST_SKIP() << "needs Xvfb";
    privateXServer server;
    ASSERT_TRUE(server.start("640x480x24"));
    const std::string display = server.display();
    setenv("DISPLAY", display.c_str(), 1); // before SDL's video starts in this process
    // The server is ready once it has told its number: SDL's video runs on it at the first start.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << display << ": " << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << display;
    registerDialog(idleDialog);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    // No frame hook (a hook makes the dialog draw on every pass, for scripts): a timer closes it.
    SDL_AddTimer(
        1000,
        [](Uint32, void*) -> Uint32 {
            SDL_Event quit{};
            quit.type = SDL_QUIT; // becomes WM_CLOSE
            SDL_PushEvent(&quit);
            return 0;
        },
        nullptr);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(951), nullptr, procedure, 0), 1)
        << display << ": error " << GetLastError() << ", SDL: " << SDL_GetError();
    EXPECT_GE(framesAtClose, 1) << "the dialog was drawn";
    EXPECT_LT(framesAtClose, 20) << "drawing on every pass of its loop would be hundreds";
    server.stop(); // SDL video stays up, as in the program; nothing talks to the server again
}

} // namespace
