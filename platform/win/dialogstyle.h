// The dialogs' look: a classic light Windows dialog (grey face, white fields, square corners).
//
// [SECTION] Colours     every colour the dialogs draw with, sRGB
// [SECTION] Text pairs  each text colour with the background it stands on, per control state
// [SECTION] ImGui       the Dear ImGui style made from these colours
//
// Every text pair reaches a contrast of at least 4.5:1 (the WCAG level for body text), in every
// state: normal, hovered, pressed, selected, focused and disabled. List boxes highlight the
// selection only, never the entry under the pointer, as a Windows list box does.
#pragma once

struct dialogColour {
    unsigned char r, g, b;
};

// [SECTION] Colours
namespace dialogColours {
constexpr dialogColour face{240, 240, 240};          // the dialog's background
constexpr dialogColour text{0, 0, 0};                // static texts, captions, entries
constexpr dialogColour grayText{96, 96, 96};         // the text of a disabled control
constexpr dialogColour field{255, 255, 255};         // list boxes, edit fields, check boxes
constexpr dialogColour buttonFace{225, 225, 225};    // push buttons
constexpr dialogColour buttonHovered{229, 241, 251}; // a push button under the pointer
constexpr dialogColour buttonPressed{204, 228, 247}; // a push button held down
constexpr dialogColour selection{0, 102, 204};       // the selected entry of a list box
constexpr dialogColour selectionText{255, 255, 255}; // its text
constexpr dialogColour textSelection{153, 201, 239}; // selected characters in an edit field
constexpr dialogColour border{122, 122, 122};        // frames of fields and buttons
constexpr dialogColour disabledBorder{191, 191, 191};
constexpr dialogColour defaultBorder{0, 102, 204}; // the default push button's frame, the focused field's
constexpr dialogColour scrollbarGrab{166, 166, 166};
} // namespace dialogColours

// [SECTION] Text pairs
struct dialogTextPair {
    const char* where; // control and state
    dialogColour text, background;
};
extern const dialogTextPair dialogTextPairs[];
extern const int dialogTextPairCount;

// [SECTION] ImGui
// Sets the current ImGui context's style to the dialogs' look.
void applyDialogStyle();
