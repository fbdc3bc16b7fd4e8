// Windows, messages, key state and cursor on SDL2. See window.h.
#include "win/window.h"
#include "win/showicon.h"
#include "win/windowmessages.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns USER32-style window calls into SDL2 calls, and SDL events into window messages. Each
// handle refers to a record in the shared window list; the record keeps the outer size and
// position while SDL holds the real window, made with the smaller client size. Input travels two
// ways: the event watch notes key state as SDL queues an event, and PeekMessageA later polls that
// event and translates it into a message. ensureVideo must succeed before a window is made or test
// input is pushed, because it starts SDL video and registers the watch.
int cursorCount = 0;

// The key state is kept by an SDL event watch, so that presses are seen when SDL reads them from
// the system, whether or not their messages have been taken yet.
bool watching = false;

// Non-client frame of an overlapped window with caption and sizing border, in pixels.
constexpr int frameSide = 4;
constexpr int frameCaption = 19;

// Width the frame takes from the outer size. With WS_OVERLAPPEDWINDOW an outer 640 x 480 leaves a
// client area of 632 x 453: 8 off the width, and 8 + 19 off the height. A plain WS_POPUP loses
// nothing.
int frameWidth(DWORD style) {
    return (style & (WS_CAPTION | WS_THICKFRAME)) ? 2 * frameSide : 0;
}
int frameHeight(DWORD style) {
    return ((style & (WS_CAPTION | WS_THICKFRAME)) ? 2 * frameSide : 0) +
           ((style & WS_CAPTION) ? frameCaption : 0);
}

// Finds the record for the window id carried by an SDL event. It gives nullptr for an id that
// belongs to no listed window, so callers must check.
windowHandle* fromSdlId(Uint32 id) {
    for (auto& w : allWindows())
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
    return nullptr;
}

// Letters are shifted from SDL's lower-case codes to the upper-case virtual keys: 'w' (119)
// becomes 119 - 97 + 65 = 87, 'W'. Left and right modifiers share one virtual key, as do both
// Enter keys. The result 0 means "no such key": noteKey ignores it and translateEvent drops the
// event.
int virtualKeyOf(SDL_Keycode key) {
    if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
    if (key >= '0' && key <= '9') return key;
    switch (key) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    default:
        break;
    }
    // Relies on SDL's codes for F1 to F12 being consecutive, as the virtual keys are: F5 gives
    // 0x70 + 4 = 0x74.
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    return 0;
}

// Reverse of virtualKeyOf, used for synthetic input. Where several SDL keys share a virtual key it
// picks one, the left modifier or the main Enter key, which virtualKeyOf maps back to the same
// virtual key. A key added to one table needs its partner here.
SDL_Keycode sdlKeyOf(int virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') return virtualKey - 'A' + 'a';
    if (virtualKey >= '0' && virtualKey <= '9') return virtualKey;
    switch (virtualKey) {
    case VK_ESCAPE:
        return SDLK_ESCAPE;
    case VK_SPACE:
        return SDLK_SPACE;
    case VK_RETURN:
        return SDLK_RETURN;
    case VK_BACK:
        return SDLK_BACKSPACE;
    case VK_TAB:
        return SDLK_TAB;
    case VK_SHIFT:
        return SDLK_LSHIFT;
    case VK_CONTROL:
        return SDLK_LCTRL;
    case VK_MENU:
        return SDLK_LALT;
    case VK_LEFT:
        return SDLK_LEFT;
    case VK_UP:
        return SDLK_UP;
    case VK_RIGHT:
        return SDLK_RIGHT;
    case VK_DOWN:
        return SDLK_DOWN;
    default:
        break;
    }
    if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 12) return SDLK_F1 + (virtualKey - VK_F1);
    return SDLK_UNKNOWN;
}

// SDL calls this when an event is added to its queue, before PeekMessageA polls it, which is why
// key state can run ahead of the messages.
int SDLCALL watchKeys(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
        noteKey(virtualKeyOf(event->key.keysym.sym), event->type == SDL_KEYDOWN);
    }
    // SDL ignores the result of an event watch, so this filters nothing out.
    return 1;
}

// Can be called repeatedly: video is started only if it isn't running, and the watch is added
// once. The driver check has to follow the start, since videoForPeople answers false until SDL
// video is up.
bool ensureVideo() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (!win::headless() && !win::videoForPeople()) return false; // nobody would see the window
    win::watchDisplayConnection();
    if (!watching) {
        SDL_AddEventWatch(watchKeys, nullptr);
        watching = true;
    }
    return true;
}

// The show's icon (win/showicon.h), drawn at start.
void setIcon(SDL_Window* window) {
    // Drawn once and kept for the whole run. The surface below borrows this buffer instead of
    // copying it, so the pixels must outlive the surface.
    static const std::vector<std::uint32_t> pixels = win::showIconPixels(win::showIconSize);
    constexpr int size = win::showIconSize;
    // The masks read each pixel as 0xAARRGGBB, so 0xFFFF0000 is opaque red; a row is size * 4
    // bytes. If no surface can be made, the window simply goes without the icon.
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(const_cast<std::uint32_t*>(pixels.data()), size, size, 32,
                                                    size * 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (surface) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

// One SDL event as a message; false when it means nothing to the show's windows.
bool translateEvent(const SDL_Event& event, MSG& message) {
    std::memset(&message, 0, sizeof message);
    message.time = GetTickCount();
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        windowHandle* w = fromSdlId(event.key.windowID);
        const int vk = virtualKeyOf(event.key.keysym.sym);
        if (!vk) return false;
        if (!w) w = firstWindow(); // keyboard focus unknown (e.g. synthetic input): the first window
        if (!w) return false;
        message.hwnd = w;
        message.message = event.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP;
        message.wParam = static_cast<WPARAM>(vk);
        // Bit 0 is a repeat count of 1 and bits 16 to 23 hold the low byte of SDL's scancode. Bit
        // 30 says the key was down before, bit 31 that it is being released. For Space (SDL
        // scancode 44) a first press gives 0x002C0001, a repeat 0x402C0001 and a release
        // 0xC02C0001.
        LPARAM l = 1 | (static_cast<LPARAM>(event.key.keysym.scancode & 0xFF) << 16);
        if (event.type == SDL_KEYUP)
            l |= static_cast<LPARAM>(3) << 30;
        else if (event.key.repeat)
            l |= static_cast<LPARAM>(1) << 30;
        message.lParam = l;
        return true;
    }
    case SDL_WINDOWEVENT: {
        windowHandle* w = fromSdlId(event.window.windowID);
        if (!w) return false;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            message.hwnd = w;
            message.message = WM_CLOSE;
            return true;
        }
        return false;
    }
    case SDL_QUIT: // the session asks the program to end (last window closed, SIGINT)
        // With the last window already destroyed there is nothing left to close, and the event is
        // dropped.
        if (!firstWindow()) return false;
        message.hwnd = firstWindow();
        message.message = WM_CLOSE;
        return true;
    default:
        return false;
    }
}

} // namespace

// Builds the record, makes a hidden SDL window of the client size, lists the record and only then
// shows the window and sends WM_CREATE. The extended style, parent, menu, instance and parameter
// are ignored. If SDL can't make the window, the unlisted record is freed on return.
HWND CreateWindowExA(DWORD, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
    const WNDCLASSEXA* found = findClass(className);
    if (!found) return nullptr;
    if (!ensureVideo()) {
        SetLastError(ENXIO);
        return nullptr;
    }
    auto window = windowRecord(*found, windowName, style, x, y, width, height, 50);
    // SDL is given at least 1 x 1, even when the requested outer size is smaller than the frame.
    const int clientWidth = SDL_max(1, window->width - frameWidth(style));
    const int clientHeight = SDL_max(1, window->height - frameHeight(style));
    // The OpenGL flag has to be set at creation for a GL context to be made on this window later.
    window->sdl = SDL_CreateWindow(window->title.c_str(), window->x, window->y, clientWidth, clientHeight,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!window->sdl) {
        SetLastError(ENXIO);
        return nullptr;
    }
    if (found->hIcon) setIcon(window->sdl);
    // The record must be listed before WM_CREATE is sent: SendMessageA looks the handle up in the
    // list and would otherwise return 0 without calling the procedure.
    HWND handle = addWindow(std::move(window));
    if ((style & WS_VISIBLE) && !win::headless()) {
        handle->visible = true;
        SDL_ShowWindow(handle->sdl);
    }
    SendMessageA(handle, WM_CREATE, 0, 0);
    return handle;
}

// Called by DestroyWindow after the record has left the list and before the procedure gets
// WM_DESTROY, so the SDL window is already gone when that message arrives.
void releaseWindow(windowHandle& window) {
    SDL_DestroyWindow(window.sdl);
    window.sdl = nullptr;
}

// placeWindow checks the handle and stores the outer position and size, then the same change is
// passed to SDL with the frame taken off. Showing or hiding comes last, so a window that appears
// does so at its new place. The insert-after handle is ignored.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    windowHandle* w = placeWindow(window, x, y, width, height, flags);
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(w->sdl, x, y);
    // A full-screen window keeps the mode's size; the request applies when it leaves full screen.
    if (!(flags & SWP_NOSIZE) && !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN))
        SDL_SetWindowSize(w->sdl, SDL_max(1, width - frameWidth(w->style)),
                          SDL_max(1, height - frameHeight(w->style)));
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

// Each command other than SW_HIDE counts as a plain show. The result is the visibility before the
// call, not success.
BOOL ShowWindow(HWND window, int command) {
    windowHandle* w = findWindow(window);
    if (!w) return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    w->visible = command != SW_HIDE;
    if (win::headless()) return wasVisible; // recorded only
    if (w->visible)
        SDL_ShowWindow(w->sdl);
    else
        SDL_HideWindow(w->sdl);
    return wasVisible;
}

BOOL SetWindowTextA(HWND window, const char* text) {
    windowHandle* w = findWindow(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    SDL_SetWindowTitle(w->sdl, w->title.c_str());
    return TRUE;
}

// Queued messages go first, so a WM_CHAR from TranslateMessage or an event kept earlier comes
// before new SDL input. After that, SDL events are polled until one translates to a message that
// passes the filter.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!message) return FALSE;
    if (takeQueued(message, window, filterMin, filterMax, removeFlags)) return TRUE;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return FALSE;
    auto matches = [&](const MSG& m) { return passesFilter(m, window, filterMin, filterMax); };
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        MSG translated;
        if (!translateEvent(event, translated)) continue;
        // SDL_PollEvent has already removed the event, so a message that is filtered out or only
        // peeked at must be queued or it would be lost. Say a release arrives before a press and
        // the filter asks for WM_KEYDOWN: the release is queued, the press is returned, and a
        // later unfiltered call gets the release.
        if (!matches(translated) || !(removeFlags & PM_REMOVE)) {
            queueMessage(translated); // kept for a later call, in order
            if (matches(translated)) {
                *message = translated;
                return TRUE;
            }
            continue;
        }
        *message = translated;
        return TRUE;
    }
    return FALSE;
}

short GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey >= 256) return 0;
    // Pumping only gathers events into SDL's queue; they stay there for PeekMessageA to take as
    // messages.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_PumpEvents(); // lets the key watch see what the system has delivered so far
    return takeKeyState(virtualKey);
}

int ShowCursor(BOOL show) {
    // The counter starts at 0, which is shown. Two hide calls bring it to -2, so it takes two show
    // calls to get the cursor back. In headless mode only the count changes.
    cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO) && !win::headless())
        SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount;
}

BOOL SetCursorPos(int x, int y) {
    if (win::headless() || !SDL_WasInit(SDL_INIT_VIDEO)) return TRUE;
    SDL_WarpMouseGlobal(x, y); // unsupported by some video drivers; the show does not depend on it
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    int x = 0, y = 0;
    // Without SDL video the position is reported as 0, 0 and the call still succeeds.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
}

SDL_Window* win::sdlWindow(HWND window) {
    windowHandle* w = findWindow(window);
    return w ? w->sdl : nullptr;
}

bool win::videoForPeople() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const std::string name = driver;
    // These drivers put no window on a screen, so they are accepted only if the environment
    // variable is set and not empty.
    if (name != "offscreen" && name != "dummy" && name != "evdev") return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked && *asked; // named on purpose (tests, headless runs)
}

// Asks SDL for the current size instead of using the record, which can differ, for instance in
// full screen. Both values are 0 for an unknown handle.
void win::clientSize(HWND window, int& width, int& height) {
    width = height = 0;
    windowHandle* w = findWindow(window);
    if (!w || !w->sdl) return;
    SDL_GL_GetDrawableSize(w->sdl, &width, &height);
}

namespace {
// SDL_PushEvent also runs the event watch, so GetAsyncKeyState sees the key at once, while the
// message waits for PeekMessageA. The scancode and repeat flag stay 0, so a press has an lParam of
// 1.
void pushKey(int virtualKey, bool down) {
    if (!ensureVideo()) return;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sdlKeyOf(virtualKey);
    // Id 0 stands for no window; without one, the key state still changes but translateEvent drops
    // the message.
    event.key.windowID = firstWindow() ? SDL_GetWindowID(firstWindow()->sdl) : 0;
    SDL_PushEvent(&event);
}
} // namespace

void win::test::pressKey(int virtualKey) {
    pushKey(virtualKey, true);
}
void win::test::releaseKey(int virtualKey) {
    pushKey(virtualKey, false);
}

// Only queues the event. The window lives on until PeekMessageA has turned it into WM_CLOSE and
// the procedure has acted on that message.
void win::test::closeWindow(HWND window) {
    windowHandle* w = findWindow(window);
    if (!w || !ensureVideo()) return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(w->sdl);
    SDL_PushEvent(&event);
}

int win::test::pendingEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_PumpEvents();
    // With no buffer and SDL_PEEKEVENT, SDL counts its events without removing them. Messages
    // already translated or posted are added, and so are SDL events that will later translate to
    // nothing.
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) + queuedMessages();
}
