// The part of SDL2's video interface that the Direct3D stand-in is written against, declared by us
// for the browser build and served by the page's canvas (sdl_canvas.cpp): windows are canvases,
// GL contexts are WebGL 2 contexts, the one display is the screen the page is on. Same names,
// arguments and results as SDL2's, for exactly this subset.
//
// [SECTION] Helpers     SDL_min, SDL_max, SDL_clamp
// [SECTION] Video       initialisation, displays and their modes, windows
// [SECTION] GL          attributes, contexts, swapping
#pragma once

#include <cstdint>

// [SECTION] Helpers
#define SDL_min(x, y) (((x) < (y)) ? (x) : (y))
#define SDL_max(x, y) (((x) > (y)) ? (x) : (y))
#define SDL_clamp(x, a, b) (((x) < (a)) ? (a) : (((x) > (b)) ? (b) : (x)))

using Uint32 = std::uint32_t;

// [SECTION] Video
constexpr Uint32 SDL_INIT_VIDEO = 0x00000020u;
int SDL_InitSubSystem(Uint32 flags); // 0; video waits for the display's frame rate to be measured
Uint32 SDL_WasInit(Uint32 flags);

constexpr Uint32 SDL_PIXELFORMAT_RGB888 = 0x16161804u;
#define SDL_BITSPERPIXEL(format) (((format) >> 8) & 0xFF)

struct SDL_DisplayMode {
    Uint32 format;
    int w, h;
    int refresh_rate;
    void* driverdata;
};

int SDL_GetNumVideoDisplays();               // 1
// The screen's size and the usual sizes that fit on it, each at the measured frame rate.
int SDL_GetNumDisplayModes(int display);
int SDL_GetDisplayMode(int display, int index, SDL_DisplayMode* mode);
int SDL_GetDesktopDisplayMode(int display, SDL_DisplayMode* mode);
int SDL_GetCurrentDisplayMode(int display, SDL_DisplayMode* mode);
SDL_DisplayMode* SDL_GetClosestDisplayMode(int display, const SDL_DisplayMode* wanted,
                                           SDL_DisplayMode* closest);

struct SDL_Window; // a canvas
constexpr Uint32 SDL_WINDOW_FULLSCREEN = 0x00000001u;
constexpr Uint32 SDL_WINDOW_OPENGL = 0x00000002u;
constexpr Uint32 SDL_WINDOW_HIDDEN = 0x00000008u;
constexpr Uint32 SDL_WINDOW_FULLSCREEN_DESKTOP = SDL_WINDOW_FULLSCREEN | 0x00001000u;
// A canvas of its own, never shown (the stand-in's probe for the driver's limits).
SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
void SDL_DestroyWindow(SDL_Window* window);
// The Fullscreen API on the canvas: on for any fullscreen flag, off for 0.
int SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags);
int SDL_SetWindowDisplayMode(SDL_Window* window,
                             const SDL_DisplayMode* mode); // the page keeps the screen's mode

// [SECTION] GL
enum SDL_GLattr {
    SDL_GL_DOUBLEBUFFER = 5,
    SDL_GL_DEPTH_SIZE = 6,
    SDL_GL_STENCIL_SIZE = 7,
    SDL_GL_CONTEXT_MAJOR_VERSION = 17,
    SDL_GL_CONTEXT_MINOR_VERSION = 18,
    SDL_GL_CONTEXT_PROFILE_MASK = 21,
};
constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x0001;
constexpr int SDL_GL_CONTEXT_PROFILE_ES = 0x0004;
using SDL_GLContext = void*;

int SDL_GL_SetAttribute(SDL_GLattr attribute, int value); // recorded; every context is WebGL 2
SDL_GLContext SDL_GL_CreateContext(SDL_Window* window);   // also makes it current
void SDL_GL_DeleteContext(SDL_GLContext context);
int SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context);
SDL_GLContext SDL_GL_GetCurrentContext();
SDL_Window* SDL_GL_GetCurrentWindow();
void SDL_GL_GetDrawableSize(SDL_Window* window, int* w, int* h);
// 1: each swap waits for the display's next frame; 0: it only yields to the page.
int SDL_GL_SetSwapInterval(int interval);
// The frame is the page's once we yield: the swap hands control to the page (ASYNCIFY).
void SDL_GL_SwapWindow(SDL_Window* window);

namespace win {
// The canvas of the show window (#canvas).
SDL_Window* pageCanvas();
// Contexts made from now on keep the last frame for the page to read (still frames). Off, the
// browser may clear the canvas after showing it, which saves a copy of every frame.
void keepCanvasContents(bool keep);
} // namespace win
