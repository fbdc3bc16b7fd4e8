// Stand-in for the USER32 window services the show uses: one window class, the show window,
// the message queue, the asynchronous key state and the cursor, on SDL2.
//
// [SECTION] Types          RECT, POINT, MSG, WNDCLASSEXA, the window procedure
// [SECTION] Constants      messages, styles, show commands, virtual keys
// [SECTION] Calls          registration, creation, placement, messages, keys, cursor
// [SECTION] Platform       what the stand-in offers beyond USER32 (SDL window, hidden mode, tests)
//
// Messages come from SDL2's event queue, translated one event at a time: PeekMessageA takes at
// most one message per call, as the show's frame loop relies on. The window procedure is called
// from DispatchMessageA in our own code, never from inside SDL, so an exception it throws travels
// to DispatchMessageA's caller. Main thread only.
#pragma once

#include "kernel/kernel.h"
#include "win/dialog.h"
#include "win/handles.h"

struct SDL_Window;

// [SECTION] Types
using HBRUSH = struct brushHandle*;
using ATOM = WORD;

struct RECT {
    LONG left, top, right, bottom;
};

struct POINT {
    LONG x, y;
};

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time; // GetTickCount at translation
    POINT pt;   // mouse position in window pixels
};

struct WNDCLASSEXA {
    UINT cbSize; // 48 in the 32-bit layout; any value is accepted
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};

// [SECTION] Constants
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
// WM_DESTROY, WM_CLOSE and WM_QUIT come with win/dialog.h.
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// Special window handles for SetWindowPos's insert-after argument.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;

// Virtual keys (the show reads Space, W and Escape).
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A, as their ASCII codes.
constexpr int VK_F1 = 0x70; // F1..F12 are 0x70..0x7B

// Resource ids of system cursors and icons (MAKEINTRESOURCEA of these).
constexpr int IDC_ARROW = 32512;
constexpr int IDI_APPLICATION = 32512;

// [SECTION] Calls
// Window classes are kept by name; registering a name twice fails (returns 0).
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// Creates the window hidden unless the style has WS_VISIBLE. The size is the outer size; the
// client area is the outer size less a fixed frame (WS_CAPTION / WS_THICKFRAME styles), as on the
// desktop the show was made for. Returns nullptr with the last error set on failure (no such
// class, no video). Sends WM_CREATE to the procedure before returning.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* parameter);
inline HWND CreateWindowA(const char* className, const char* windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, void* parameter) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance,
                           parameter);
}
BOOL DestroyWindow(HWND window); // sends WM_DESTROY, then frees the window
HWND GetDesktopWindow();         // a placeholder handle; windows made with it as parent are top level
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL ShowWindow(HWND window, int command); // returns whether the window was visible before
BOOL IsWindowVisible(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL SetWindowTextA(HWND window, const char* text);
HICON LoadIconA(HINSTANCE instance, const char* name); // the show's own icon for any name of ours
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);

// Takes the next message of the thread (window nullptr: any window; filter 0, 0: all). Returns
// FALSE when none is pending. One SDL event becomes at most one message per call; an event that
// translates to nothing is dropped and the next one is tried.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* message); // WM_KEYDOWN of a character key queues WM_CHAR
LRESULT DispatchMessageA(const MSG* message);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends a message to the window procedure at once / queues it behind SDL's events.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Bit 15 (0x8000): the key is down now. Bit 0: the key was pressed since the previous
// GetAsyncKeyState of the same key (a press seen by the key state, whether or not its message was
// taken yet). Key state follows SDL's events as they are pumped, by PeekMessageA or by this call.
short GetAsyncKeyState(int virtualKey);

int ShowCursor(BOOL show); // display counter: shown while >= 0; returns the new count
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);

// [SECTION] Platform
namespace win {
// The SDL window behind a show window (nullptr for other handles); the Direct3D stand-in makes its
// OpenGL context on it.
SDL_Window* sdlWindow(HWND window);
// Create every later window hidden and never show it (ShowWindow only records the request), and
// move no real cursor: for offline capture and tests without a visible window.
void setHeadless(bool headless);
bool headless();
// Whether SDL's video driver puts windows in front of people. The off-screen and dummy drivers do
// not; windows are only made on them when SDL_VIDEODRIVER names them or headless mode is on, so an
// interactive program without a display fails instead of waiting for input nobody can give.
bool videoForPeople();
// Writes one line to standard error saying why no display or GL context could be had (no
// DISPLAY/WAYLAND_DISPLAY, the display named there refused, or no EGL for off-screen work when
// offscreenWanted) and what to install.
void reportNoDisplay(bool offscreenWanted);
// The client-area size the window has now, in pixels (SDL's drawable size for GL).
void clientSize(HWND window, int& width, int& height);

// A failure the platform cannot hand back to its caller, such as the display going away under
// Xlib: the reporter (set by the program) shows it, then the process ends with exit code 1.
// Without a reporter it is one line on stderr: "file, line N: message".
using fatalReporter = void (*)(const char* message, const char* file, int line);
void setFatalReporter(fatalReporter report);
[[noreturn]] void reportFatal(const char* message, const char* file, int line);
// Once SDL video runs on X11: losing the X server becomes reportFatal, not Xlib's own message
// and exit. Called by the window and dialog code when they start SDL video.
void watchDisplayConnection();

// Synthetic input for tests, queued the way SDL would deliver it.
namespace test {
void pressKey(int virtualKey);   // key down
void releaseKey(int virtualKey); // key up
void closeWindow(HWND window);   // the window manager's close button
int pendingEvents();             // SDL events not yet taken
} // namespace test
} // namespace win
