/*
 * Prepares, opens and takes down the devices the display tests run on. A test calls
 * resetDisplayState, then openDisplay, and finally closeDisplay. The order matters because the
 * reset overwrites the module pointers without releasing them, so the previous device must already
 * be closed. The remaining helpers stand in for the show, read the recorded error and make chosen
 * trace calls fail.
 */
#include "displaytest.h"

#include "kernel/kernel.h"
#include "shell/exception.h"
#include "show/showmain.h"
#include "win/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void resetDisplayState() {
    // The final 0 keeps a driver already named in the environment.
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    win::setHeadless(true);
    std::memset(displayState::displayModes, 0, sizeof displayState::displayModes);
    displayState::workingConfig = {};
    displayState::createdDevice = nullptr;
    displayState::direct3d = nullptr;
}

setupConfig directConfig(int width, int height, int refreshRate, bool windowed, D3DFORMAT format) {
    return {false, "hehe", true, width, height, refreshRate, format, windowed};
}

device* openDisplay(setupConfig config) {
    displayBase base; // no data of its own: the window and Direct3D object are module state
    return base.setupDisplay(&config);
}

void closeDisplay(device* d) {
    if (d) {
        for (int n = d->targetCount - 1; n >= 0; --n) {
            bool shared = false;
            // Slots may share one depth surface. It is released at the lowest slot that holds it:
            // if slots 0 and 2 share, slot 2 finds the match and skips it, and slot 0 releases it.
            for (int m = 0; m < n; ++m)
                shared |= d->targetDepths[m] == d->targetDepths[n];
            if (d->targetDepths[n] && !shared) d->targetDepths[n]->Release();
            if (d->targetSurfaces[n]) d->targetSurfaces[n]->Release();
            if (d->targetTextures[n]) d->targetTextures[n]->Release();
        }
        if (d->d3dDevice) d->d3dDevice->Release();
        delete d;
    }
    if (displayState::direct3d) displayState::direct3d->Release();
    displayState::direct3d = nullptr;
    if (displayState::showWindow) {
        try {
            DestroyWindow(displayState::showWindow);
        } catch (const vok_d3d::quitException&) {
            // WM_DESTROY of the show window is a quit request
        }
    }
    displayState::showWindow = nullptr;
    displayState::createdDevice = nullptr;
}

std::function<void()> testShow;
void showMain(int, char*) {
    if (testShow) testShow();
}

recordedFailure lastFailure() {
    return {errorRecord.message, errorRecord.file};
}

std::string argumentText(DWORD value) {
    return std::to_string(value);
}

failingCalls::failingCalls(d3d9trace::recorder& t, std::string m, HRESULT result)
    : trace(t), method(std::move(m)) {
    trace.failCall(method, 0, result);
}
failingCalls::~failingCalls() {
    trace.failCall(method, 0, D3D_OK);
} // D3D_OK: the call does its work again
