// Losing the display. When the X server goes away, Xlib calls its I/O error handler, which must
// not return (Xlib ends the process after it, with its own one-line message). Ours reports the
// failure through the program's reporter, in the program's own format, and ends the process
// with 1. No exception can leave an Xlib callback, so this is the one failure that does not
// unwind.
#include "win/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#include <unistd.h>
#define ZT_XLIB_WATCH 1
#endif

namespace {

win::fatalReporter reporter = nullptr;

#ifdef ZT_XLIB_WATCH
bool watching = false;

// Xlib's XIOErrorHandler, int (*)(Display*). Only writes and ends: the connection is dead, and
// Xlib holds its lock around this call.
int displayLost(void*) {
    static char message[256];
    const char* name = std::getenv("DISPLAY");
    std::snprintf(message, sizeof message, "lost the display %s: the X server closed the connection",
                  name ? name : "");
    win::reportFatal(message, "displaylost.cpp", __LINE__);
    return 0; // not reached
}
#endif

} // namespace

namespace win {

void setFatalReporter(fatalReporter report) {
    reporter = report;
}

void reportFatal(const char* message, const char* file, int line) {
    if (reporter)
        reporter(message, file, line);
    else
        std::fprintf(stderr, "%s, line %d: %s\n", file, line, message);
    std::fflush(stderr);
#ifdef ZT_XLIB_WATCH
    _exit(1); // static destructors would talk to the display that is gone
#else
    std::exit(1);
#endif
}

void watchDisplayConnection() {
#ifdef ZT_XLIB_WATCH
    if (watching) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // SDL loads Xlib itself; take the library it loaded, and add no dependency of our own.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    using ioErrorHandler = int (*)(void*);
    using setHandler = ioErrorHandler (*)(ioErrorHandler);
    if (auto set = reinterpret_cast<setHandler>(dlsym(xlib, "XSetIOErrorHandler"))) {
        set(displayLost);
        watching = true;
    }
#endif
}

} // namespace win
