#include "wavfile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
struct fileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using filePtr = std::unique_ptr<std::FILE, fileCloser>;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
} // namespace

bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate, int& channels,
             std::string& error) {
    filePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::uint8_t header[12];
    if (std::fread(header, 1, 12, file.get()) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        std::uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file.get()) != 8) break;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            std::uint8_t format[16];
            if (std::fread(format, 1, 16, file.get()) != 16) break;
            if (le16(format) != 1 || le16(format + 14) != 16) {
                error = path + " is not 16-bit PCM";
                return false;
            }
            channels = le16(format + 2);
            rate = static_cast<int>(le32(format + 4));
            haveFormat = true;
            std::fseek(file.get(), static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            // A recorder that was not closed cleanly leaves the size open: read to the end.
            samples.clear();
            std::int16_t buffer[4096];
            std::size_t wanted = size == 0 || size == 0xFFFFFFFF ? SIZE_MAX : size / 2;
            while (wanted > 0) {
                const std::size_t n = std::fread(buffer, 2, std::min<std::size_t>(wanted, 4096), file.get());
                if (n == 0) break;
                samples.insert(samples.end(), buffer, buffer + n); // little-endian host
                wanted -= n;
            }
            return true;
        } else {
            std::fseek(file.get(), static_cast<long>(size + (size & 1)), SEEK_CUR);
        }
    }
    error = path + " has no PCM data";
    return false;
}

bool writeWav(const std::string& path, const std::int16_t* samples, std::size_t frames, std::string& error) {
    filePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * wavChannels * 2);
    std::uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, wavChannels);
    put32(header + 24, wavRate);
    put32(header + 28, wavRate * wavChannels * 2);
    put16(header + 32, wavChannels * 2);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
    bool ok = std::fwrite(header, 1, 44, file.get()) == 44 &&
              std::fwrite(samples, 2, frames * wavChannels, file.get()) == frames * wavChannels;
    ok = (std::fclose(file.release()) == 0) && ok;
    if (!ok) error = "cannot write " + path + " (disk full?)";
    return ok;
}

std::vector<std::int16_t> cutFrames(const std::vector<std::int16_t>& source, std::int64_t first,
                                    std::int64_t count) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(count) * wavChannels, 0);
    const std::int64_t available = static_cast<std::int64_t>(source.size()) / wavChannels;
    for (std::int64_t i = 0; i < count && first + i < available; ++i) {
        if (first + i < 0) continue;
        out[2 * i] = source[2 * (first + i)];
        out[2 * i + 1] = source[2 * (first + i) + 1];
    }
    return out;
}
