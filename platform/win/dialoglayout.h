// Dialog units from the dialog's font (inside platform/win only).
//
// A template places its controls in dialog units. On Windows an x unit is a quarter of the
// font's average character width and a y unit an eighth of its height; with our font that rule
// leaves some texts wider than their boxes, so the x unit grows until every text that the
// dialog manager draws in a box fits it: static texts (broken between words where the box has
// room for more than one line), button captions and check box labels, with the font's own
// advance widths and the paddings of the dialog's style (applyDialogStyle comes first). The
// layout stays the template's; only the scale follows the font.
#pragma once

#include "win/dialog.h"

#include <string>
#include <vector>

struct ImFont;

struct dialogUnits {
    float x, y; // pixels per dialog unit
};

// What a control's text needs and what its box gives, in pixels.
struct textFit {
    const dialogControl* control;
    float boxWidth, boxHeight;
    float textWidth, textHeight; // as drawn: wrapped at the box width where the box is multi-line
};

dialogUnits dialogUnitsFor(const dialogTemplate& resource, const ImFont& font);
// The fit of every control text of the template at those units.
std::vector<textFit> textFits(const dialogTemplate& resource, const ImFont& font, dialogUnits units);
