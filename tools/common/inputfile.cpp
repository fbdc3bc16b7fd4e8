#include "common/inputfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace toolcli {

std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t mib = std::uint64_t(1) << 20;
    if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool readInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
               std::string& error) {
    const bool standardInput = path == "-";
    std::FILE* f = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    auto done = [&](const std::string& reason) {
        if (!standardInput) std::fclose(f);
        error = reason;
        return reason.empty();
    };
    const std::string tooLarge = "larger than the " + sizeText(limit) + " limit";
    struct stat st {};
    if (fstat(fileno(f), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return done(std::strerror(EISDIR));
        if (S_ISREG(st.st_mode)) {
            // What is left of it: standard input may have been read in part already.
            const long at = std::ftell(f);
            const std::uint64_t left = static_cast<std::uint64_t>(st.st_size) -
                                       (at > 0 && at <= st.st_size ? static_cast<std::uint64_t>(at) : 0);
            if (left > limit) return done(tooLarge);
            bytes.reserve(static_cast<std::size_t>(left));
        }
    }
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t n;
    // A file that grows while it is read, a pipe or a device stop at the limit.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (bytes.size() + n > limit) {
            bytes.clear();
            bytes.shrink_to_fit();
            return done(tooLarge);
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (std::ferror(f)) {
        const int e = errno;
        return done(std::strerror(e ? e : EIO));
    }
    return done("");
}

bool readInputText(const std::string& path, std::string& text, std::uint64_t limit, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readInput(path, bytes, limit, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace toolcli
