#include "musicfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const wavfile::format stereo{2, 44100};
}

std::string musicFile::temporaryName(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos
               ? "." + target + ".partial"
               : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".partial";
}

musicFile::~musicFile() {
    if (!file) return;
    std::fclose(file);
    std::remove(temporary.c_str());
}

bool musicFile::open(const std::string& target, std::string& error) {
    path = target;
    temporary = temporaryName(target);
    file = std::fopen(temporary.c_str(), "w+b"); // a leftover of a killed run is truncated
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!wav.open(file, stereo)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool musicFile::append(const std::int16_t* samples, std::size_t frames, std::string& error) {
    if (!wav.writeSamples(samples, frames * 2)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::uint64_t musicFile::framesStored() {
    std::FILE* f = file;
    if (!f) return 0;
    std::fflush(f);
    struct stat info {};
    if (fstat(fileno(f), &info) != 0 || info.st_size < static_cast<off_t>(wavfile::headerBytes)) return 0;
    const std::uint64_t stored = static_cast<std::uint64_t>(info.st_size) - wavfile::headerBytes;
    return std::min(stored, wav.dataBytes()) / stereo.blockBytes();
}

bool musicFile::finish(std::uint64_t frames, std::string& error) {
    // Written here rather than by the stream's own finish, so that music cut short by a failed write
    // (a full disk, a size limit) still ends as a whole file of the frames before it.
    const std::uint64_t keep = std::min(frames, framesStored()) * stereo.blockBytes();
    std::FILE* f = file;
    if (!f) {
        error = "cannot write " + path + ": it was not opened";
        return false;
    }
    __fpurge(f); // what a failed write left in the buffer is not in the file
    std::clearerr(f);
    std::uint8_t header[wavfile::headerBytes];
    wavfile::header(header, stereo, keep);
    bool ok = ftruncate(fileno(f), static_cast<off_t>(wavfile::headerBytes + keep)) == 0 &&
              std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, f) == sizeof header;
    ok = std::fflush(f) == 0 && ok;
    std::string reason = ok ? "" : std::strerror(errno ? errno : EIO);
    ok = std::fclose(f) == 0 && ok;
    file = nullptr;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) {
        std::remove(temporary.c_str());
        error =
            "cannot write " + path + ": " + (reason.empty() ? std::strerror(errno ? errno : EIO) : reason);
    }
    return ok;
}
