// Windows, messages, key state and cursor in the browser: the show window is the page's canvas
// (#canvas); keys come from the page's keydown and keyup events. See window.h.
#include "win/window.h"
#include "win/web/sdl/SDL.h"
#include "win/windowmessages.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

// clang-format off
// The show's canvas has the window's pixel size; the page scales it to fit its window (the
// headless pages keep it at its pixel size at the top left, where their readers expect it).
EM_JS(void, canvasShow, (int width, int height, int visible, int fitted), {
    const canvas = document.getElementById("canvas");
    if (!canvas) return;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    canvas.style.display = visible ? "block" : "none";
    if (fitted && globalThis.ztPage && ztPage.fitCanvas) ztPage.fitCanvas();
    if (visible && fitted && globalThis.ztPage && ztPage.onScreen) { ztPage.onScreen(); ztPage.canvasShown(); }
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

int cursorCount = 0;
bool listening = false;

// The canvas is the whole window: the page draws no frame or caption around it, so the client
// area is the window's full size whatever its style.
int clientWidth(const windowHandle& w) {
    return std::max(1, w.width);
}
int clientHeight(const windowHandle& w) {
    return std::max(1, w.height);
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
    if (!vk || !firstWindow()) return;
    noteKey(vk, down);
    MSG message{};
    message.hwnd = firstWindow();
    message.message = down ? WM_KEYDOWN : WM_KEYUP;
    message.wParam = static_cast<WPARAM>(vk);
    LPARAM l = 1;
    if (!down)
        l |= static_cast<LPARAM>(3) << 30;
    else if (repeat)
        l |= static_cast<LPARAM>(1) << 30;
    message.lParam = l;
    message.time = GetTickCount();
    queueMessage(message);
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* event, void*) {
    if (!firstWindow() || !firstWindow()->visible) return EM_FALSE; // the dialogs take keys themselves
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
    if (win::headless()) {
        canvasShow(clientWidth(w), clientHeight(w), 1, 0); // the canvas shows what is drawn, no dialog
        return;
    }
    canvasShow(clientWidth(w), clientHeight(w), w.visible ? 1 : 0, 1);
}

} // namespace

HWND CreateWindowExA(DWORD, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void*) {
    const WNDCLASSEXA* found = findClass(className);
    if (!found) return nullptr;
    listen();
    auto window = windowRecord(*found, windowName, style, x, y, width, height, 0);
    window->visible = (style & WS_VISIBLE) && !win::headless();
    HWND handle = addWindow(std::move(window));
    placeCanvas(*handle);
    SendMessageA(handle, WM_CREATE, 0, 0);
    return handle;
}

void releaseWindow(windowHandle&) {} // the canvas stays the page's

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    windowHandle* w = placeWindow(window, x, y, width, height, flags);
    if (!w) return FALSE;
    if (flags & SWP_SHOWWINDOW) w->visible = true;
    if (flags & SWP_HIDEWINDOW) w->visible = false;
    placeCanvas(*w);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    windowHandle* w = findWindow(window);
    if (!w) return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    w->visible = command != SW_HIDE;
    placeCanvas(*w);
    return wasVisible;
}

BOOL SetWindowTextA(HWND window, const char* text) {
    windowHandle* w = findWindow(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    if (!win::headless()) pageTitle(w->title.c_str());
    return TRUE;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    return message && takeQueued(message, window, filterMin, filterMax, removeFlags) ? TRUE : FALSE;
}

short GetAsyncKeyState(int virtualKey) {
    return takeKeyState(virtualKey);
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
    return findWindow(window) ? win::pageCanvas() : nullptr; // the show window is the page's canvas
}

bool win::videoForPeople() {
    return !win::headless();
}

void win::clientSize(HWND window, int& width, int& height) {
    width = height = 0;
    if (windowHandle* w = findWindow(window)) {
        width = clientWidth(*w);
        height = clientHeight(*w);
    }
}

void win::test::pressKey(int virtualKey) {
    queueKey(virtualKey, true, false);
}
void win::test::releaseKey(int virtualKey) {
    queueKey(virtualKey, false, false);
}
void win::test::closeWindow(HWND window) {
    if (findWindow(window)) PostMessageA(window, WM_CLOSE, 0, 0);
}
int win::test::pendingEvents() {
    return queuedMessages();
}
