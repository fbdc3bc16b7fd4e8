// 16-bit PCM WAV files: the canonical 44-byte header, a writer that streams samples and fills in
// the sizes at the end, a whole sound written at once, and reading.
//
// A WAV file counts its bytes in 32 bits. The sizes in a header never exceed what that can hold
// (writing past it keeps the sizes at the largest value); write refuses a longer sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wavfile {

struct format {
    int channels = 2;
    int rate = 44100;
    int blockBytes() const { return channels * 2; }
};

constexpr std::size_t headerBytes = 44;
// The most sample bytes a header can describe.
constexpr std::uint64_t maxDataBytes = 0xFFFFFFFFu - 36;

// The header of a file holding dataBytes bytes of samples (limited to maxDataBytes).
void header(std::uint8_t out[headerBytes], const format& f, std::uint64_t dataBytes);

// Streams sample bytes into an open file after a header; finish() writes the final sizes by
// seeking back. On a file that cannot seek (a pipe) the sizes must be known at open.
class writer {
  public:
    // Writes the header for expectedBytes (0: not known yet). False when the write fails.
    bool open(std::FILE* file, const format& f, std::uint64_t expectedBytes = 0);
    // Little-endian 16-bit samples as bytes, or interleaved samples.
    bool writeBytes(const void* bytes, std::size_t count);
    bool writeSamples(const std::int16_t* samples, std::size_t count);
    // Rewrites the header with the bytes written, when they differ from what open announced.
    // False when anything failed. Leaves the file open.
    bool finish();
    std::uint64_t dataBytes() const { return written; }
    bool failed() const { return broken; }
    int failure() const { return firstErrno; } // errno of the first failed write, or 0

  private:
    std::FILE* file = nullptr;
    format shape{};
    std::uint64_t announced = 0;
    std::uint64_t written = 0;
    bool broken = false;
    int firstErrno = 0;
};

// A whole sound of interleaved samples to an open file (a tool's output file: see
// tools/common/outputfile.h). False with a reason when writing fails or the sound is longer than
// a WAV file can describe.
bool write(std::FILE* file, const format& f, const std::int16_t* samples, std::size_t frames,
           std::string& error);

// The interleaved samples of a 16-bit PCM WAV file and its format; false with a reason. A data
// size of 0 or 0xFFFFFFFF (a recorder not closed cleanly) reads to the end of the file.
bool readFile(const std::string& path, std::vector<std::int16_t>& samples, format& f, std::string& error);

} // namespace wavfile
