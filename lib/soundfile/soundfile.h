// Compressed audio files (FLAC, Ogg Vorbis) written through libsndfile, which is loaded only when
// such a file is opened: a program that writes WAV (lib/wav) never loads it or the codec
// libraries it pulls in. Also the choice of container from an output's name or a format word.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace soundfile {

enum class container { wav, flac, ogg };
// How each sample is stored: 16- or 24-bit integers, or 32-bit floats (WAV only; Ogg Vorbis
// stores neither, it is fed floats whatever is asked).
enum class sampleFormat { int16, int24, float32 };

// The container named by an output's extension (.wav, .flac, .ogg or .oga, in any case); false,
// with the extension found (empty when there is none), when it names none of them.
bool containerOfName(const std::string& path, container& c, std::string& extension);
// The container for a format word: "wav", "flac" or "ogg".
bool containerOfWord(const std::string& word, container& c);
// ".wav, .flac, .ogg".
std::string knownExtensions();
// Why `kind` cannot hold `format` ("FLAC holds integers: no floats"), or empty.
std::string refusal(container kind, sampleFormat format);

// Writes interleaved frames as FLAC, Ogg Vorbis or (for 24 bits and floats) WAV into an open file
// (a tool's output file: see tools/common/outputfile.h); the file stays open, and owned by the
// caller.
class encoder {
  public:
    encoder() = default;
    ~encoder(); // closes what was not finished
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;

    // False with a reason: libsndfile is missing, or it refuses the file or the format.
    bool open(std::FILE* file, container kind, sampleFormat format, int channels, int rate,
              std::string& error);
    bool write(const std::int16_t* frames, std::size_t frameCount);
    bool write(const std::int32_t* frames, std::size_t frameCount); // full scale: 2^31
    bool write(const float* frames, std::size_t frameCount);        // full scale: 1.0
    // Completes the file. False with a reason when a write or the completion failed.
    bool finish(std::string& error);

  private:
    void* handle = nullptr; // the library's SNDFILE
    int channelCount = 2;
    bool broken = false;
    int writeErrno = 0; // errno of the failed write
};

} // namespace soundfile
