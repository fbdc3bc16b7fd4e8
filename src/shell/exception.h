// The one failure model: every failure throws vok_d3d::exception, whose constructor writes the
// message, source file and line into the global errorRecord; quitting throws quitException.
#pragma once

#include <source_location>

namespace vok_d3d {

// Carries nothing: the record holds the texts, so copies are free and interchangeable.
class exception {
public:
    exception(const char* message, const char* file, int line);
};

class quitException {
public:
    explicit quitException(int code) : code(code) {}
    int code; // the process exit code; 1 everywhere in the show
};

// Throws exception(message, base name of the caller's source file, the caller's line).
[[noreturn]] void fail(const char* message, std::source_location where = std::source_location::current());
// "auto throw(d3d)": after a Direct3D call whose result is not D3D_OK.
[[noreturn]] void failD3d(std::source_location where = std::source_location::current());
// "auto throw(logic)": a creation that yielded nothing, or a failed precondition.
[[noreturn]] void failLogic(std::source_location where = std::source_location::current());

// The checks used after each examined Direct3D call or creation.
inline void checkD3d(long result, std::source_location where = std::source_location::current()) {
    if (result != 0) failD3d(where);
}
template <typename T> inline T* checkCreated(T* created, std::source_location where = std::source_location::current()) {
    if (!created) failLogic(where);
    return created;
}

const char* baseName(const char* path); // "src/display/dxbase.cpp" -> "dxbase.cpp"

} // namespace vok_d3d

// The last failure; main thread only.
struct errorRecordType {
    char file[1024];    // "unknown file" when the thrower gave none; cut at 1023 characters
    char message[1024]; // "unknown error" when the thrower gave none; cut at 1023 characters
    int line;
};
extern errorRecordType errorRecord;
