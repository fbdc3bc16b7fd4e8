// The state of one running modal dialog on the desktop, shared by the dialog manager's parts
// (inside platform/win only): the manager (dialog.cpp), its keyboard (dialogkeys.cpp) and its
// drawing (dialogdraw.cpp). What does not depend on how the dialog is shown is in
// dialogcontrols.h.
#pragma once

#include "win/dialogcontrols.h"

#include <SDL.h>

#include <vector>

struct ImGuiContext;
struct ImFont;

// The desktop's part of a running dialog: its window, GL context and ImGui context, the focus,
// and what drawing needs.
struct dialogSession : dialogState {
    int focus = -1; // index into controls; -1: none
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ImGuiContext* imgui = nullptr;
    const ImFont* font = nullptr;         // the dialog font, in the ImGui context
    float unitX = 1.5f, unitY = 1.625f;   // pixels per dialog unit
    float lineHeight = 13;                // pixels of one line of the dialog font
    int framesToDraw = 2;                 // frames still to draw before waiting for input
    std::vector<unsigned char> lastFrame; // RGBA, top row first
    int width = 0, height = 0;

    controlState* focused() { return focus >= 0 ? controls[static_cast<std::size_t>(focus)].get() : nullptr; }
};

// [SECTION] Keyboard (dialogkeys.cpp)
// Whether the control can have the focus (from a click or the arrow keys): an enabled control
// that takes input. Tab stops only among those: takesFocus.
bool canHaveFocus(const controlState& c);
// Whether Tab brings the focus to the control: an enabled tab stop.
bool takesFocus(const controlState& c);
// Puts the focus on the first control that takes it, in template order (none when there is none).
void focusFirstTabStop(dialogSession& session);
// The dialog manager's keys: Tab, Shift+Tab, Space, Enter, Escape, and the list keys of a focused
// list box. Returns false for a key the focused control handles itself (ImGui gets it then).
bool handleDialogKey(dialogSession& session, SDL_Keycode key, Uint16 modifiers);
// Selects entry `index` of the list box as a click does: notifies when the selection changes.
void selectEntry(dialogSession& session, controlState& list, int index);
// Whether the push button shows the default button's frame: the focused push button does, the
// default push button does while the focus is on something else.
bool looksDefault(dialogSession& session, const controlState& button);

// [SECTION] Drawing (dialogdraw.cpp)
void drawControls(dialogSession& session);
