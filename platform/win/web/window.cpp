// Windows, messages, key state and cursor in the browser: the show window is the page's canvas
// (#canvas); keys come from the page's keydown and keyup events. See window.h.
#include "win/window.h"
#include "win/web/sdl/SDL.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct windowHandle {
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0; // outer rectangle
    int clientWidth = 0, clientHeight = 0;
    bool visible = false;
};

// clang-format off
EM_JS(void, canvasShow, (int width, int height, int visible), {
    const canvas = document.getElementById("canvas");
    if (!canvas) return;
    canvas.width = width;
    canvas.height = height;
    canvas.style.display = visible ? "block" : "none";
});
EM_JS(void, canvasCursor, (int shown), {
    const canvas = document.getElementById("canvas");
    if (canvas) canvas.style.cursor = shown ? "default" : "none";
});
EM_JS(void, pageTitle, (const char* text), {
    document.title = UTF8ToString(text);
});
// clang-format on

namespace {

struct registeredClass {
    WNDCLASSEXA record;
};

std::map<std::string, registeredClass> classes;
std::vector<std::unique_ptr<windowHandle>> windows;
std::deque<MSG> posted; // messages waiting: the page's events as they came, and posted ones
windowHandle desktop;
bool headlessMode = false;
int cursorCount = 0;
bool keyDown[256];
bool keyPressedSinceQuery[256];
bool listening = false;

// The canvas is the whole window: the page draws no frame or caption around it, so the client
// area is the window's full size whatever its style.
int frameWidth(DWORD) {
    return 0;
}
int frameHeight(DWORD) {
    return 0;
}

windowHandle* find(HWND window) {
    for (auto& w : windows)
        if (w.get() == window) return w.get();
    return nullptr;
}

// DOM key codes are the virtual-key codes for the keys the show and its dialogs read.
int virtualKeyOf(const EmscriptenKeyboardEvent& event) {
    const unsigned long code = event.keyCode;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return static_cast<int>(code);
    switch (code) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_ESCAPE:
    case VK_SPACE:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        return static_cast<int>(code);
    default:
        break;
    }
    if (code >= VK_F1 && code < VK_F1 + 12) return static_cast<int>(code);
    return 0;
}

void queueKey(int vk, bool down, bool repeat) {
    if (!vk || windows.empty()) return;
    if (down && !keyDown[vk]) keyPressedSinceQuery[vk] = true;
    keyDown[vk] = down;
    MSG message{};
    message.hwnd = windows.front().get();
    message.message = down ? WM_KEYDOWN : WM_KEYUP;
    message.wParam = static_cast<WPARAM>(vk);
    LPARAM l = 1;
    if (!down)
        l |= static_cast<LPARAM>(3) << 30;
    else if (repeat)
        l |= static_cast<LPARAM>(1) << 30;
    message.lParam = l;
    message.time = GetTickCount();
    posted.push_back(message);
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* event, void*) {
    if (windows.empty() || !windows.front()->visible) return EM_FALSE; // the dialogs take keys themselves
    const int vk = virtualKeyOf(*event);
    if (!vk) return EM_FALSE;
    queueKey(vk, type == EMSCRIPTEN_EVENT_KEYDOWN, event->repeat);
    return EM_TRUE; // the page does not scroll on Space or arrows while the show runs
}

void listen() {
    if (listening) return;
    listening = true;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKey);
}

void placeCanvas(windowHandle& w) {
    if (headlessMode) {
        canvasShow(w.clientWidth, w.clientHeight, 1); // the canvas shows what is drawn, no dialog
        return;
    }
    canvasShow(w.clientWidth, w.clientHeight, w.visible ? 1 : 0);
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
    classes.emplace(name, registeredClass{*windowClass});
    return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExA(DWORD, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
    auto found = className ? classes.find(className) : classes.end();
    if (found == classes.end()) {
        SetLastError(ENOENT);
        return nullptr;
    }
    listen();
    auto window = std::make_unique<windowHandle>();
    window->procedure = found->second.record.lpfnWndProc;
    window->title = windowName ? windowName : "";
    window->style = style;
    window->x = x == CW_USEDEFAULT ? 0 : x;
    window->y = y == CW_USEDEFAULT ? 0 : y;
    window->width = width == CW_USEDEFAULT ? 640 : width;
    window->height = height == CW_USEDEFAULT ? 480 : height;
    window->clientWidth = std::max(1, window->width - frameWidth(style));
    window->clientHeight = std::max(1, window->height - frameHeight(style));
    window->visible = (style & WS_VISIBLE) && !headlessMode;
    HWND handle = window.get();
    windows.push_back(std::move(window));
    placeCanvas(*handle);
    SendMessageA(handle, WM_CREATE, 0, 0);
    return handle;
}

BOOL DestroyWindow(HWND window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->get() != window) continue;
        std::unique_ptr<windowHandle> owned = std::move(*it);
        windows.erase(it);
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
    }
    if (!(flags & SWP_NOSIZE)) {
        w->width = width;
        w->height = height;
        w->clientWidth = std::max(1, width - frameWidth(w->style));
        w->clientHeight = std::max(1, height - frameHeight(w->style));
    }
    if (flags & SWP_SHOWWINDOW) w->visible = true;
    if (flags & SWP_HIDEWINDOW) w->visible = false;
    placeCanvas(*w);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    windowHandle* w = find(window);
    if (!w) return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    w->visible = command != SW_HIDE;
    placeCanvas(*w);
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    windowHandle* w = find(window);
    return w && w->visible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    windowHandle* w = find(window);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->clientWidth, w->clientHeight};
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
    if (!headlessMode) pageTitle(w->title.c_str());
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
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        const MSG& m = *it;
        if (window && m.hwnd != window) continue;
        if ((filterMin || filterMax) && (m.message < filterMin || m.message > filterMax)) continue;
        *message = m;
        if (removeFlags & PM_REMOVE) posted.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* message) {
    if (!message || message->message != WM_KEYDOWN) return FALSE;
    const int vk = static_cast<int>(message->wParam);
    char character = 0;
    if (vk >= 'A' && vk <= 'Z')
        character = static_cast<char>(vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE ||
             vk == VK_BACK || vk == VK_TAB)
        character = static_cast<char>(vk);
    if (!character) return FALSE;
    MSG charMessage = *message;
    charMessage.message = WM_CHAR;
    charMessage.wParam = static_cast<WPARAM>(static_cast<unsigned char>(character));
    posted.push_front(charMessage);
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
    short state = 0;
    if (keyDown[virtualKey]) state = static_cast<short>(0x8000);
    if (keyPressedSinceQuery[virtualKey]) state = static_cast<short>(state | 1);
    keyPressedSinceQuery[virtualKey] = false;
    return state;
}

int ShowCursor(BOOL show) {
    cursorCount += show ? 1 : -1;
    canvasCursor(cursorCount >= 0 ? 1 : 0);
    return cursorCount;
}

BOOL SetCursorPos(int, int) {
    return TRUE; // a page cannot move the pointer; the show does not depend on it
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = POINT{0, 0};
    return TRUE;
}

SDL_Window* win::sdlWindow(HWND window) {
    return find(window) ? win::pageCanvas() : nullptr; // the show window is the page's canvas
}

void win::setHeadless(bool headless) {
    headlessMode = headless;
}

bool win::headless() {
    return headlessMode;
}

bool win::videoForPeople() {
    return !headlessMode;
}

void win::clientSize(HWND window, int& width, int& height) {
    width = height = 0;
    if (windowHandle* w = find(window)) {
        width = w->clientWidth;
        height = w->clientHeight;
    }
}

namespace {
win::fatalReporter fatalReport = nullptr;
}

void win::setFatalReporter(fatalReporter report) {
    fatalReport = report;
}

void win::reportFatal(const char* message, const char* file, int line) {
    if (fatalReport) fatalReport(message, file, line);
    std::fprintf(stderr, "%s, line %d: %s\n", file ? file : "?", line, message ? message : "");
    std::exit(1);
}

// The page's canvas cannot be lost the way an X display can.
void win::watchDisplayConnection() {}

void win::test::pressKey(int virtualKey) {
    queueKey(virtualKey, true, false);
}
void win::test::releaseKey(int virtualKey) {
    queueKey(virtualKey, false, false);
}
void win::test::closeWindow(HWND window) {
    if (find(window)) PostMessageA(window, WM_CLOSE, 0, 0);
}
int win::test::pendingEvents() {
    return static_cast<int>(posted.size());
}
