// The show windows as the messages see them, shared (inside platform/win only) by the desktop's
// windows (window.cpp, on SDL2) and the browser's (web/window.cpp, the page's canvas): the window
// classes, the windows and their rectangles, the message queue with its dispatch, and the key
// state. The two differ only in how input arrives and how a window is shown;
// windowmessages.cpp serves the calls that depend on neither.
#pragma once

#include "win/window.h"

#include <memory>
#include <string>
#include <vector>

struct windowHandle {
    SDL_Window* sdl = nullptr; // the desktop's SDL window (the browser's show window is the page's canvas)
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0; // outer rectangle
    bool visible = false;
};

// [SECTION] Classes and windows
// The class registered under the name; nullptr, with the last error set, when there is none.
const WNDCLASSEXA* findClass(const char* name);
// The windows made and not yet destroyed, oldest first.
const std::vector<std::unique_ptr<windowHandle>>& allWindows();
windowHandle* findWindow(HWND window); // nullptr when it is no window of ours
windowHandle* firstWindow();           // the oldest window; nullptr when there is none
// A new window's record for the class: its procedure, title, style and outer rectangle
// (CW_USEDEFAULT: at defaultPosition across and down, 640 by 480 pixels).
std::unique_ptr<windowHandle> windowRecord(const WNDCLASSEXA& windowClass, const char* windowName,
                                           DWORD style, int x, int y, int width, int height,
                                           int defaultPosition);
HWND addWindow(std::unique_ptr<windowHandle> window);
// Records SetWindowPos's new outer rectangle as the flags allow (SWP_NOMOVE, SWP_NOSIZE); nullptr,
// with the last error set, when it is no window of ours.
windowHandle* placeWindow(HWND window, int x, int y, int width, int height, UINT flags);
// Gives back what the platform made for the window, as DestroyWindow frees it (defined beside
// each platform's windows).
void releaseWindow(windowHandle& window);

// [SECTION] Messages
// Takes the first queued message that the filter of PeekMessageA lets through (removing it with
// PM_REMOVE); false when none does.
bool takeQueued(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
bool passesFilter(const MSG& message, HWND window, UINT filterMin, UINT filterMax);
void queueMessage(const MSG& message); // behind every message queued so far
int queuedMessages();

// [SECTION] Key state
// A key going down or up (virtual key 1 to 255; others are ignored), as GetAsyncKeyState reports
// it.
void noteKey(int virtualKey, bool down);
// GetAsyncKeyState's answer from the keys noted so far; clears the key's pressed-since bit.
short takeKeyState(int virtualKey);
