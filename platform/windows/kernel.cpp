// What the Windows build adds to KERNEL32: the system's error texts in the shape the log takes.
#include "kernel/kernel.h"

#include <cstring>

namespace kernel {
const char* systemErrorText(DWORD code) {
    static thread_local char text[512];
    if (code == 0) return nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    if (length == 0) return nullptr;
    std::size_t end = std::strlen(text);
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' '))
        text[--end] = '\0';
    return end > 0 ? text : nullptr;
}
} // namespace kernel
