// Modal dialogs, shaped like the USER32 dialog manager.
//
// [SECTION] Resources     dialog templates are data, registered under their resource id
// [SECTION] Messages      the messages, notifications and styles the dialogs use
// [SECTION] Calls         DialogBoxParamA and the calls a dialog procedure makes
// [SECTION] Test hooks    synthetic input and screenshots for tests
//
// A dialog runs in its own SDL2 window with an OpenGL 3.3 context and Dear ImGui, in the embedded
// DejaVu Sans Condensed. Positions and sizes are dialog units: y units are an eighth of the font's
// height, x units a quarter of its average character width or more, so that every text fits its
// box (win/dialoglayout.h). The dialog procedure is called
// from our own loop, never from inside SDL or ImGui, so an exception it throws leaves
// DialogBoxParamA (the window is destroyed on the way) and travels on to the caller.
#pragma once

#include "kernel/kernel.h"
#include "win/handles.h"

#include <string>
#include <vector>

// [SECTION] Resources
enum class controlKind { defPushButton, pushButton, staticText, edit, listBox, icon, autoCheckBox };

struct dialogControl {
    controlKind kind;
    int id;           // -1 for controls without an id
    const char* text; // initial text; for an icon the resource id as MAKEINTRESOURCEA (IDI_HAND ...)
    short x, y;       // dialog units
    short cx, cy;     // dialog units
    DWORD style;      // WS_DISABLED, LBS_SORT, LBS_NOTIFY, ES_READONLY, BS_FLAT ...
};

struct dialogTemplate {
    int id; // the resource id, as in MAKEINTRESOURCEA(id)
    const char* caption;
    const char* font; // "Tahoma" is drawn with the embedded DejaVu Sans Condensed
    int points;       // font size in points
    short cx, cy;     // dialog units
    bool toolWindow;  // small caption bar (extended style tool window)
    const dialogControl* controls;
    int controlCount;
};

// Makes a template known under its id, as the executable's own resources are. The data must
// outlive every dialog run from it.
void registerDialog(const dialogTemplate& resource);

// [SECTION] Messages
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr WORD BN_CLICKED = 0;
constexpr WORD LBN_SELCHANGE = 1;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr LRESULT LB_ERR = -1;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;

constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD BS_FLAT = 0x8000;

constexpr int IDI_HAND = 32513;
constexpr int IDI_EXCLAMATION = 32515;

constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
constexpr WORD LOWORD(std::uintptr_t value) {
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(std::uintptr_t value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
inline const char* MAKEINTRESOURCEA(int id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}

// [SECTION] Calls
using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog modally until EndDialog; returns EndDialog's result. Returns 0 with the last
// error set when the dialog cannot be shown (no such resource, no display, no OpenGL 3.3).
// The keyboard works as in a Windows dialog. The focus starts on the first enabled tab stop in
// template order (after WM_INITDIALOG) and is shown by a dotted mark; Tab and Shift+Tab move it
// over the enabled tab stops; Up, Down (Left, Right), Home, End, Page Up and Page Down move the
// selection of a focused list box and notify as a click does; on a button or check box the
// arrow keys move the focus over every enabled control (the dialog is one group); Space presses
// the focused button or toggles the focused check box; Enter presses the focused push button,
// else the default button when it is enabled; Escape sends WM_COMMAND IDCANCEL. Each keystroke
// is handled to its end (the messages it causes dispatched) before the next. Closing the window
// sends WM_CLOSE and, when the procedure does not handle it, WM_COMMAND IDCANCEL. An idle dialog
// waits for input without drawing.
INT_PTR DialogBoxParamA(HINSTANCE instance, const char* resource, HWND owner, DLGPROC procedure,
                        LPARAM parameter);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* text, int capacity);
// LB_ADDSTRING (lParam: text; returns the index), LB_RESETCONTENT, LB_SETCURSEL, LB_GETCURSEL
// (LB_ERR when none), LB_GETTEXT (wParam: index, lParam: buffer), LB_GETTEXTLEN, LB_GETCOUNT,
// BM_GETCHECK, BM_SETCHECK.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
BOOL EnableWindow(HWND control, BOOL enable); // returns whether it was disabled before
BOOL IsWindowEnabled(HWND control);
BOOL UpdateWindow(HWND window);

// [SECTION] Test hooks
namespace dialogTest {
// Called once per frame of any running dialog, before it is drawn; nullptr removes it.
using frameHook = void (*)(HWND dialog, int frame, void* context);
void setFrameHook(frameHook hook, void* context);

// Synthetic input, delivered the way real input is (after the frame, as the dialog manager does).
void click(HWND dialog, int id);                                  // a button or check box
void select(HWND dialog, int id, int index);                      // a list box entry, with its notification
void pressKey(HWND dialog, int sdlKeycode, int sdlModifiers = 0); // a key going down (KMOD_SHIFT ...)
void movePointer(HWND dialog, int x, int y);                      // window pixels
int focusedControl(HWND dialog); // the focused control's id; 0 when none, -1 for one without an id
int framesDrawn(HWND dialog);    // frames the dialog has drawn since it opened
void closeWindow(HWND dialog);
// The control's rectangle in window pixels (x, y, width, height); false when there is no such control.
bool controlRect(HWND dialog, int id, int rect[4]);
std::vector<std::string> listItems(HWND dialog, int id);
// Every text the dialog draws in a box (static texts, captions, check box labels, list entries)
// beside the room its box gives, in pixels, measured with the dialog's font.
struct textExtent {
    int id; // the control's
    std::string text;
    float boxWidth, boxHeight, textWidth, textHeight;
};
std::vector<textExtent> textExtents(HWND dialog);
std::string windowTitle(HWND dialog);
// Writes the dialog's last drawn frame as a PNG (frames are kept while a hook is set); false when
// it cannot.
bool saveScreenshot(HWND dialog, const char* path);
// The dialog's last drawn frame, RGBA, top row first (frames are kept while a hook is set).
bool lastFrame(HWND dialog, std::vector<unsigned char>& rgba, int& width, int& height);
} // namespace dialogTest
