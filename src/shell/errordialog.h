// Dialog 101: shows the last failure of errorRecord.
#pragma once

#include "kernel/kernel.h"
#include "win/handles.h"

constexpr int errorDialogId = 101;
constexpr int errorMessageField = 1001;
constexpr int errorFileField = 1002;
constexpr int errorLineField = 1003;

// The dialog's procedure: fills the three fields from errorRecord; OK, Cancel, closing end it.
INT_PTR errorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Makes dialog 101 known to the dialog manager (done by showDialog; tests may call it).
void registerErrorDialog();
// A failure that cannot unwind to the entry point (the display went away under the platform):
// recorded like any failure and printed as when the error dialog cannot be shown. The caller
// ends the process with exit code 1.
void reportFailureWithoutDialog(const char* message, const char* file, int line);
