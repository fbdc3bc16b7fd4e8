// One frame of a dialog's controls in Dear ImGui. Mouse interactions become pending messages and
// move the focus; the keyboard is the dialog manager's (dialogkeys.cpp).
#include "win/dialogsession.h"
#include "win/dialogstyle.h"

#include <imgui.h>

#include <cstdint>

namespace {

// Draws a dialog as one ImGui window that fills the display, and turns mouse input into control
// state and queued messages. drawControls walks the controls in template order, scales dialog
// units to pixels and passes each control to the function for its kind. Everything is drawn afresh
// from the controlState, so a change made by the dialog procedure shows in the next frame.
// session.focus is an index into the controls; a mouse press can move it, and the focus marks
// follow it. drawControls must run between ImGui's NewFrame and Render.
ImU32 packed(dialogColour c) {
    return IM_COL32(c.r, c.g, c.b, 255);
}

// The focus mark: a dotted rectangle, one pixel on, one off, as Windows draws it.
void drawFocusMark(ImDrawList* draw, ImVec2 min, ImVec2 max, dialogColour colour) {
    const ImU32 c = packed(colour);
    const int x0 = static_cast<int>(min.x), y0 = static_cast<int>(min.y);
    // The maximum lies just outside the rectangle, so the last pixel is one less: from 10 to 20
    // the edges are at 10 and 19, with dots at 10, 12 and so on to 18.
    const int x1 = static_cast<int>(max.x) - 1, y1 = static_cast<int>(max.y) - 1;
    auto dot = [&](int x, int y) {
        draw->AddRectFilled(ImVec2(static_cast<float>(x), static_cast<float>(y)),
                            ImVec2(static_cast<float>(x + 1), static_cast<float>(y + 1)), c);
    };
    for (int x = x0; x <= x1; x += 2) {
        dot(x, y0);
        dot(x, y1);
    }
    for (int y = y0; y <= y1; y += 2) {
        dot(x0, y);
        dot(x1, y);
    }
}

// The icon is 32 pixels square whatever the dialog units are. Any id other than IDI_HAND gets the
// warning triangle.
void drawIcon(ImDrawList* draw, ImVec2 at, int icon) {
    const float size = 32;
    const ImVec2 centre(at.x + size / 2, at.y + size / 2);
    if (icon == IDI_HAND) {
        draw->AddCircleFilled(centre, size / 2 - 1, IM_COL32(200, 30, 30, 255), 32);
        // 32 / 5 gives 6.4, so the cross spans 12.8 pixels inside a circle of radius 15.
        const float d = size / 5;
        draw->AddLine(ImVec2(centre.x - d, centre.y - d), ImVec2(centre.x + d, centre.y + d), IM_COL32_WHITE,
                      3.5f);
        draw->AddLine(ImVec2(centre.x + d, centre.y - d), ImVec2(centre.x - d, centre.y + d), IM_COL32_WHITE,
                      3.5f);
    } else {
        // With the icon at (0, 0) the corners are (16, 2), (1, 29) and (31, 29); the bar and dot
        // of the exclamation mark sit on the centre line between them.
        const ImVec2 top(centre.x, at.y + 2), left(at.x + 1, at.y + size - 3),
            right(at.x + size - 1, at.y + size - 3);
        draw->AddTriangleFilled(top, right, left, IM_COL32(250, 200, 20, 255));
        draw->AddTriangle(top, right, left, IM_COL32(120, 90, 0, 255), 1.0f);
        draw->AddLine(ImVec2(centre.x, at.y + 11), ImVec2(centre.x, at.y + 22), IM_COL32_BLACK, 3.0f);
        draw->AddCircleFilled(ImVec2(centre.x, at.y + 25.5f), 1.8f, IM_COL32_BLACK);
    }
}

// Scales 0 to 255 down to ImGui's 0 to 1, so 51 becomes 0.2; the result is opaque.
ImVec4 imgui(dialogColour c) {
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1);
}

void drawButton(dialogSession& session, controlState& c, ImVec2 size, bool focused) {
    const bool asDefault = looksDefault(session, c);
    // This push needs an enabled button and the next a disabled one, so at most one border colour
    // is pushed.
    if (asDefault && c.enabled) ImGui::PushStyleColor(ImGuiCol_Border, imgui(dialogColours::defaultBorder));
    if (!c.enabled) ImGui::PushStyleColor(ImGuiCol_Border, imgui(dialogColours::disabledBorder));
    if (asDefault && c.enabled) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
    if (ImGui::Button(c.text.c_str(), size)) postCommand(session, c.definition->id, BN_CLICKED);
    if (asDefault && c.enabled) ImGui::PopStyleVar();
    // True exactly when one of the two colours was pushed, which keeps ImGui's style stack
    // balanced.
    if (asDefault || !c.enabled) ImGui::PopStyleColor();
    if (focused) {
        // The item rectangle is that of the button just submitted, so no other item may come
        // between. The inset of 3 keeps the mark inside the 2 pixel default border.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        drawFocusMark(ImGui::GetWindowDrawList(), ImVec2(min.x + 3, min.y + 3), ImVec2(max.x - 3, max.y - 3),
                      dialogColours::text);
    }
}

void drawList(dialogSession& session, controlState& c, int index, ImVec2 size, bool focused) {
    if (focused) ImGui::PushStyleColor(ImGuiCol_Border, imgui(dialogColours::defaultBorder));
    const bool open = ImGui::BeginListBox("##list", size);
    // Popped before the early return, so both paths leave the stack balanced. EndListBox may be
    // called only when BeginListBox returned true.
    if (focused) ImGui::PopStyleColor();
    if (!open) return;
    // A focused list without a selection shows the mark on its first entry.
    const int caret = c.selected >= 0 ? c.selected : 0;
    for (int i = 0; i < static_cast<int>(c.items.size()); ++i) {
        // Entries may have equal texts, and ImGui derives ids from labels; the index keeps them
        // apart.
        ImGui::PushID(i);
        const bool isSelected = i == c.selected;
        // The highlight is the selection's alone: the entry under the pointer keeps its colours.
        const dialogColour background = !isSelected ? dialogColours::field
                                        : c.enabled ? dialogColours::selection
                                                    : dialogColours::buttonFace;
        const dialogColour foreground = !c.enabled   ? dialogColours::grayText
                                        : isSelected ? dialogColours::selectionText
                                                     : dialogColours::text;
        ImGui::PushStyleColor(ImGuiCol_Text, imgui(foreground));
        ImGui::PushStyleColor(ImGuiCol_Header, imgui(background));
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, imgui(background));
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, imgui(background));
        // Selectable paints its background only when hovered or selected, so a disabled list
        // passes true to have every entry painted in the colour chosen above.
        if (ImGui::Selectable(c.items[i].c_str(), isSelected || !c.enabled)) selectEntry(session, c, i);
        ImGui::PopStyleColor(4);
        // Activation comes with the mouse press, before the click completes on release. It is
        // tested per entry because after EndListBox the last item is no longer an entry.
        if (ImGui::IsItemActivated() && canHaveFocus(c)) session.focus = index;
        if (focused && i == caret)
            drawFocusMark(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                          foreground);
        if (c.scrollToSelection && isSelected) {
            // Scroll as little as brings the entry into view.
            const float top = ImGui::GetItemRectMin().y, bottom = ImGui::GetItemRectMax().y;
            const ImVec2 view = ImGui::GetWindowPos();
            const float viewBottom = view.y + ImGui::GetWindowHeight();
            // The current window is the list's own scrolling child, so its position and height
            // bound the visible part. With a view from 100 to 180, an entry from 170 to 186 is
            // aligned to the bottom, and one already in view causes no scrolling.
            if (top < view.y)
                ImGui::SetScrollHereY(0.0f);
            else if (bottom > viewBottom)
                ImGui::SetScrollHereY(1.0f);
        }
        ImGui::PopID();
    }
    // The request is served once; left set, it would pull the list back to the selection each
    // frame and defeat scrolling with the mouse.
    c.scrollToSelection = false;
    // With no entry to carry the mark, it goes one line high at the top, where the first entry
    // would be.
    if (focused && c.items.empty()) {
        const ImVec2 min = ImGui::GetWindowPos();
        drawFocusMark(ImGui::GetWindowDrawList(), ImVec2(min.x + 1, min.y + 1),
                      ImVec2(min.x + ImGui::GetWindowWidth() - 1, min.y + session.lineHeight + 1),
                      dialogColours::text);
    }
    ImGui::EndListBox();
}

void drawCheckBox(dialogSession& session, controlState& c, bool focused) {
    bool value = c.checked;
    if (ImGui::Checkbox(c.text.c_str(), &value)) {
        // Stored before the message is queued, so the procedure finds the new state when it
        // handles the click.
        c.checked = value;
        postCommand(session, c.definition->id, BN_CLICKED);
    }
    if (focused) {
        // Around the label, right of the box.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        // The label starts after the square box, whose side is the frame height, and the inner
        // spacing. With 20 and 4 the label is 24 pixels in and the mark starts at 22.
        const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
        drawFocusMark(ImGui::GetWindowDrawList(), ImVec2(min.x + box - 2, min.y + 1),
                      ImVec2(max.x + 2, max.y - 1), dialogColours::text);
    }
}

void drawEdit(controlState& c, ImVec2 size, bool focused) {
    // Read-only fields show the text; the buffer is a copy so ImGui never writes ours.
    std::vector<char> buffer(c.text.begin(), c.text.end());
    // ImGui expects terminated text; this also gives an empty field a buffer of one byte.
    buffer.push_back('\0');
    const dialogControl& d = *c.definition;
    const ImGuiInputTextFlags flags = (d.style & ES_READONLY) ? ImGuiInputTextFlags_ReadOnly : 0;
    if (focused) ImGui::PushStyleColor(ImGuiCol_Border, imgui(dialogColours::defaultBorder));
    // The template height in dialog units decides: above 14 the field has several lines, up to 14
    // a single one.
    if (d.cy > 14) {
        ImGui::InputTextMultiline("##edit", buffer.data(), buffer.size(), size, flags);
    } else {
        ImGui::SetNextItemWidth(size.x);
        ImGui::InputText("##edit", buffer.data(), buffer.size(), flags);
    }
    if (focused) ImGui::PopStyleColor();
    if (!(d.style & ES_READONLY)) c.text = buffer.data();
}

void drawStatic(controlState& c, ImVec2 at, ImVec2 size) {
    // The clip rectangle is in screen coordinates but the wrap position is relative to the window,
    // hence screen for one and at for the other.
    const ImVec2 screen = ImGui::GetCursorScreenPos();
    ImGui::PushClipRect(screen, ImVec2(screen.x + size.x, screen.y + size.y), true);
    ImGui::PushTextWrapPos(at.x + size.x); // static texts break between words, inside their box
    ImGui::TextUnformatted(c.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopClipRect();
}

} // namespace

void drawControls(dialogSession& session) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    for (int index = 0; index < static_cast<int>(session.controls.size()); ++index) {
        controlState& c = *session.controls[static_cast<std::size_t>(index)];
        const dialogControl& d = *c.definition;
        const ImVec2 at(d.x * session.unitX, d.y * session.unitY);
        const ImVec2 size(d.cx * session.unitX, d.cy * session.unitY);
        // A control disabled after it got the focus may still be named by session.focus;
        // canHaveFocus decides whether the mark is drawn.
        const bool focused = index == session.focus && canHaveFocus(c);
        // Makes ids unique by the control's address, since two controls may share a caption and
        // all edits and lists use the same hidden label.
        ImGui::PushID(&c);
        ImGui::SetCursorPos(at);
        // This test and the matching one after the switch must agree, or ImGui's disabled and
        // colour stacks go out of balance. A direct call to the procedure while drawing could
        // change the enabled state in between; a queued message cannot.
        if (!c.enabled) {
            ImGui::BeginDisabled();
            ImGui::PushStyleColor(ImGuiCol_Text, imgui(dialogColours::grayText));
            ImGui::PushStyleColor(ImGuiCol_CheckMark, imgui(dialogColours::grayText));
        }
        switch (d.kind) {
        case controlKind::defPushButton:
        case controlKind::pushButton:
            drawButton(session, c, size, focused);
            break;
        case controlKind::staticText:
            drawStatic(c, at, size);
            break;
        case controlKind::edit:
            drawEdit(c, size, focused);
            break;
        case controlKind::listBox:
            drawList(session, c, index, size, focused);
            break;
        case controlKind::icon:
            // The text pointer is only a number here, the icon's resource id, and is cast back
            // without being read.
            drawIcon(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(),
                     static_cast<int>(reinterpret_cast<std::uintptr_t>(d.text)));
            break;
        case controlKind::autoCheckBox:
            drawCheckBox(session, c, focused);
            break;
        }
        // List boxes are left out because drawList sets the focus from their entries.
        if (d.kind != controlKind::listBox && ImGui::IsItemActivated() && canHaveFocus(c))
            session.focus = index;
        if (!c.enabled) {
            ImGui::PopStyleColor(2);
            ImGui::EndDisabled();
        }
        ImGui::PopID();
    }
    // ImGui requires End after Begin whatever Begin returned.
    ImGui::End();
}
