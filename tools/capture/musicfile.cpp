#include "musicfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

bool musicFile::finish(std::uint64_t frames, std::string& error) {
    const std::uint64_t keep = std::min<std::uint64_t>(frames * stereo.blockBytes(), wav.dataBytes());
    std::FILE* f = file.file();
    bool ok = wav.finish();
    if (ok && keep < wav.dataBytes()) {
        // Frames after a gap were not kept: the music ends with the last frame kept.
        std::uint8_t header[wavfile::headerBytes];
        wavfile::header(header, stereo, keep);
        ok = std::fflush(f) == 0 && ftruncate(fileno(f), static_cast<off_t>(wavfile::headerBytes + keep)) == 0 &&
             std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, f) == sizeof header;
    }
    std::string reason = ok ? "" : std::strerror(errno ? errno : EIO);
    if (ok && !file.commit(reason)) ok = false;
    if (!ok) {
        file.abandon();
        error = "cannot write " + path + ": " + reason;
    }
    return ok;
}
