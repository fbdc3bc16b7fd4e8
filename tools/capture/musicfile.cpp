#include "musicfile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
void put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
void header(std::uint8_t* h, std::uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // PCM
    put16(h + 22, 2);
    put32(h + 24, 44100);
    put32(h + 28, 44100 * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}
} // namespace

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
    std::uint8_t h[44];
    header(h, 0);
    if (!file || std::fwrite(h, 1, sizeof h, file) != sizeof h) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool musicFile::append(const std::int16_t* samples, std::size_t frames, std::string& error) {
    if (std::fwrite(samples, 4, frames, file) != frames) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    framesWritten += frames;
    return true;
}

bool musicFile::finish(std::uint64_t frames, std::string& error) {
    std::uint8_t h[44];
    frames = std::min(frames, framesWritten);
    header(h, static_cast<std::uint32_t>(frames * 4));
    bool ok = std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(44 + frames * 4)) == 0 &&
              std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file) == sizeof h &&
              std::fflush(file) == 0;
    int reason = ok ? 0 : errno;
    if (std::fclose(file) != 0 && ok) ok = false, reason = errno;
    file = nullptr;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false, reason = errno;
    if (!ok) {
        std::remove(temporary.c_str());
        error = "cannot write " + path + ": " + std::strerror(reason);
    }
    return ok;
}
