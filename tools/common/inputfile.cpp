/*
 * Reads a whole file or standard input into memory, passing system errors on as text, with the
 * text variant built on the byte variant.
 */
#include "common/inputfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace toolcli {

bool readInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    const bool standardInput = path == "-";
    std::FILE* f = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Opening a directory for reading can succeed and fail only at the first read, so it is
    // refused here.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!standardInput) std::fclose(f);
        error = std::strerror(EISDIR);
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    const int e = errno;
    if (!standardInput) std::fclose(f);
    if (failed) {
        error = std::strerror(e ? e : EIO);
        return false;
    }
    return true;
}

bool readInputText(const std::string& path, std::string& text, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readInput(path, bytes, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace toolcli
