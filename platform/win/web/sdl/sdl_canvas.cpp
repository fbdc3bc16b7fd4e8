// The SDL2 video subset of SDL.h on the page's canvases and WebGL 2.
#include "SDL.h"

#include "kernel/web/cooperative.h"
#include "win/window.h"

#include <emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/html5_webgl.h>

#include <cstdlib>
#include <string>
#include <vector>

struct SDL_Window {
    std::string selector; // "#canvas", or "#zt-probe-N" for canvases of our own
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
};

// clang-format off
// The display's frame rate: the median interval of 60 animation frames, after 20 that let the
// page settle (its first frames come unevenly while it loads), snapped to the usual rates.
EM_JS(void, displayMeasure, (), {
    if (globalThis.ztDisplay) return;
    const display = {rate: 0, intervals: [], last: 0, frames: 0};
    globalThis.ztDisplay = display;
    const usual = [24, 25, 30, 48, 50, 60, 72, 75, 85, 90, 100, 120, 144, 165, 170, 180, 200, 240, 360];
    const tick = (now) => {
        if (++display.frames > 20 && display.last) display.intervals.push(now - display.last);
        display.last = now;
        if (display.intervals.length < 60) { requestAnimationFrame(tick); return; }
        const sorted = display.intervals.slice().sort((a, b) => a - b);
        const hz = 1000 / sorted[sorted.length >> 1];
        const near = usual.reduce((a, b) => Math.abs(b - hz) < Math.abs(a - hz) ? b : a);
        display.rate = Math.abs(near - hz) <= near * 0.04 ? near : Math.max(1, Math.round(hz));
    };
    requestAnimationFrame(tick);
    setTimeout(() => { if (!display.rate) display.rate = 60; }, 3000); // a hidden page runs no frames
});
EM_JS(int, displayRate, (), { return globalThis.ztDisplay ? ztDisplay.rate : 0; });
// The page's window in device pixels: the largest mode, the one the canvas shows pixel for pixel.
EM_JS(int, screenWidth, (), { return Math.round(innerWidth * (devicePixelRatio || 1)); });
EM_JS(int, screenHeight, (), { return Math.round(innerHeight * (devicePixelRatio || 1)); });
EM_JS(void, canvasMake, (const char* id, int w, int h), {
    const canvas = document.createElement("canvas");
    canvas.id = UTF8ToString(id);
    canvas.width = w; canvas.height = h;
    canvas.style.display = "none";
    document.body.appendChild(canvas);
});
EM_JS(void, canvasRemove, (const char* selector), {
    const canvas = document.querySelector(UTF8ToString(selector));
    if (canvas && canvas.id !== "canvas") canvas.remove();
});
EM_JS(int, canvasFullscreen, (const char* selector, int on), {
    const canvas = document.querySelector(UTF8ToString(selector));
    if (!canvas) return -1;
    try {
        // In full screen the browser keeps Escape to leave it; the keyboard lock hands it to the
        // show, which quits on it as on the desktop (holding Escape still leaves full screen).
        if (on) {
            if (!document.fullscreenElement && canvas.requestFullscreen)
                canvas.requestFullscreen().then(() => {
                    if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(["Escape"]).catch(() => {});
                }, () => {});
        }
        else if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
    } catch (e) { return -1; }
    return 0;
});
// Yields to the page until its next animation frame (or until the page is hidden, where there
// are none), or only through the event loop; then, while the GPU is more than two frames behind,
// on until it catches up. A desktop driver's swap waits like that; WebGL's never does, and drawing
// that runs ahead of the GPU fills the browser's command queue until some later call blocks the
// page for seconds, with its audio and input.
EM_JS(void, yieldFrame, (int toNextFrame), {
    const gl = GLctx;
    const fences = globalThis.ztFrameFences || (globalThis.ztFrameFences = []);
    if (gl && !gl.isContextLost()) {
        fences.push(gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0));
        gl.flush();
    }
    Asyncify.handleSleep((wakeUp) => {
        const behind = () => {
            // A fence's status moves on only between tasks of the page, hence the waits below.
            while (fences.length && (!gl || gl.isContextLost() ||
                                     gl.getSyncParameter(fences[0], gl.SYNC_STATUS) === gl.SIGNALED)) {
                if (gl && !gl.isContextLost()) gl.deleteSync(fences[0]);
                fences.shift();
            }
            return fences.length > 2;
        };
        let woken = false;
        const resume = () => {
            if (woken) return;
            if (behind() && document.visibilityState !== "hidden") { setTimeout(resume, 1); return; }
            woken = true;
            document.removeEventListener("visibilitychange", resume);
            wakeUp();
        };
        if (toNextFrame && document.visibilityState !== "hidden") {
            document.addEventListener("visibilitychange", resume);
            requestAnimationFrame(resume);
        } else if (globalThis.MessageChannel) {
            const channel = new MessageChannel();
            channel.port1.onmessage = resume;
            channel.port2.postMessage(0);
        } else setTimeout(resume, 0);
    });
});
EM_JS(int, pageHidden, (), { return document.visibilityState === "hidden" ? 1 : 0; });
// Yields to the page until the audio graph next takes music (animation frames stop and timers
// slow down in a hidden page; the audio keeps its pace), the page is shown again, or 250 ms pass.
EM_JS(void, waitAudioOrShown, (), {
    Asyncify.handleSleep((wakeUp) => {
        let woken = false;
        const resume = () => {
            if (woken) return;
            woken = true;
            clearTimeout(timer);
            document.removeEventListener("visibilitychange", resume);
            if (globalThis.ztAudio) ztAudio.onTaken = null;
            wakeUp();
        };
        const timer = setTimeout(resume, 250);
        document.addEventListener("visibilitychange", resume);
        if (globalThis.ztAudio) ztAudio.onTaken = resume;
    });
});
// clang-format on

namespace {
bool videoReady = false;
int swapInterval = 0;
bool keepContents = false;
int probes = 0;
SDL_Window page{"#canvas", 0};
SDL_Window* currentWindow = nullptr;

struct size {
    int w, h;
};
// Sizes offered when they fit on the screen, besides the screen's own.
const size usualSizes[] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                           {1280, 1024}, {1600, 900}, {1920, 1080}};

std::vector<SDL_DisplayMode> modes() {
    std::vector<SDL_DisplayMode> list;
    const int sw = screenWidth(), sh = screenHeight(), rate = displayRate();
    for (const size& s : usualSizes)
        if (s.w <= sw && s.h <= sh && !(s.w == sw && s.h == sh))
            list.push_back({SDL_PIXELFORMAT_RGB888, s.w, s.h, rate, nullptr});
    list.push_back({SDL_PIXELFORMAT_RGB888, sw, sh, rate, nullptr});
    return list;
}
} // namespace

int SDL_InitSubSystem(Uint32 flags) {
    if (flags & SDL_INIT_VIDEO) {
        displayMeasure();
        while (displayRate() == 0)
            emscripten_sleep(20); // the modes carry the measured rate
        videoReady = true;
    }
    return 0;
}

Uint32 SDL_WasInit(Uint32 flags) {
    return videoReady ? (flags & SDL_INIT_VIDEO) : 0;
}

int SDL_GetNumVideoDisplays() {
    return 1;
}

int SDL_GetNumDisplayModes(int display) {
    return display == 0 ? static_cast<int>(modes().size()) : -1;
}

int SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode) {
    const std::vector<SDL_DisplayMode> list = modes();
    if (display != 0 || !mode || index < 0 || index >= static_cast<int>(list.size())) return -1;
    *mode = list[index];
    return 0;
}

int SDL_GetDesktopDisplayMode(int display, SDL_DisplayMode* mode) {
    if (display != 0 || !mode) return -1;
    *mode = modes().back();
    return 0;
}

int SDL_GetCurrentDisplayMode(int display, SDL_DisplayMode* mode) {
    return SDL_GetDesktopDisplayMode(display, mode);
}

SDL_DisplayMode* SDL_GetClosestDisplayMode(int display, const SDL_DisplayMode* wanted,
                                           SDL_DisplayMode* closest) {
    if (display != 0 || !wanted || !closest) return nullptr;
    for (const SDL_DisplayMode& m : modes())
        if (m.w >= wanted->w && m.h >= wanted->h) {
            *closest = m;
            return closest;
        }
    return nullptr;
}

SDL_Window* SDL_CreateWindow(const char*, int, int, int w, int h, Uint32) {
    auto* window = new SDL_Window;
    const std::string id = "zt-probe-" + std::to_string(++probes);
    window->selector = "#" + id;
    canvasMake(id.c_str(), w, h);
    return window;
}

void SDL_DestroyWindow(SDL_Window* window) {
    if (!window || window == &page) return;
    if (currentWindow == window) currentWindow = nullptr;
    canvasRemove(window->selector.c_str());
    delete window;
}

int SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
    if (!window) return -1;
    return canvasFullscreen(window->selector.c_str(), (flags & SDL_WINDOW_FULLSCREEN) ? 1 : 0);
}

int SDL_SetWindowDisplayMode(SDL_Window* window, const SDL_DisplayMode*) {
    return window ? 0 : -1;
}

int SDL_GL_SetAttribute(SDL_GLattr, int) {
    return 0;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
    if (!window) return nullptr;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE; // depth lives in the stand-in's own framebuffers
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = keepContents ? EM_TRUE : EM_FALSE;
    attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context(window->selector.c_str(), &attributes);
    if (context <= 0) return nullptr;
    window->context = context;
    emscripten_webgl_make_context_current(context);
    currentWindow = window;
    return reinterpret_cast<SDL_GLContext>(static_cast<std::intptr_t>(context));
}

void SDL_GL_DeleteContext(SDL_GLContext context) {
    const auto handle =
        static_cast<EMSCRIPTEN_WEBGL_CONTEXT_HANDLE>(reinterpret_cast<std::intptr_t>(context));
    if (handle <= 0) return;
    if (emscripten_webgl_get_current_context() == handle) {
        emscripten_webgl_make_context_current(0);
        currentWindow = nullptr;
    }
    emscripten_webgl_destroy_context(handle);
}

int SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
    const auto handle =
        static_cast<EMSCRIPTEN_WEBGL_CONTEXT_HANDLE>(reinterpret_cast<std::intptr_t>(context));
    if (emscripten_webgl_make_context_current(handle) != EMSCRIPTEN_RESULT_SUCCESS) return -1;
    currentWindow = handle ? window : nullptr;
    return 0;
}

SDL_GLContext SDL_GL_GetCurrentContext() {
    return reinterpret_cast<SDL_GLContext>(
        static_cast<std::intptr_t>(emscripten_webgl_get_current_context()));
}

SDL_Window* SDL_GL_GetCurrentWindow() {
    return currentWindow;
}

void SDL_GL_GetDrawableSize(SDL_Window* window, int* w, int* h) {
    int width = 0, height = 0;
    if (window) emscripten_get_canvas_element_size(window->selector.c_str(), &width, &height);
    if (w) *w = width;
    if (h) *h = height;
}

int SDL_GL_SetSwapInterval(int interval) {
    swapInterval = interval;
    return 0;
}

// The show's page draws one picture per display frame in either presentation; after the wait the
// cooperative threads (the mixer) get their turn, and the Sleep a windowed show makes next adds
// nothing. While the page is hidden the show draws nothing: the present holds it, running the
// mixer whenever the audio graph takes music, so the sound plays on; shown again, the next
// picture is drawn at the music's place. Headless pages (stills, benchmark) draw as fast as the
// browser lets them.
void SDL_GL_SwapWindow(SDL_Window*) {
    const bool paced = !win::headless();
    yieldFrame(paced || swapInterval != 0 ? 1 : 0);
    kernel::web::runOtherThreads();
    if (!paced) return;
    while (pageHidden()) {
        waitAudioOrShown();
        kernel::web::runOtherThreads();
    }
    kernel::web::frameWaited();
}

void win::keepCanvasContents(bool keep) {
    keepContents = keep;
}

SDL_Window* win::pageCanvas() {
    return &page;
}
