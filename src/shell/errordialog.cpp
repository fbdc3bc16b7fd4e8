/*
 * Presents the recorded failure to the user, in a modal dialog or as plain text on stderr. The
 * dialog is described by a static table of controls, registered under its id and then run, and its
 * procedure copies file, line and message from errorRecord into the edit fields. Both routes read
 * the same global record, so the failure has to be stored before either starts. showDialog shows
 * whatever the record already holds, while the route without a dialog fills the record itself
 * first.
 */
#include "shell/errordialog.h"

#include "shell/debuglog.h"
#include "shell/entry.h"
#include "shell/exception.h"
#include "win/dialog.h"

#include <cstdio>

namespace {
const char* const lamerText = "youre  a lamer :-)";
const char* const machineText =
    "it seems that your computer is a very crappy, cheap and disgusting machine, and thereof we will no longer "
    "play with you , so if you want to play with us again, please buy some new hw, i doubt you could even run "
    "secondreality with this card >P";
const char* const signatureText = "-yours truly, quillworks business machines inc.";
const char* const caption = "delete []your->hardware;";

// Controls that the procedure does not address carry the id -1; the three edits have ids because
// their empty texts are filled in at WM_INITDIALOG. The wide rows end at x = 320 (7 + 313, 26 +
// 294, 27 + 293), which leaves a margin of 7 in the width of 327.
const dialogControl errorControls[] = {
    {controlKind::defPushButton, IDOK, "OK", 270, 126, 50, 14, BS_FLAT | WS_TABSTOP},
    {controlKind::icon, -1, MAKEINTRESOURCEA(IDI_HAND), 70, 6, 20, 20, 0},
    {controlKind::staticText, -1, lamerText, 93, 12, 65, 9, 0},
    {controlKind::staticText, -1, machineText, 7, 24, 313, 25, 0},
    {controlKind::staticText, -1, signatureText, 89, 47, 164, 9, 0},
    {controlKind::staticText, -1, "File:", 7, 58, 14, 10, 0},
    {controlKind::edit, errorFileField, "", 26, 58, 294, 12, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP},
    {controlKind::staticText, -1, "Line:", 7, 70, 17, 10, 0},
    {controlKind::edit, errorLineField, "", 27, 70, 293, 13, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP},
    {controlKind::staticText, -1, "Message:", 7, 81, 44, 8, 0},
    {controlKind::edit, errorMessageField, "", 7, 90, 313, 30, ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP},
};

const dialogTemplate errorDialog = {
    errorDialogId, caption, "Tahoma", 10, 327, 149, true, errorControls,
    static_cast<int>(sizeof errorControls / sizeof errorControls[0]),
};

// Without any display the user still gets the failure: the same texts on stderr.
void printErrorRecord() {
    std::fprintf(stderr, "%s\n%s\n%s\n%s\nFile: %s\nLine: %d\nMessage: %s\n", caption, lamerText, machineText,
                 signatureText, errorRecord.file, errorRecord.line, errorRecord.message);
}
} // namespace

void registerErrorDialog() { registerDialog(errorDialog); }

void reportFailureWithoutDialog(const char* message, const char* file, int line) {
    // The temporary is built for its constructor's side effect and nothing is thrown. It has to
    // come before printErrorRecord, which reads what it wrote.
    vok_d3d::exception(message, file, line); // records the failure
    debugLog("d3d exception catched");
    printErrorRecord();
}

INT_PTR errorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes
        // are enough.
        char line[16];
        std::snprintf(line, sizeof line, "%d", errorRecord.line);
        SetDlgItemTextA(dialog, errorFileField, errorRecord.file);
        SetDlgItemTextA(dialog, errorLineField, line);
        SetDlgItemTextA(dialog, errorMessageField, errorRecord.message);
        return TRUE;
    }
    case WM_COMMAND:
        // A button click arrives with notification code 0 in the high word. Escape is delivered as
        // IDCANCEL even though the table has no such button.
        if (HIWORD(wParam) == 0 && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            // The result becomes the return value of DialogBoxParamA; being nonzero, it keeps
            // showDialog from printing the record as well.
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
    case WM_CLOSE:
    case WM_QUIT:
        EndDialog(dialog, 1);
        return TRUE;
    default:
        return FALSE;
    }
}

void showDialog() {
    // Registration comes first because the dialog is requested by its id alone.
    registerErrorDialog();
    if (DialogBoxParamA(instanceHandle, MAKEINTRESOURCEA(errorDialogId), nullptr, errorDialogProc, 0) == 0) {
        debugLogLastError("From showDialog");
        printErrorRecord();
    }
}
