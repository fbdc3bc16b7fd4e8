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

bool musicFile::open(const std::string& target, std::string& error) {
    path = target;
    std::string reason;
    if (!file.open(target, reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    if (!file.seekable()) {
        error = "cannot write " + path + ": the music is cut and completed at the end, so it must be a file";
        file.abandon();
        return false;
    }
    if (!wav.open(file.file(), stereo)) {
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
    std::FILE* f = file.file();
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
    std::FILE* f = file.file();
    __fpurge(f); // what a failed write left in the buffer is not in the file
    std::clearerr(f);
    std::uint8_t header[wavfile::headerBytes];
    wavfile::header(header, stereo, keep);
    bool ok = ftruncate(fileno(f), static_cast<off_t>(wavfile::headerBytes + keep)) == 0 &&
              std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::string reason = ok ? "" : std::strerror(errno ? errno : EIO);
    if (ok && !file.commit(reason)) ok = false;
    if (!ok) {
        file.abandon();
        error = "cannot write " + path + ": " + reason;
    }
    return ok;
}
