// Diagnostic lines to the debugger output: start-up, creation, destruction and failures only,
// never per frame. Main thread only (one shared line buffer).
#pragma once

#include <cstdint>
#include <type_traits>

// printf-style line, then a separate "\n".
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The prefix (when not null) as a line, then the system's text for the last error as a line.
void debugLogLastError(const char* prefix);
// The prefix (when not null) as a line, then the Direct3D format name of *value as a line
// (no second line for a value outside the table).
void debugLogFormat(const std::uint32_t* value, const char* prefix);
template <typename format, typename = std::enable_if_t<std::is_enum_v<format>>>
void debugLogFormat(const format* value, const char* prefix) {
    const std::uint32_t raw = static_cast<std::uint32_t>(*value);
    debugLogFormat(&raw, prefix);
}

struct formatName {
    std::uint32_t value;
    const char* name;
};
extern const formatName formatNames[60]; // every named D3DFORMAT value, in enumeration order
