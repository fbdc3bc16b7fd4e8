// The dialog manager's keyboard, as a Windows dialog behaves: the focus moves over the enabled
// tab stops in template order, and each key acts on the focused control or on the dialog.
#include "win/dialogsession.h"

#include <algorithm>

namespace {

bool isPushButton(const controlState& c) {
    return c.definition->kind == controlKind::pushButton || c.definition->kind == controlKind::defPushButton;
}

// The next control after (before) the focus that `accepts`, wrapping around: Tab and Shift+Tab
// over the tab stops, arrow keys over the group.
void moveFocus(dialogSession& session, int step, bool (*accepts)(const controlState&)) {
    const int count = static_cast<int>(session.controls.size());
    int at = session.focus;
    if (at < 0) at = step > 0 ? -1 : count;
    for (int tried = 0; tried < count; ++tried) {
        at = ((at + step) % count + count) % count;
        if (accepts(*session.controls[static_cast<std::size_t>(at)])) {
            session.focus = at;
            return;
        }
    }
}

// Entries a list box shows at once; Page Up and Page Down move by one less, as a list box does.
int visibleRows(const dialogSession& session, const controlState& list) {
    const float inner = list.definition->cy * session.unitY - 4.0f; // the frame's padding
    return std::max(1, static_cast<int>(inner / session.lineHeight));
}

// The list keys; false for any other key. With nothing selected, every key starts at the first
// entry (Up and Page Up too), as a list box whose caret is on its first entry does.
bool listKey(dialogSession& session, controlState& list, SDL_Keycode key) {
    const int count = static_cast<int>(list.items.size());
    const int page = std::max(1, visibleRows(session, list) - 1);
    const int from = list.selected;
    int to;
    switch (key) {
    case SDLK_UP:
    case SDLK_LEFT: // a list box of one column takes Left and Right as Up and Down
        to = from < 0 ? 0 : from - 1;
        break;
    case SDLK_DOWN:
    case SDLK_RIGHT:
        to = from < 0 ? 0 : from + 1;
        break;
    case SDLK_PAGEUP:
        to = from < 0 ? 0 : from - page;
        break;
    case SDLK_PAGEDOWN:
        to = from < 0 ? 0 : from + page;
        break;
    case SDLK_HOME:
        to = 0;
        break;
    case SDLK_END:
        to = count - 1;
        break;
    default:
        return false;
    }
    if (count > 0) selectEntry(session, list, std::clamp(to, 0, count - 1));
    return true;
}

// On a button or check box the arrow keys move the focus through the group: Up and Left back,
// Down and Right on. False for any other key.
bool arrowKey(dialogSession& session, SDL_Keycode key) {
    if (key == SDLK_UP || key == SDLK_LEFT)
        moveFocus(session, -1, canHaveFocus);
    else if (key == SDLK_DOWN || key == SDLK_RIGHT)
        moveFocus(session, 1, canHaveFocus);
    else
        return false;
    return true;
}

void press(dialogSession& session, controlState& c) {
    if (c.definition->kind == controlKind::autoCheckBox) c.checked = !c.checked;
    postCommand(session, c.definition->id, BN_CLICKED);
}

} // namespace

bool canHaveFocus(const controlState& c) {
    const controlKind kind = c.definition->kind;
    return c.enabled && kind != controlKind::staticText && kind != controlKind::icon;
}

bool takesFocus(const controlState& c) {
    return canHaveFocus(c) && (c.definition->style & WS_TABSTOP);
}

void focusFirstTabStop(dialogSession& session) {
    session.focus = -1;
    moveFocus(session, 1, takesFocus);
}

void selectEntry(dialogSession& session, controlState& list, int index) {
    if (index == list.selected) return; // no change, no notification
    list.selected = index;
    list.scrollToSelection = true;
    if (list.definition->style & LBS_NOTIFY) postCommand(session, list.definition->id, LBN_SELCHANGE);
}

bool looksDefault(dialogSession& session, const controlState& button) {
    const controlState* focused = session.focused();
    if (focused && isPushButton(*focused) && focused->enabled) return focused == &button;
    return button.definition->kind == controlKind::defPushButton;
}

bool handleDialogKey(dialogSession& session, SDL_Keycode key, Uint16 modifiers) {
    controlState* focused = session.focused();
    if (focused && !canHaveFocus(*focused)) focused = nullptr; // disabled since it got the focus
    switch (key) {
    case SDLK_ESCAPE:
        postCommand(session, IDCANCEL, BN_CLICKED);
        return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        // A focused push button is the default button while it has the focus.
        controlState* target = focused && isPushButton(*focused) ? focused : session.defaultButton();
        if (target && target->enabled) press(session, *target);
        return true;
    }
    case SDLK_TAB:
        moveFocus(session, (modifiers & KMOD_SHIFT) ? -1 : 1, takesFocus);
        return true;
    case SDLK_SPACE:
        if (!focused || focused->definition->kind == controlKind::edit) return false;
        if (isPushButton(*focused) || focused->definition->kind == controlKind::autoCheckBox)
            press(session, *focused);
        return true;
    default:
        if (focused && focused->definition->kind == controlKind::listBox)
            return listKey(session, *focused, key);
        if (focused && focused->definition->kind != controlKind::edit) return arrowKey(session, key);
        return false;
    }
}
