// KERNEL32 on Windows: the system's own declarations, and beside them the few services of ours
// that the show's code calls on every platform.
#pragma once

#include "windows/system.h"

#include <cstdint>

namespace kernel {
// Time on Windows is the system's own performance counter and tick count: there is no virtual
// time (offline capture is a tool of the Linux build), so these never change what time reads.
inline bool virtualTime() {
    return false;
}
inline void advanceVirtualTime(std::int64_t) {}

// The system's text for an error code (FormatMessageA, without the trailing line break), or
// nullptr when it has none. Valid until the next call.
const char* systemErrorText(DWORD code);
} // namespace kernel
