// Modal dialogs on Windows: USER32's dialog manager, with the templates compiled into the
// executable's resources (zanthopia.rc). What is ours is the shape in which the show states its
// templates, which the resource script follows control for control.
#pragma once

#include "windows/system.h"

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
    const char* font;
    int points;      // font size in points
    short cx, cy;    // dialog units
    bool toolWindow; // small caption bar (extended style tool window)
    const dialogControl* controls;
    int controlCount;
};

// The executable's resources already hold every template, so there is nothing to register; a
// template whose resource is missing is named in the debugger output (DialogBoxParamA then fails).
void registerDialog(const dialogTemplate& resource);
