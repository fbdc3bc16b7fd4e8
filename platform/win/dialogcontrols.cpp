// The calls a dialog procedure makes on its controls, served from the dialog's state the same way
// on the desktop and in the browser; each shows the state in its own way. See dialogcontrols.h.
#include "win/dialogcontrols.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <strings.h>

namespace {

// Holds the templates by resource id and the running dialogs and controls by handle. prepareDialog
// builds control states from a registered template, then a runningDialog object enters them in the
// handle tables; from then on the calls find a state through dialogOf, controlOf or
// controlOfHandle and read or change it directly. That order matters, because runningDialog enters
// only the controls present when it is made. Setters merely change state, while the test inputs
// click and select also queue a WM_COMMAND. The template table is a static inside a function, so a
// template can be registered during static initialisation.
std::map<int, const dialogTemplate*>& resources() {
    static std::map<int, const dialogTemplate*> table;
    return table;
}

// Handles given out: dialogs and their controls. Anything else is not ours.
std::map<HWND, dialogState*> liveDialogs;
// A control's handle is the address of its controlState. The unique_ptr in dialogState keeps that
// address fixed even when the vector of controls grows.
std::map<HWND, controlState*> liveControls;

// Windows-style list ordering for sorted list boxes: case-insensitive text order.
bool sortsBefore(const std::string& a, const std::string& b) {
    // "apple" and "Apple" compare equal here, so neither sorts before the other.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

} // namespace

// Appends to dialog.controls without clearing it, so the dialogState must be fresh. A failure
// leaves it untouched.
bool prepareDialog(dialogState& dialog, const char* resource, DLGPROC procedure) {
    const int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(resource));
    const auto found = resources().find(id);
    if (found == resources().end() || !procedure) {
        SetLastError(ENOENT);
        return false;
    }
    dialog.resource = found->second;
    for (int i = 0; i < dialog.resource->controlCount; ++i) {
        const dialogControl& d = dialog.resource->controls[i];
        auto c = std::make_unique<controlState>();
        c->definition = &d;
        // An icon's text is a resource number cast to a pointer, so copying it as a string would
        // read from address 32513, for example.
        if (d.kind != controlKind::icon && d.text) c->text = d.text;
        c->enabled = !(d.style & WS_DISABLED);
        dialog.controls.push_back(std::move(c));
    }
    return true;
}

// Keeps only a reference: the dialogState must outlive this object and keep the same controls,
// because the destructor walks them again to remove their handles.
runningDialog::runningDialog(dialogState& dialog) : dialog(dialog) {
    liveDialogs[handleOf(&dialog)] = &dialog;
    for (auto& c : dialog.controls)
        liveControls[reinterpret_cast<HWND>(c.get())] = c.get();
}

runningDialog::~runningDialog() {
    liveDialogs.erase(handleOf(&dialog));
    for (auto& c : dialog.controls)
        liveControls.erase(reinterpret_cast<HWND>(c.get()));
}

HWND handleOf(dialogState* dialog) {
    return reinterpret_cast<HWND>(dialog);
}

// Looks the handle up instead of casting it back, so a stale or foreign handle yields nullptr and
// is never dereferenced.
dialogState* dialogOf(HWND dialog) {
    auto found = liveDialogs.find(dialog);
    return found == liveDialogs.end() ? nullptr : found->second;
}

controlState* controlOf(HWND dialog, int id) {
    dialogState* state = dialogOf(dialog);
    return state ? state->control(id) : nullptr;
}

controlState* controlOfHandle(HWND control) {
    auto found = liveControls.find(control);
    return found == liveControls.end() ? nullptr : found->second;
}

// A nonzero result means the procedure handled the message. The ended flag is tested after the
// call, so a procedure that calls EndDialog on WM_CLOSE but returns 0 gets no IDCANCEL as well.
// The IDCANCEL is a direct call, ahead of anything still pending.
INT_PTR dispatch(dialogState& dialog, DLGPROC procedure, const pendingMessage& m) {
    const INT_PTR handled = procedure(handleOf(&dialog), m.message, m.wParam, m.lParam);
    // The dialog manager's defaults for a procedure that does not handle the message.
    if (!handled && m.message == WM_CLOSE && !dialog.ended)
        return procedure(handleOf(&dialog), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return handled;
}

// Stores the address, not a copy. A later template with the same id replaces the earlier one.
void registerDialog(const dialogTemplate& resource) {
    resources()[resource.id] = &resource;
}

// Only marks the dialog as ended; the calling procedure runs on to its own return. A second call
// overwrites the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    dialogState* state = dialogOf(dialog);
    if (!state) return FALSE;
    state->ended = true;
    state->result = result;
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, const char* text) {
    controlState* c = controlOf(dialog, id);
    if (!c) return FALSE;
    c->text = text ? text : "";
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, char* text, int capacity) {
    controlState* c = controlOf(dialog, id);
    if (!c || !text || capacity <= 0) return 0;
    // The capacity includes the terminator: "Cancel" with capacity 5 copies "Canc" and a NUL, and
    // returns 4.
    const std::size_t length = std::min<std::size_t>(c->text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(text, c->text.data(), length);
    text[length] = '\0';
    return static_cast<UINT>(length);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    controlState* c = controlOf(dialog, id);
    if (!c) return 0;
    const bool isList = c->definition->kind == controlKind::listBox;
    switch (message) {
    case LB_ADDSTRING: {
        if (!isList) return LB_ERR;
        std::string entry = lParam ? reinterpret_cast<const char*>(lParam) : "";
        auto at = c->items.end();
        // The search relies on the entries already being in order. Adding "Beta" to alpha, beta,
        // gamma gives index 2, after its equal.
        if (c->definition->style & LBS_SORT)
            at = std::upper_bound(c->items.begin(), c->items.end(), entry, sortsBefore);
        // Taken before the insertion, which invalidates the iterator.
        const LRESULT index = at - c->items.begin();
        c->items.insert(at, std::move(entry));
        // Keeps the same entry selected: with 1 selected, an insertion at 0 or 1 makes it 2. No
        // selection (-1) is below every index and stays.
        if (c->selected >= index) ++c->selected;
        return index;
    }
    case LB_RESETCONTENT:
        c->items.clear();
        c->selected = -1;
        return 0;
    case LB_SETCURSEL:
        if (!isList) return LB_ERR;
        // A wParam of -1 becomes a huge unsigned value and lands here, which clears the selection
        // and returns LB_ERR.
        if (static_cast<std::size_t>(wParam) >= c->items.size()) {
            c->selected = -1;
            return LB_ERR;
        }
        c->selected = static_cast<int>(wParam);
        return c->selected;
    case LB_GETCURSEL:
        return isList && c->selected >= 0 ? c->selected : LB_ERR;
    case LB_GETTEXT: {
        if (!isList || wParam >= c->items.size() || !lParam) return LB_ERR;
        const std::string& entry = c->items[wParam];
        // Copies the terminator too, so the buffer needs LB_GETTEXTLEN plus one bytes; the
        // returned length leaves it out.
        std::memcpy(reinterpret_cast<char*>(lParam), entry.c_str(), entry.size() + 1);
        return static_cast<LRESULT>(entry.size());
    }
    case LB_GETTEXTLEN:
        return isList && wParam < c->items.size() ? static_cast<LRESULT>(c->items[wParam].size()) : LB_ERR;
    case LB_GETCOUNT:
        return isList ? static_cast<LRESULT>(c->items.size()) : LB_ERR;
    case BM_GETCHECK:
        return c->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        c->checked = wParam == BST_CHECKED;
        return 0;
    default:
        return 0;
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    return reinterpret_cast<HWND>(controlOf(dialog, id));
}

BOOL EnableWindow(HWND control, BOOL enable) {
    controlState* c = controlOfHandle(control);
    if (!c) return FALSE;
    // Read before the change. FALSE also comes back for an unknown handle, so it does not prove
    // the control was enabled.
    const BOOL wasDisabled = !c->enabled;
    c->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND control) {
    const controlState* c = controlOfHandle(control);
    return c && c->enabled;
}

namespace dialogTest {
void click(HWND dialog, int id) {
    dialogState* state = dialogOf(dialog);
    controlState* c = controlOf(dialog, id);
    if (!state || !c || !c->enabled) return; // a disabled control takes no clicks
    // Toggled before the message is queued, so the procedure reads the new state with BM_GETCHECK.
    if (c->definition->kind == controlKind::autoCheckBox) c->checked = !c->checked;
    postCommand(*state, id, BN_CLICKED);
}

void select(HWND dialog, int id, int index) {
    dialogState* state = dialogOf(dialog);
    controlState* c = controlOf(dialog, id);
    // Controls other than list boxes have no items, so this range test turns them away as well.
    if (!state || !c || index < 0 || index >= static_cast<int>(c->items.size())) return;
    c->selected = index;
    if (c->definition->style & LBS_NOTIFY) postCommand(*state, id, LBN_SELCHANGE);
}

int framesDrawn(HWND dialog) {
    dialogState* state = dialogOf(dialog);
    return state ? state->frame : 0;
}

std::vector<std::string> listItems(HWND dialog, int id) {
    controlState* c = controlOf(dialog, id);
    return c ? c->items : std::vector<std::string>{};
}
} // namespace dialogTest
