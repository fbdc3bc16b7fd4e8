// The modal dialog manager in the browser: a dialog is a box of HTML controls on the page, in the
// embedded DejaVu Sans Condensed, laid out from its template in dialog units (a quarter of the font's average
// character width across, an eighth of its height down). The page's input becomes dialog-manager messages;
// the dialog procedure runs from our own loop, which waits for input by yielding to the page (ASYNCIFY). See
// dialog.h.
#include "win/dialog.h"

#include "win/dialogcontrols.h"

#include "embedded/dejavuSansCondensed.h"

#include <emscripten.h>

// clang-format off
// The page side: builds the controls, reports input as events, shows state changes.
EM_JS(void, dialogInstall, (), {
    if (globalThis.ztDialog) return;
    const d = {
        events: [], root: null, controls: new Map(), waker: null,
        wake() { if (d.waker) { const w = d.waker; d.waker = null; w(); } },
        push(kind, id, value) { d.events.push([kind, id, value]); d.wake(); },
        open(caption, font, points, cx, cy) {
            d.close();
            const px = points * 96 / 72;
            const measure = document.createElement("canvas").getContext("2d");
            measure.font = px + "px zt-dialog, " + font + ", sans-serif";
            const sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            d.unitX = measure.measureText(sample).width / sample.length / 4;
            d.unitY = px * 1.2 / 8;
            const box = document.createElement("div");
            box.className = "zt-dialog";
            box.setAttribute("role", "dialog");
            box.setAttribute("aria-label", caption);
            box.style.font = measure.font;
            const title = document.createElement("div");
            title.className = "zt-caption";
            title.textContent = caption;
            box.appendChild(title);
            const face = document.createElement("div");
            face.className = "zt-face";
            face.style.width = Math.round(cx * d.unitX) + "px";
            face.style.height = Math.round(cy * d.unitY) + "px";
            box.appendChild(face);
            // The dialog's keys, as a desktop dialog has them: Escape cancels; Enter presses the
            // focused push button, else the default one; Tab wraps around the enabled tab stops.
            box.addEventListener("keydown", (e) => {
                const focused = document.activeElement;
                if (e.key === "Escape") { e.preventDefault(); d.push(3, 0, 0); }
                else if (e.key === "Enter") {
                    e.preventDefault();
                    if (focused && focused.tagName === "BUTTON" && box.contains(focused) && !focused.disabled)
                        d.push(1, Number(focused.dataset.id), 0);
                    else d.push(4, 0, 0);
                } else if (e.key === "Tab") {
                    const stops = Array.from(box.querySelectorAll("[tabindex=\"0\"]:not([disabled])"));
                    if (!stops.length) return;
                    const at = stops.indexOf(focused);
                    const next = at < 0 ? 0 : (at + (e.shiftKey ? stops.length - 1 : 1)) % stops.length;
                    e.preventDefault();
                    stops[next].focus();
                }
            });
            (document.getElementById("dialogs") || document.body).appendChild(box);
            d.root = box; d.face = face;
            if (globalThis.ztPage && ztPage.onScreen) ztPage.onScreen();
        },
        add(kind, id, text, x, y, cx, cy, style) {
            const at = (el) => {
                el.geometry = [x, y, cx, cy];
                d.place(el);
                el.classList.add("zt-control");
                el.dataset.id = id;
                d.face.appendChild(el);
                return el;
            };
            const tab = (el) => { el.tabIndex = (style & 0x10000) ? 0 : -1; };
            let el;
            if (kind === 0 || kind === 1) {
                el = at(document.createElement("button"));
                el.type = "button";
                el.textContent = text;
                if (kind === 0) el.classList.add("zt-default");
                el.addEventListener("click", () => d.push(1, id, 0));
                tab(el);
            } else if (kind === 2) {
                el = at(document.createElement("div"));
                el.className += " zt-static";
                el.textContent = text;
            } else if (kind === 3) {
                el = at(document.createElement(cy > 14 ? "textarea" : "input"));
                el.readOnly = (style & 0x800) !== 0;
                el.value = text;
                tab(el);
            } else if (kind === 4) {
                el = at(document.createElement("select"));
                el.size = 2;
                el.addEventListener("change", () => d.push(2, id, el.selectedIndex));
                tab(el);
            } else if (kind === 5) {
                el = at(document.createElement("div"));
                el.className += text === 32513 ? " zt-icon-hand" : " zt-icon-exclamation";
                el.textContent = text === 32513 ? "\u00d7" : "!";
                el.setAttribute("aria-hidden", "true");
            } else {
                el = at(document.createElement("label"));
                el.className += " zt-check";
                const box = document.createElement("input");
                box.type = "checkbox";
                box.addEventListener("click", () => d.push(5, id, box.checked ? 1 : 0));
                el.appendChild(box);
                el.appendChild(document.createTextNode(text));
                tab(box);
                el.box = box;
            }
            d.controls.set(id, el);
            return el;
        },
        // Shows a control's state: its text, items, selection, check and whether it is enabled.
        show(index, id, kind, text, items, selected, checked, enabled) {
            const el = d.face.children[index];
            if (!el) return;
            if (kind === 0 || kind === 1 || kind === 2) { if (el.textContent !== text) el.textContent = text; }
            else if (kind === 3) { if (el.value !== text) el.value = text; }
            else if (kind === 4) {
                const list = items === "" ? [] : items.split("\n");
                const current = Array.from(el.options, (o) => o.text);
                if (current.join("\n") !== list.join("\n")) {
                    el.replaceChildren(...list.map((t) => { const o = document.createElement("option"); o.text = t; return o; }));
                }
                if (el.selectedIndex !== selected) el.selectedIndex = selected;
            } else if (kind === 6) {
                el.box.checked = checked !== 0;
            }
            const target = kind === 6 ? el.box : el;
            if ("disabled" in target) target.disabled = !enabled;
            el.classList.toggle("zt-disabled", !enabled);
        },
        place(el) {
            const [x, y, cx, cy] = el.geometry;
            el.style.left = Math.round(x * d.unitX) + "px";
            el.style.top = Math.round(y * d.unitY) + "px";
            el.style.width = Math.round(cx * d.unitX) + "px";
            el.style.height = Math.round(cy * d.unitY) + "px";
        },
        // Dialog units grow across until every text fits its box in the page's font, as the
        // desktop's dialogs do with the font's own widths.
        fit(cx) {
            const overflows = () => Array.from(d.face.querySelectorAll(".zt-static, .zt-check, button"))
                .some((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1);
            for (let step = 0; step < 40 && overflows(); ++step) {
                d.unitX *= 1.025;
                for (const el of d.face.children) d.place(el);
                d.face.style.width = Math.round(cx * d.unitX) + "px";
            }
        },
        // A dialog wider or taller than the page's window (a phone's) is shown scaled down to
        // fit it, with a margin, keeping its layout in dialog units.
        fitViewport() {
            if (!d.root) return;
            d.root.style.transform = "";
            const margin = 8;
            const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
            const w = d.root.offsetWidth, h = d.root.offsetHeight;
            const scale = Math.min(1, (vw - 2 * margin) / w, (vh - 2 * margin) / h);
            if (scale < 1) d.root.style.transform = "scale(" + scale + ")";
        },
        focusFirst() {
            const first = d.root && d.root.querySelector("[tabindex=\"0\"]:not([disabled])");
            if (first) first.focus();
        },
        close() {
            if (d.root) d.root.remove();
            d.root = null; d.face = null; d.controls = new Map(); d.events = [];
        },
    };
    globalThis.ztDialog = d;
});
EM_JS(void, dialogOpen, (const char* caption, const char* font, int points, int cx, int cy), {
    ztDialog.open(UTF8ToString(caption), UTF8ToString(font), points, cx, cy);
});
EM_JS(void, dialogAdd, (int kind, int id, const char* text, int x, int y, int cx, int cy, unsigned style), {
    ztDialog.add(kind, id, kind === 5 ? text : UTF8ToString(text), x, y, cx, cy, style);
});
EM_JS(void, dialogShow, (int index, int id, int kind, const char* text, const char* items, int selected,
                          int checked, int enabled), {
    ztDialog.show(index, id, kind, UTF8ToString(text), UTF8ToString(items), selected, checked, enabled);
});
EM_JS(void, dialogFocusFirst, (), { ztDialog.focusFirst(); });
// The embedded font becomes the page's "zt-dialog" face (once); the dialog waits until it is ready.
EM_JS(void, dialogLoadFont, (const unsigned char* bytes, size_t size), {
    Asyncify.handleSleep((wakeUp) => {
        if (ztDialog.fontLoaded || !globalThis.FontFace) { wakeUp(); return; }
        ztDialog.fontLoaded = true;
        const face = new FontFace("zt-dialog", HEAPU8.slice(bytes, bytes + size));
        face.load().then((loaded) => { document.fonts.add(loaded); wakeUp(); }, () => wakeUp());
    });
});
EM_JS(void, dialogFit, (int cx), { ztDialog.fit(cx); ztDialog.fitViewport(); });
// The id of the control that has the page's focus: 0 when none of the dialog's has it.
EM_JS(int, dialogFocusedId, (), {
    const focused = document.activeElement && document.activeElement.closest(".zt-dialog [data-id]");
    return focused ? Number(focused.dataset.id) : 0;
});
EM_JS(void, dialogClose, (), { ztDialog.close(); });
// The next input event: kind (0 none, 1 click, 2 selection, 3 Escape, 4 Enter, 5 check), id, value.
EM_JS(int, dialogNextEvent, (int* id, int* value), {
    const e = ztDialog.events.shift();
    if (!e) return 0;
    HEAP32[id >> 2] = e[1];
    HEAP32[value >> 2] = e[2];
    return e[0];
});
// Yields to the page until input arrives or the interval ends.
EM_JS(void, dialogWait, (int milliseconds), {
    Asyncify.handleSleep((wakeUp) => {
        if (ztDialog.events.length) { wakeUp(); return; }
        const timer = setTimeout(() => { ztDialog.waker = null; wakeUp(); }, milliseconds);
        ztDialog.waker = () => { clearTimeout(timer); wakeUp(); };
    });
});
// clang-format on

namespace {

dialogTest::frameHook testHook = nullptr;
void* testHookContext = nullptr;

// The page shows what the procedure has set.
void showControls(const dialogState& session) {
    for (std::size_t i = 0; i < session.controls.size(); ++i) {
        const controlState& c = *session.controls[i];
        std::string items;
        for (std::size_t k = 0; k < c.items.size(); ++k) {
            if (k) items += '\n';
            items += c.items[k];
        }
        dialogShow(static_cast<int>(i), c.definition->id, static_cast<int>(c.definition->kind),
                   c.text.c_str(), items.c_str(), c.selected, c.checked ? 1 : 0, c.enabled ? 1 : 0);
    }
}

// Enter presses the default button, when it is enabled.
void pressDefaultButton(dialogState& session) {
    controlState* button = session.defaultButton();
    if (button && button->enabled) postCommand(session, button->definition->id, BN_CLICKED);
}

// Input from the page as the dialog manager's messages.
void takeInput(dialogState& session) {
    int id = 0, value = 0;
    while (int kind = dialogNextEvent(&id, &value)) {
        controlState* c = session.control(id);
        switch (kind) {
        case 1: // a push button
            if (c && c->enabled) postCommand(session, id, BN_CLICKED);
            break;
        case 2: // a list box entry
            if (c && value >= 0 && value < static_cast<int>(c->items.size())) {
                c->selected = value;
                if (c->definition->style & LBS_NOTIFY) postCommand(session, id, LBN_SELCHANGE);
            }
            break;
        case 3: // Escape
            postCommand(session, IDCANCEL, BN_CLICKED);
            break;
        case 4:
            pressDefaultButton(session);
            break;
        case 5: // a check box
            if (c && c->enabled) {
                c->checked = value != 0;
                postCommand(session, id, BN_CLICKED);
            }
            break;
        default:
            break;
        }
    }
}

// The page's dialog box, taken off the page however the dialog ends.
struct dialogBox {
    ~dialogBox() { dialogClose(); }
};

} // namespace

INT_PTR DialogBoxParamA(HINSTANCE, const char* resource, HWND, DLGPROC procedure, LPARAM parameter) {
    dialogState session;
    if (!prepareDialog(session, resource, procedure)) return 0;
    dialogInstall();
    dialogLoadFont(dejavuSansCondensed, dejavuSansCondensed_size);
    const dialogTemplate& t = *session.resource;
    dialogOpen(t.caption ? t.caption : "", t.font ? t.font : "Tahoma", t.points, t.cx, t.cy);
    for (const auto& c : session.controls) {
        const dialogControl& d = *c->definition;
        const char* shown = d.kind == controlKind::icon ? d.text : c->text.c_str();
        dialogAdd(static_cast<int>(d.kind), d.id, shown, d.x, d.y, d.cx, d.cy, d.style);
    }
    dialogBox box;
    const runningDialog running(session); // known by its handle while it runs, until before the box goes

    procedure(handleOf(&session), WM_INITDIALOG, 0, parameter);
    showControls(session);
    dialogFit(t.cx);
    dialogFocusFirst();
    while (!session.ended) {
        if (testHook) testHook(handleOf(&session), session.frame, testHookContext);
        takeInput(session);
        while (!session.pending.empty() && !session.ended) {
            const pendingMessage m = session.pending.front();
            session.pending.pop_front();
            dispatch(session, procedure, m);
        }
        if (session.ended) break;
        showControls(session);
        ++session.frame;
        dialogWait(testHook ? 16 : 250);
    }
    return session.result;
}

BOOL UpdateWindow(HWND window) {
    dialogState* session = dialogOf(window);
    if (session) showControls(*session);
    return session || controlOfHandle(window) ? TRUE : FALSE;
}

namespace dialogTest {
void setFrameHook(frameHook hook, void* context) {
    testHook = hook;
    testHookContext = context;
}

void pressKey(HWND dialog, int key, int) {
    dialogState* session = dialogOf(dialog);
    if (!session) return;
    if (key == 27) postCommand(*session, IDCANCEL, BN_CLICKED);
    if (key == 13) pressDefaultButton(*session);
}

void closeWindow(HWND dialog) {
    if (dialogState* session = dialogOf(dialog)) post(*session, WM_CLOSE, 0);
}

void movePointer(HWND, int, int) {} // the page's own pointer moves over its controls

int focusedControl(HWND dialog) {
    return dialogOf(dialog) ? dialogFocusedId() : 0;
}

bool controlRect(HWND dialog, int id, int rect[4]) {
    controlState* c = controlOf(dialog, id);
    if (!c) return false;
    const dialogControl& d = *c->definition;
    rect[0] = d.x, rect[1] = d.y, rect[2] = d.cx, rect[3] = d.cy; // dialog units: the page scales them
    return true;
}

std::string windowTitle(HWND dialog) {
    dialogState* session = dialogOf(dialog);
    return session && session->resource->caption ? session->resource->caption : "";
}

bool saveScreenshot(HWND, const char*) {
    return false; // the browser's own screenshots show the page
}
} // namespace dialogTest
