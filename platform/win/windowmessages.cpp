// The window calls that depend neither on where input comes from nor on how a window is shown,
// the same on the desktop and in the browser. See windowmessages.h.
#include "win/windowmessages.h"

#include <cerrno>
#include <deque>
#include <map>

namespace {

// Keeps the window classes, the list of windows, the message queue and the key state, and
// implements the calls that need nothing but these. Handles are the addresses of records owned by
// the list, and calls that receive one look it up there before using it. The platform code adds
// windows, key changes and translated messages; the program takes messages out and hands them to
// DispatchMessageA, which calls the window's procedure. None of this state is locked, so it must
// be used from one thread.
std::map<std::string, WNDCLASSEXA> classes;
std::vector<std::unique_ptr<windowHandle>> windows;
std::deque<MSG> posted; // messages waiting: input as it came, and posted ones
windowHandle desktop;
bool headlessMode = false;

// Key state, as the platform notes it when input arrives, whether or not its messages have been
// taken yet.
bool keyDown[256];
// Stays set after the key is released, so a tap shorter than the time between two queries is still
// noticed.
bool keyPressedSinceQuery[256];

} // namespace

// The pointer stays valid when more classes are registered, because map entries don't move and no
// class is removed. A null name is treated as not found.
const WNDCLASSEXA* findClass(const char* name) {
    auto found = name ? classes.find(name) : classes.end();
    if (found != classes.end()) return &found->second;
    SetLastError(ENOENT);
    return nullptr;
}

const std::vector<std::unique_ptr<windowHandle>>& allWindows() {
    return windows;
}

// Compares addresses without looking inside the handle, so null, a destroyed window or a special
// value such as HWND_TOPMOST can be passed and gives nullptr. The desktop handle isn't in the list
// either.
windowHandle* findWindow(HWND window) {
    for (auto& w : windows)
        if (w.get() == window) return w.get();
    return nullptr;
}

windowHandle* firstWindow() {
    return windows.empty() ? nullptr : windows.front().get();
}

// Fills a record only; the caller makes the real window and then calls addWindow. CW_USEDEFAULT is
// replaced for each value on its own, so a given width can go with the default height of 480.
std::unique_ptr<windowHandle> windowRecord(const WNDCLASSEXA& windowClass, const char* windowName,
                                           DWORD style, int x, int y, int width, int height,
                                           int defaultPosition) {
    auto window = std::make_unique<windowHandle>();
    window->procedure = windowClass.lpfnWndProc;
    window->title = windowName ? windowName : "";
    window->style = style;
    window->x = x == CW_USEDEFAULT ? defaultPosition : x;
    window->y = y == CW_USEDEFAULT ? defaultPosition : y;
    window->width = width == CW_USEDEFAULT ? 640 : width;
    window->height = height == CW_USEDEFAULT ? 480 : height;
    return window;
}

HWND addWindow(std::unique_ptr<windowHandle> window) {
    // Taken before the move empties the pointer. The handle stays valid as the list grows, since
    // only the owning pointers move and not the records.
    HWND handle = window.get();
    windows.push_back(std::move(window));
    return handle;
}

// Changes the record alone; the caller has to move the real window. Width and height are outer
// sizes and are stored as given.
windowHandle* placeWindow(HWND window, int x, int y, int width, int height, UINT flags) {
    windowHandle* w = findWindow(window);
    if (!w) {
        SetLastError(EINVAL);
        return nullptr;
    }
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        w->width = width;
        w->height = height;
    }
    return w;
}

// A range of 0x0100 to 0x0101 passes WM_KEYDOWN and WM_KEYUP but not WM_CHAR (0x0102). Messages
// posted without a window, such as WM_QUIT, pass only when no window is asked for.
bool passesFilter(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
    if (window && m.hwnd != window) return false;
    if ((filterMin || filterMax) && (m.message < filterMin || m.message > filterMax)) return false;
    return true;
}

bool takeQueued(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!passesFilter(*it, window, filterMin, filterMax)) continue;
        *message = *it;
        // Erasing makes the iterator invalid, so the message is copied out beforehand and the
        // function returns straight after. Without PM_REMOVE the next call finds the same message
        // again.
        if (removeFlags & PM_REMOVE) posted.erase(it);
        return true;
    }
    return false;
}

void queueMessage(const MSG& message) {
    posted.push_back(message);
}

int queuedMessages() {
    return static_cast<int>(posted.size());
}

void noteKey(int virtualKey, bool down) {
    if (virtualKey <= 0 || virtualKey >= 256) return;
    // Only a change from up to down counts as a press, so the repeats of a held key don't set the
    // flag again after a query has cleared it.
    if (down && !keyDown[virtualKey]) keyPressedSinceQuery[virtualKey] = true;
    keyDown[virtualKey] = down;
}

// A held key that was just pressed gives 0x8001, then 0x8000 on the next query; a key tapped and
// already released gives 1, then 0. As a short, a value with the top bit set is negative.
short takeKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey >= 256) return 0;
    short state = 0;
    if (keyDown[virtualKey]) state = static_cast<short>(0x8000);
    if (keyPressedSinceQuery[virtualKey]) state = static_cast<short>(state | 1);
    keyPressedSinceQuery[virtualKey] = false;
    return state;
}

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
    // The structure is copied, so the caller's may go away. The map key is a separate copy of the
    // name.
    classes.emplace(name, *windowClass);
    // The size is read after the insertion, so the first class gets 0xC001 and the result can't be
    // confused with the failure value 0.
    return static_cast<ATOM>(0xC000 + classes.size());
}

// The record leaves the list before the procedure is called. During WM_DESTROY, calls that look
// the handle up treat it as unknown, and a nested DestroyWindow of the same handle returns FALSE
// instead of recursing.
BOOL DestroyWindow(HWND window) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->get() != window) continue;
        // Free the window even when its procedure throws on WM_DESTROY.
        std::unique_ptr<windowHandle> owned = std::move(*it);
        windows.erase(it);
        releaseWindow(*owned);
        // Called directly because SendMessageA would no longer find the window. The record itself
        // lives until the function returns.
        if (owned->procedure) owned->procedure(window, WM_DESTROY, 0, 0);
        return TRUE;
    }
    SetLastError(EINVAL);
    return FALSE;
}

HWND GetDesktopWindow() {
    return &desktop;
}

BOOL IsWindowVisible(HWND window) {
    windowHandle* w = findWindow(window);
    return w && w->visible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    windowHandle* w = findWindow(window);
    if (!w || !rect) return FALSE;
    int width = 0, height = 0;
    // The client size comes from the platform's real window, whereas GetWindowRect uses the stored
    // outer size.
    win::clientSize(window, width, height);
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    windowHandle* w = findWindow(window);
    if (!w || !rect) return FALSE;
    *rect = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
    return TRUE;
}

// The address of a static serves as a non-null handle. Its value matters only as a mark: a class
// with an icon set makes CreateWindowExA draw the show's icon.
HICON LoadIconA(HINSTANCE, const char*) {
    static int icon;
    return reinterpret_cast<HICON>(&icon);
}

HCURSOR LoadCursorA(HINSTANCE, const char*) {
    static int cursor;
    return reinterpret_cast<HCURSOR>(&cursor);
}

BOOL TranslateMessage(const MSG* message) {
    if (!message || message->message != WM_KEYDOWN) return FALSE;
    const int vk = static_cast<int>(message->wParam);
    char character = 0;
    // Letters come out in lower case whatever Shift is doing: 'W' (87) gives 'w' (119). The other
    // keys listed have virtual key codes equal to their ASCII codes and pass unchanged.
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
    // A message may outlive its window in the queue; the lookup fails then and the message is
    // dropped. WM_QUIT has no window, so the caller's loop must handle it itself.
    windowHandle* w = findWindow(message->hwnd);
    if (!w || !w->procedure) return 0;
    return w->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    // A procedure that passes WM_CLOSE on to here lets the window be destroyed; to keep it open,
    // the procedure must handle the message itself.
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    windowHandle* w = findWindow(window);
    if (!w || !w->procedure) return 0;
    return w->procedure(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed and posts a message that belongs to no window, which
    // PostQuitMessage relies on.
    if (window && !findWindow(window)) return FALSE;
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

// Set this before creating windows: those already on screen are not hidden by the change.
void win::setHeadless(bool headless) {
    headlessMode = headless;
}

bool win::headless() {
    return headlessMode;
}
