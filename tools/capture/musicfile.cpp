#include "musicfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
const wavfile::format stereo{2, 44100};
}

musicFile::~musicFile() {
    if (file) {
        std::fclose(file);
        std::remove(temporary.c_str());
    }
}

bool musicFile::open(const std::string& target, std::string& error) {
    path = target;
    temporary = target + ".partial";
    file = std::fopen(temporary.c_str(), "wb");
    if (!file || !wav.open(file, stereo)) {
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
    bool ok = wav.finish();
    if (ok && keep < wav.dataBytes()) {
        // Frames after a gap were not kept: the music ends with the last frame kept.
        std::uint8_t header[wavfile::headerBytes];
        wavfile::header(header, stereo, keep);
        ok = std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(wavfile::headerBytes + keep)) == 0 &&
             std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header;
    }
    int reason = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) ok = false, reason = errno;
    file = nullptr;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false, reason = errno;
    if (!ok) {
        std::remove(temporary.c_str());
        error = "cannot write " + path + ": " + std::strerror(reason ? reason : EIO);
    }
    return ok;
}
