// What the Windows build adds to USER32: the fatal reporter and the check of dialog resources.
#include "win/window.h"

#include <cstdio>
#include <cstdlib>

namespace {
win::fatalReporter reporter = nullptr;
}

namespace win {
void setFatalReporter(fatalReporter report) {
    reporter = report;
}

void reportFatal(const char* message, const char* file, int line) {
    if (reporter)
        reporter(message, file, line);
    else
        std::fprintf(stderr, "%s, line %d: %s\n", file, line, message);
    std::exit(1);
}
} // namespace win

void registerDialog(const dialogTemplate& resource) {
    if (FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource.id), RT_DIALOG)) return;
    char line[96];
    std::snprintf(line, sizeof line, "dialog resource %d is missing from the executable\n", resource.id);
    OutputDebugStringA(line);
}
