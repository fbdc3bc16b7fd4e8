/*
 * Turns every failure into an exception whose texts live in the global errorRecord. The fail
 * functions reduce the caller's source path to its base name and throw; constructing the exception
 * overwrites the previous record, so the latest failure is the one kept.
 */
#include "shell/exception.h"

#include <cstring>

errorRecordType errorRecord{};

namespace {
// Fixed buffers avoid allocating while a failure is handled. A text of 2000 characters keeps its
// first 1023, followed by the terminator.
void copyText(char (&to)[1024], const char* from, const char* ifNull) {
    if (!from) from = ifNull;
    std::size_t length = std::strlen(from);
    if (length > sizeof to - 1) length = sizeof to - 1; // longer texts are cut, never overrun
    std::memcpy(to, from, length);
    to[length] = '\0';
}
} // namespace

namespace vok_d3d {

exception::exception(const char* message, const char* file, int line) {
    // File first, then message, then line.
    copyText(errorRecord.file, file, "unknown file");
    copyText(errorRecord.message, message, "unknown error");
    errorRecord.line = line;
}

const char* baseName(const char* path) {
    // Null passes through, and the constructor then records "unknown file".
    if (!path) return nullptr;
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

void fail(const char* message, std::source_location where) {
    throw exception(message, baseName(where.file_name()), static_cast<int>(where.line()));
}

void failD3d(std::source_location where) { fail("auto throw(d3d)", where); }
void failLogic(std::source_location where) { fail("auto throw(logic)", where); }

} // namespace vok_d3d
