// Debugger output, the last error and its text, MulDiv.
#include "kernel/kernel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
kernel::debugSink sink = nullptr;
void* sinkContext = nullptr;

// Lines reach stderr only when somebody is listening: a tracer (debugger) or ZANTHOPIA_DEBUG.
bool listenerPresent() {
    static const bool present = [] {
        if (std::getenv("ZANTHOPIA_DEBUG")) return true;
        // C stdio, not iostreams: this file is in the browser build, where those cost 250 KB.
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (!status) return false;
        char line[256];
        bool traced = false;
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "TracerPid:", 10) == 0) {
                traced = std::atoi(line + 10) != 0;
                break;
            }
        std::fclose(status);
        return traced;
    }();
    return present;
}
} // namespace

namespace kernel {
void setDebugOutputSink(debugSink newSink, void* context) {
    sink = newSink;
    sinkContext = context;
}

// strerror_r comes in two forms: GNU's returns the text, the POSIX one (the browser's C library)
// fills the buffer and returns 0.
const char* errorTextOf(const char* returned, const char*) {
    return returned;
}
const char* errorTextOf(int returned, const char* buffer) {
    return returned == 0 ? buffer : nullptr;
}

const char* systemErrorText(DWORD code) {
    static thread_local char text[256];
    if (code == 0) return nullptr;
    const char* message = errorTextOf(strerror_r(static_cast<int>(code), text, sizeof text), text);
    return message && *message ? message : nullptr;
}
} // namespace kernel

void OutputDebugStringA(const char* text) {
    if (!text) return;
    if (sink) {
        sink(text, sinkContext);
        return;
    }
    if (listenerPresent()) std::fputs(text, stderr);
}

DWORD GetLastError() {
    return static_cast<DWORD>(errno);
}
void SetLastError(DWORD code) {
    errno = static_cast<int>(code);
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long divisor = denominator;
    if (divisor < 0) {
        divisor = -divisor;
        product = -product;
    }
    // Rounded half away from zero, as the Windows call does.
    long long result = (product >= 0 ? product + divisor / 2 : product - divisor / 2) / divisor;
    if (result > 2147483647LL || result < -2147483647LL - 1) return -1;
    return static_cast<int>(result);
}
