// Windows, messages, key state and cursor on SDL2. See window.h.
#include "win/window.h"
#include "win/showicon.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct windowHandle {
    SDL_Window* sdl = nullptr;
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0; // outer rectangle
    bool visible = false;
};

namespace {

struct registeredClass {
    WNDCLASSEXA record;
    std::string name;
};

std::map<std::string, registeredClass> classes;
std::vector<std::unique_ptr<windowHandle>> windows;
std::deque<MSG> posted;
windowHandle desktop;
bool headlessMode = false;
int cursorCount = 0;

// Key state kept by an SDL event watch, so that presses are seen when SDL reads them from the
// system, whether or not their messages have been taken yet.
bool keyDown[256];
bool keyPressedSinceQuery[256];
bool watching = false;

// Non-client frame of an overlapped window with caption and sizing border, in pixels.
constexpr int frameSide = 4;
constexpr int frameCaption = 19;

int frameWidth(DWORD style) {
    return (style & (WS_CAPTION | WS_THICKFRAME)) ? 2 * frameSide : 0;
}
int frameHeight(DWORD style) {
    return ((style & (WS_CAPTION | WS_THICKFRAME)) ? 2 * frameSide : 0) +
           ((style & WS_CAPTION) ? frameCaption : 0);
}

windowHandle* find(HWND window) {
    for (auto& w : windows)
        if (w.get() == window) return w.get();
    return nullptr;
}

windowHandle* fromSdlId(Uint32 id) {
    for (auto& w : windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
    return nullptr;
}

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
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    return 0;
}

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

int SDLCALL watchKeys(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
        const int vk = virtualKeyOf(event->key.keysym.sym);
        if (vk > 0 && vk < 256) {
            const bool down = event->type == SDL_KEYDOWN;
            if (down && !keyDown[vk]) keyPressedSinceQuery[vk] = true;
            keyDown[vk] = down;
        }
    }
    return 1;
}

bool ensureVideo() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (!headlessMode && !win::videoForPeople()) return false; // nobody would see the window
    win::watchDisplayConnection();
    if (!watching) {
        SDL_AddEventWatch(watchKeys, nullptr);
        watching = true;
    }
    return true;
}

// The show's icon (win/showicon.h), drawn at start.
void setIcon(SDL_Window* window) {
    static const std::vector<std::uint32_t> pixels = win::showIconPixels(win::showIconSize);
    constexpr int size = win::showIconSize;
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
        if (!w && !windows.empty())
            w = windows.front().get(); // keyboard focus unknown (e.g. synthetic input): the first window
        if (!w) return false;
        message.hwnd = w;
        message.message = event.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP;
        message.wParam = static_cast<WPARAM>(vk);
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
        if (windows.empty()) return false;
        message.hwnd = windows.front().get();
        message.message = WM_CLOSE;
        return true;
    default:
        return false;
    }
}

} // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
        SetLastError(EINVAL);
        return 0;
    }
    std::string name = windowClass->lpszClassName;
    if (classes.count(name)) {
        SetLastError(EEXIST);
        return 0;
    }
    registeredClass entry{*windowClass, name};
    classes.emplace(name, entry);
    return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
    auto found = className ? classes.find(className) : classes.end();
    if (found == classes.end()) {
        SetLastError(ENOENT);
        return nullptr;
    }
    if (!ensureVideo()) {
        SetLastError(ENXIO);
        return nullptr;
    }
    auto window = std::make_unique<windowHandle>();
    window->procedure = found->second.record.lpfnWndProc;
    window->title = windowName ? windowName : "";
    window->style = style;
    window->x = x == CW_USEDEFAULT ? 50 : x;
    window->y = y == CW_USEDEFAULT ? 50 : y;
    window->width = width == CW_USEDEFAULT ? 640 : width;
    window->height = height == CW_USEDEFAULT ? 480 : height;
    const int clientWidth = SDL_max(1, window->width - frameWidth(style));
    const int clientHeight = SDL_max(1, window->height - frameHeight(style));
    window->sdl = SDL_CreateWindow(window->title.c_str(), window->x, window->y, clientWidth, clientHeight,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!window->sdl) {
        SetLastError(ENXIO);
        return nullptr;
    }
    if (found->second.record.hIcon) setIcon(window->sdl);
    HWND handle = window.get();
    windows.push_back(std::move(window));
    if ((style & WS_VISIBLE) && !headlessMode) {
        handle->visible = true;
        SDL_ShowWindow(handle->sdl);
    }
    SendMessageA(handle, WM_CREATE, 0, 0);
    return handle;
}

BOOL DestroyWindow(HWND window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->get() != window) continue;
        // Free the window even when its procedure throws on WM_DESTROY.
        std::unique_ptr<windowHandle> owned = std::move(*it);
        windows.erase(it);
        SDL_DestroyWindow(owned->sdl);
        owned->sdl = nullptr;
        if (owned->procedure) owned->procedure(window, WM_DESTROY, 0, 0);
        return TRUE;
    }
    SetLastError(EINVAL);
    return FALSE;
}

HWND GetDesktopWindow() {
    return &desktop;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    windowHandle* w = find(window);
    if (!w) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
        SDL_SetWindowPosition(w->sdl, x, y);
    }
    if (!(flags & SWP_NOSIZE)) {
        w->width = width;
        w->height = height;
        // A full-screen window keeps the mode's size; the request applies when it leaves full screen.
        if (!(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN))
            SDL_SetWindowSize(w->sdl, SDL_max(1, width - frameWidth(w->style)),
                              SDL_max(1, height - frameHeight(w->style)));
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    windowHandle* w = find(window);
    if (!w) return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    w->visible = command != SW_HIDE;
    if (headlessMode) return wasVisible; // recorded only
    if (w->visible)
        SDL_ShowWindow(w->sdl);
    else
        SDL_HideWindow(w->sdl);
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    windowHandle* w = find(window);
    return w && w->visible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    windowHandle* w = find(window);
    if (!w || !rect) return FALSE;
    int width = 0, height = 0;
    win::clientSize(window, width, height);
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    windowHandle* w = find(window);
    if (!w || !rect) return FALSE;
    *rect = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
    return TRUE;
}

BOOL SetWindowTextA(HWND window, const char* text) {
    windowHandle* w = find(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    SDL_SetWindowTitle(w->sdl, w->title.c_str());
    return TRUE;
}

HICON LoadIconA(HINSTANCE, const char*) {
    static int icon;
    return reinterpret_cast<HICON>(&icon);
}

HCURSOR LoadCursorA(HINSTANCE, const char*) {
    static int cursor;
    return reinterpret_cast<HCURSOR>(&cursor);
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!message) return FALSE;
    auto matches = [&](const MSG& m) {
        if (window && m.hwnd != window) return false;
        if ((filterMin || filterMax) && (m.message < filterMin || m.message > filterMax)) return false;
        return true;
    };
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!matches(*it)) continue;
        *message = *it;
        if (removeFlags & PM_REMOVE) posted.erase(it);
        return TRUE;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return FALSE;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        MSG translated;
        if (!translateEvent(event, translated)) continue;
        if (!matches(translated) || !(removeFlags & PM_REMOVE)) {
            posted.push_back(translated); // kept for a later call, in order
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

BOOL TranslateMessage(const MSG* message) {
    if (!message || message->message != WM_KEYDOWN) return FALSE;
    const int vk = static_cast<int>(message->wParam);
    char character = 0;
    if ((vk >= 'A' && vk <= 'Z'))
        character = static_cast<char>(vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE ||
             vk == VK_BACK || vk == VK_TAB)
        character = static_cast<char>(vk);
    if (!character) return FALSE;
    MSG charMessage = *message;
    charMessage.message = WM_CHAR;
    charMessage.wParam = static_cast<WPARAM>(static_cast<unsigned char>(character));
    posted.push_front(charMessage); // the character comes next, before later input
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message) {
    if (!message) return 0;
    windowHandle* w = find(message->hwnd);
    if (!w || !w->procedure) return 0;
    return w->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    windowHandle* w = find(window);
    if (!w || !w->procedure) return 0;
    return w->procedure(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !find(window)) return FALSE;
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    posted.push_back(m);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    PostMessageA(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

short GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey >= 256) return 0;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_PumpEvents(); // lets the key watch see what the system has delivered so far
    short state = 0;
    if (keyDown[virtualKey]) state = static_cast<short>(0x8000);
    if (keyPressedSinceQuery[virtualKey]) state = static_cast<short>(state | 1);
    keyPressedSinceQuery[virtualKey] = false;
    return state;
}

int ShowCursor(BOOL show) {
    cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO) && !headlessMode)
        SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount;
}

BOOL SetCursorPos(int x, int y) {
    if (headlessMode || !SDL_WasInit(SDL_INIT_VIDEO)) return TRUE;
    SDL_WarpMouseGlobal(x, y); // unsupported by some video drivers; the show does not depend on it
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    int x = 0, y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
}

SDL_Window* win::sdlWindow(HWND window) {
    windowHandle* w = find(window);
    return w ? w->sdl : nullptr;
}

void win::setHeadless(bool headless) {
    headlessMode = headless;
}

bool win::videoForPeople() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy" && name != "evdev") return true;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked && *asked; // named on purpose (tests, headless runs)
}
bool win::headless() {
    return headlessMode;
}

void win::clientSize(HWND window, int& width, int& height) {
    width = height = 0;
    windowHandle* w = find(window);
    if (!w || !w->sdl) return;
    SDL_GL_GetDrawableSize(w->sdl, &width, &height);
}

namespace {
void pushKey(int virtualKey, bool down) {
    if (!ensureVideo()) return;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sdlKeyOf(virtualKey);
    event.key.windowID = windows.empty() ? 0 : SDL_GetWindowID(windows.front()->sdl);
    SDL_PushEvent(&event);
}
} // namespace

void win::test::pressKey(int virtualKey) {
    pushKey(virtualKey, true);
}
void win::test::releaseKey(int virtualKey) {
    pushKey(virtualKey, false);
}

void win::test::closeWindow(HWND window) {
    windowHandle* w = find(window);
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
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) +
           static_cast<int>(posted.size());
}
