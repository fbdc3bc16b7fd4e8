// What a dialog that nobody touches costs: processor time per second of an open dialog left
// alone, against the same dialog drawn on every pass of its loop, measured in the same run. Both
// include opening and closing the dialog's window. Needs a display (run it under Xvfb).
//
//   dialog_idle_bench [seconds per measurement, default 5]
#include "win/dialog.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

const dialogControl controls[] = {
    {controlKind::defPushButton, IDOK, "OK", 120, 80, 50, 14, WS_TABSTOP},
    {controlKind::staticText, -1, "nobody is here", 7, 7, 100, 9, 0},
    {controlKind::listBox, 100, "", 7, 20, 100, 60, LBS_NOTIFY | WS_TABSTOP | WS_VSCROLL},
};
const dialogTemplate idleDialog = {950, "idle", "Tahoma", 8, 180, 100, false, controls, 3};

INT_PTR procedure(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG)
        for (const char* entry : {"one", "two", "three"})
            SendDlgItemMessageA(dialog, 100, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    if (message == WM_CLOSE) EndDialog(dialog, 1);
    return message == WM_CLOSE;
}

Uint32 closeDialog(Uint32, void*) {
    SDL_Event quit{};
    quit.type = SDL_QUIT; // the dialog manager turns it into WM_CLOSE
    SDL_PushEvent(&quit);
    return 0;
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds per second of an open dialog, over `seconds`.
double costOfOpenDialog(double seconds, bool drawEveryPass) {
    if (drawEveryPass) dialogTest::setFrameHook([](HWND, int, void*) {}, nullptr); // a hook draws every pass
    SDL_AddTimer(static_cast<Uint32>(seconds * 1000), closeDialog, nullptr);
    const double before = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    const INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(950), nullptr, procedure, 0);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = processorSeconds() - before;
    dialogTest::setFrameHook(nullptr, nullptr);
    if (result != 1) {
        std::fprintf(stderr, "dialog_idle_bench: the dialog could not be shown (no display?)\n");
        std::exit(2);
    }
    return used / wall;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "dialog_idle_bench: no display: %s\n", SDL_GetError());
        return 2;
    }
    registerDialog(idleDialog);
    costOfOpenDialog(0.5, false); // warm up: GL driver, font atlas
    const double drawing = costOfOpenDialog(seconds, true);
    const double idle = costOfOpenDialog(seconds, false);
    std::printf("open dialog, drawn on every pass: %6.2f %% of a core\n", drawing * 100);
    std::printf("open dialog, left alone:          %6.2f %% of a core (target: below 1 %%)\n", idle * 100);
    std::printf("idle / drawn: %.4f\n", drawing > 0 ? idle / drawing : 0.0);
    return 0;
}
