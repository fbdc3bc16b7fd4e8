/*
 * Writes and reads 16-bit PCM WAV files. The writer puts out a header with the announced size,
 * appends samples while counting bytes, and on finish corrects the header if the count differs;
 * open must come first and finish last. The first failure sticks: later writes are skipped and its
 * errno is kept for the caller. Reading walks the chunks until it has met a format and then the
 * data.
 */
#include "wav/wavfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

namespace wavfile {

namespace {
// Low byte first, whatever the machine's order; higher bits are dropped. Through put32, 44100
// (0xAC44) becomes 44 AC 00 00.
void put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting it by 24 as an int could run
    // into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");

// Lets the unique_ptr in readFile close the file on each of its return paths.
struct fileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
} // namespace

void header(std::uint8_t out[headerBytes], const format& f, std::uint64_t dataBytes) {
    // The limit leaves room for the 36 added below, so the RIFF size cannot wrap around in 32
    // bits.
    const std::uint32_t size = static_cast<std::uint32_t>(std::min(dataBytes, maxDataBytes));
    std::memcpy(out, "RIFF", 4);
    // The RIFF size counts what follows its own field: 44 header bytes less the first 8, plus the
    // samples.
    put32(out + 4, 36 + size);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1); // PCM
    put16(out + 22, static_cast<unsigned>(f.channels));
    put32(out + 24, static_cast<std::uint32_t>(f.rate));
    // Bytes per second: 44100 Hz in stereo gives 44100 * 4 = 176400.
    put32(out + 28, static_cast<std::uint32_t>(f.rate * f.blockBytes()));
    put16(out + 32, static_cast<unsigned>(f.blockBytes()));
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, size);
}

// Resets the counters and the failure state, so a writer can be used again for another file. The
// target is borrowed and never closed here.
bool writer::open(std::FILE* target, const format& f, std::uint64_t expectedBytes) {
    file = target;
    shape = f;
    announced = expectedBytes;
    written = 0;
    std::uint8_t h[headerBytes];
    header(h, shape, announced);
    broken = std::fwrite(h, 1, headerBytes, file) != headerBytes;
    firstErrno = broken ? errno : 0;
    return !broken;
}

bool writer::writeBytes(const void* bytes, std::size_t count) {
    if (!broken && std::fwrite(bytes, 1, count, file) != count) {
        broken = true;
        firstErrno = errno;
    }
    // Counts the bytes offered, even after a failure; finish stops early in that case, so such a
    // count never reaches a header.
    written += count;
    return !broken;
}

// The count is in samples, not frames: 100 stereo frames are 200 samples, or 400 bytes.
bool writer::writeSamples(const std::int16_t* samples, std::size_t count) {
    return writeBytes(samples, count * 2);
}

bool writer::finish() {
    if (broken || !file) return false;
    // When the announced size was right, no seek is made, which is what lets a pipe work.
    if (written != announced) {
        std::uint8_t h[headerBytes];
        header(h, shape, written);
        // After this rewrite the file position is just behind the header, not at the end of the
        // samples.
        broken = std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
                 std::fwrite(h, 1, headerBytes, file) != headerBytes;
        if (broken) firstErrno = errno;
    }
    // Forces out buffered bytes, so that a full disk is reported here and not first at the
    // caller's fclose.
    if (!broken && std::fflush(file) != 0) {
        broken = true;
        firstErrno = errno;
    }
    return !broken;
}

bool write(std::FILE* file, const format& f, const std::int16_t* samples, std::size_t frames,
           std::string& error) {
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(f.blockBytes());
    // Checked before the first byte goes out, so a refused sound leaves the file untouched.
    if (bytes > maxDataBytes) {
        error = "the sound is too long for a WAV file (at most 4 GiB)";
        return false;
    }
    writer w;
    // The exact size is announced, so finish has nothing to rewrite and the file need not be
    // seekable.
    bool ok = w.open(file, f, bytes) &&
              w.writeSamples(samples, frames * static_cast<std::size_t>(f.channels)) && w.finish();
    if (!ok) error = std::strerror(w.failure() ? w.failure() : EIO);
    return ok;
}

bool readFile(const std::string& path, std::vector<std::int16_t>& samples, format& f, std::string& error) {
    std::unique_ptr<std::FILE, fileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::uint8_t riff[12];
    // Bytes 4 to 7, the RIFF size, are not checked.
    if (std::fread(riff, 1, 12, file.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        std::uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, file.get()) != 8) break;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            std::uint8_t body[16];
            if (std::fread(body, 1, 16, file.get()) != 16) break;
            // The format tag must be 1 (PCM) and the sample width 16 bits.
            if (le16(body) != 1 || le16(body + 14) != 16) {
                error = path + " is not 16-bit PCM";
                return false;
            }
            f.channels = le16(body + 2);
            f.rate = static_cast<int>(le32(body + 4));
            haveFormat = true;
            // Skips any extension of the format chunk, plus the padding byte after an odd size: a
            // size of 18 leaves 2 bytes to pass over.
            std::fseek(file.get(), static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            samples.clear();
            std::int16_t buffer[4096];
            // Halving turns bytes into samples and drops an odd last byte. A size of 10000 gives
            // 5000 samples, read as 4096 and then 904.
            std::size_t wanted = size == 0 || size == 0xFFFFFFFF ? SIZE_MAX : size / 2;
            while (wanted > 0) {
                const std::size_t n = std::fread(buffer, 2, std::min<std::size_t>(wanted, 4096), file.get());
                // A file that ends before its stated size is accepted with the samples it has.
                if (n == 0) break;
                samples.insert(samples.end(), buffer, buffer + n);
                wanted -= n;
            }
            return true;
        } else {
            // Other chunks are passed over, including a data chunk that comes before the format.
            // Chunks are padded to even length, so a size of 5 skips 6 bytes.
            std::fseek(file.get(), static_cast<long>(size + (size & 1)), SEEK_CUR);
        }
    }
    error = path + " has no PCM data";
    return false;
}

} // namespace wavfile
