/*
 * Turns the shared dialog palette into a Dear ImGui style, and lists the text and background
 * colours that belong together in each control state. The style goes into whichever ImGui context
 * is current, so one must exist before applyDialogStyle runs. The table does not feed the style:
 * when a colour slot below gets another palette entry, the matching rows have to be changed by
 * hand.
 */
#include "win/dialogstyle.h"

#include <imgui.h>

using namespace dialogColours;

// What dialogdraw.cpp draws: every text over the background it stands on in that state.
const dialogTextPair dialogTextPairs[] = {
    {"static text", text, face},
    {"static text, disabled", grayText, face},
    {"push button", text, buttonFace},
    {"push button, focused", text, buttonFace},
    {"push button, hovered", text, buttonHovered},
    {"push button, pressed", text, buttonPressed},
    {"push button, disabled", grayText, buttonFace},
    {"list entry", text, field},
    {"list entry, hovered", text, field},
    {"list entry, selected", selectionText, selection},
    {"list entry, selected and hovered", selectionText, selection},
    {"list entry, focused", text, field},
    {"list entry, selected and focused", selectionText, selection},
    {"list entry, disabled", grayText, field},
    {"list entry, selected and disabled", grayText, buttonFace},
    {"check box label", text, face},
    {"check box label, hovered", text, face},
    {"check box label, focused", text, face},
    {"check box label, disabled", grayText, face},
    {"check box mark", text, field},
    {"check box mark, disabled", grayText, field},
    {"edit field", text, field},
    {"edit field, focused", text, field},
    {"edit field, selected characters", text, textSelection},
    {"edit field, disabled", grayText, field},
};
// Computed here because the header declares the array without a length; a new row is counted
// without a second edit.
const int dialogTextPairCount = static_cast<int>(sizeof dialogTextPairs / sizeof dialogTextPairs[0]);

namespace {
// ImGui wants channels from 0 to 1: a face byte of 240 becomes about 0.94. Alpha is 1, so these
// colours are opaque.
ImVec4 imgui(dialogColour c) {
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1);
}
} // namespace

void applyDialogStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    // Fills every colour slot, so it has to come before the assignments below; slots not set there
    // keep the light theme's colour.
    ImGui::StyleColorsLight(&style);
    style.WindowRounding = 0;
    style.FrameRounding = 0;
    style.ScrollbarRounding = 0;
    style.GrabRounding = 0;
    style.FrameBorderSize = 1;
    style.WindowBorderSize = 0;
    style.WindowPadding = ImVec2(0, 0);
    // Text measuring in dialoglayout.cpp reads this: a button caption needs 2 * 3 = 6 pixels
    // beyond its text, so a larger padding can widen the dialog.
    style.FramePadding = ImVec2(3, 2);
    style.ItemSpacing = ImVec2(0, 0);
    style.ScrollbarSize = 14;
    style.DisabledAlpha = 1; // disabled controls use their own colours, not a faded copy
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_WindowBg] = imgui(face);
    colours[ImGuiCol_ChildBg] = imgui(field);
    colours[ImGuiCol_Text] = imgui(text);
    colours[ImGuiCol_TextDisabled] = imgui(grayText);
    colours[ImGuiCol_FrameBg] = imgui(field);
    colours[ImGuiCol_FrameBgHovered] = imgui(field);
    colours[ImGuiCol_FrameBgActive] = imgui(field);
    colours[ImGuiCol_Border] = imgui(border);
    colours[ImGuiCol_Button] = imgui(buttonFace);
    colours[ImGuiCol_ButtonHovered] = imgui(buttonHovered);
    colours[ImGuiCol_ButtonActive] = imgui(buttonPressed);
    // The same blue in all three states keeps a selected entry unchanged while it is hovered or
    // held down.
    colours[ImGuiCol_Header] = imgui(selection);
    colours[ImGuiCol_HeaderHovered] = imgui(selection);
    colours[ImGuiCol_HeaderActive] = imgui(selection);
    colours[ImGuiCol_CheckMark] = imgui(text);
    colours[ImGuiCol_TextSelectedBg] = imgui(textSelection);
    colours[ImGuiCol_ScrollbarBg] = imgui(field);
    colours[ImGuiCol_ScrollbarGrab] = imgui(scrollbarGrab);
    colours[ImGuiCol_ScrollbarGrabHovered] = imgui(scrollbarGrab);
    colours[ImGuiCol_ScrollbarGrabActive] = imgui(border);
    colours[ImGuiCol_NavHighlight] = imgui(defaultBorder);
}
