// What the dialog manager knows of a running dialog whatever shows it: its template, the state of
// its controls, the messages waiting for its procedure and how it ended. Shared (inside
// platform/win only) by the desktop dialogs (dialog.cpp, on SDL2 + Dear ImGui) and the browser's
// (web/dialog.cpp, HTML controls), which differ only in how they show the controls and take input.
// dialogcontrols.cpp serves the calls a dialog procedure makes on its controls from this state.
#pragma once

#include "win/dialog.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct controlState {
    const dialogControl* definition;
    std::string text;
    std::vector<std::string> items; // list boxes
    int selected = -1;              // list boxes
    bool scrollToSelection = false; // list boxes: the keyboard moved the selection (desktop drawing)
    bool enabled = true;
    bool checked = false; // check boxes
};

struct pendingMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct dialogState {
    const dialogTemplate* resource = nullptr;
    std::vector<std::unique_ptr<controlState>> controls; // template order
    std::deque<pendingMessage> pending;
    bool ended = false;
    INT_PTR result = 0;
    int frame = 0; // frames shown so far

    controlState* control(int id) {
        for (auto& c : controls)
            if (c->definition->id == id && id != -1) return c.get();
        return nullptr;
    }
    // The DEFPUSHBUTTON, or nullptr.
    controlState* defaultButton() {
        for (auto& c : controls)
            if (c->definition->kind == controlKind::defPushButton) return c.get();
        return nullptr;
    }
};

inline void post(dialogState& dialog, UINT message, WPARAM wParam, LPARAM lParam = 0) {
    dialog.pending.push_back({message, wParam, lParam});
}

inline void postCommand(dialogState& dialog, int id, WORD notification) {
    post(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), notification));
}

// Finds the template registered under the resource id (MAKEINTRESOURCEA) and makes the states of
// its controls, in template order, with their initial texts and enabled states. False, with the
// last error set, when there is no such template or no procedure.
bool prepareDialog(dialogState& dialog, const char* resource, DLGPROC procedure);

// A running dialog and its controls are known by their handles while this object lives, so that
// the calls find them; outside that time the handles are not ours.
class runningDialog {
  public:
    explicit runningDialog(dialogState& dialog);
    ~runningDialog();
    runningDialog(const runningDialog&) = delete;
    runningDialog& operator=(const runningDialog&) = delete;

  private:
    dialogState& dialog;
};

HWND handleOf(dialogState* dialog);
dialogState* dialogOf(HWND dialog);           // nullptr when it is no running dialog
controlState* controlOf(HWND dialog, int id); // nullptr when the dialog has no such control
controlState* controlOfHandle(HWND control);  // nullptr when it is no running dialog's control

// Hands the message to the procedure, with the dialog manager's default for what it does not
// handle: WM_CLOSE becomes WM_COMMAND IDCANCEL (unless the dialog has ended).
INT_PTR dispatch(dialogState& dialog, DLGPROC procedure, const pendingMessage& m);
