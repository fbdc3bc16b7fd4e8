// The one line a user reads when no window or GL context can be had, before the program's own
// failure text: which display was looked for, and what to install when it is EGL that is missing.
#include "win/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}
} // namespace

void win::reportNoDisplay(bool offscreenWanted) {
    static bool reported = false; // the setup dialog, the error dialog and the device may all fail
    if (reported) return;
    reported = true;
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    const bool onScreen =
        driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    std::string line;
    if (onScreen) {
        line = std::string("no OpenGL 3.3 or ES 3.0 context on the ") + driver +
               " display: install Mesa's drivers (libgl1-mesa-dri, libegl-mesa0)";
    } else if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) {
        line = offscreenWanted ? "no display (neither DISPLAY nor WAYLAND_DISPLAY is set) and no EGL to "
                                 "render off-screen: install libegl1 and libegl-mesa0"
                               : "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (an X11 or "
                                 "Wayland session is needed)";
    } else {
        const char* variable = named("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY";
        const char* error = SDL_GetError();
        line = std::string("cannot open the display ") + std::getenv(variable) + " named by " + variable +
               (error && *error ? std::string(": ") + error : std::string());
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
