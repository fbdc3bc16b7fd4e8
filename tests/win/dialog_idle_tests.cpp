// Left alone, a dialog waits for input instead of drawing. It runs on an X server of its own, so
// that no other program's windows send it events (pointer crossings, exposures) while it waits.
#include "win/dialog.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Xvfb on a display number it chooses itself; false when there is no Xvfb.
pid_t startServer(std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies leaves no server behind
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY); // it lists the display numbers in use as it goes
        dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    const ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (got <= 0) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ":" + std::to_string(std::atoi(number));
    return pid;
}

TEST(idleDialog, drawsOnlyTheFramesOfItsOpening) {
    std::string display;
    const pid_t server = startServer(display);
    if (server < 0) GTEST_SKIP() << "needs Xvfb";
    setenv("DISPLAY", display.c_str(), 1); // before SDL's video starts in this process
    // A server that has just said it is ready may, on a loaded machine, refuse or not list its
    // screen for a moment: SDL then falls back to another driver or finds no display. Start SDL's
    // video until it runs on this server (no GL driver is loaded before that).
    for (int tries = 0; tries < 100; ++tries) {
        SDL_Rect bounds;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GetCurrentVideoDriver() &&
            std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0 && SDL_GetNumVideoDisplays() > 0 &&
            SDL_GetDisplayBounds(0, &bounds) == 0)
            break;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Delay(100);
    }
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
    kill(server, SIGTERM); // SDL video stays up, as in the program; nothing talks to the server again
    waitpid(server, nullptr, 0);
}

} // namespace
