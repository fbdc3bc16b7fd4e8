// The show window on Windows: USER32's own window class, window, message queue, key state and
// cursor, and beside them the program's reporter of failures that cannot unwind.
#pragma once

#include "win/dialog.h"
#include "windows/system.h"

namespace win {
// A failure the platform cannot hand back to its caller: the reporter (set by the program) shows
// it, then the process ends with exit code 1. Without a reporter it is one line on stderr.
// Nothing in the Windows build raises one today (a lost display is the system's to handle);
// the reporter is kept so the program's entry states its choice the same way everywhere.
using fatalReporter = void (*)(const char* message, const char* file, int line);
void setFatalReporter(fatalReporter report);
[[noreturn]] void reportFatal(const char* message, const char* file, int line);
} // namespace win
