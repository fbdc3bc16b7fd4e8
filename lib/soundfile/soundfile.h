// Compressed audio files (FLAC, Ogg Vorbis) written through libsndfile, which is loaded only when
// such a file is opened: a program that writes WAV (lib/wav) never loads it or the codec
// libraries it pulls in. Also the choice of container from an output's name or a format word.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace soundfile {

enum class container { wav, flac, ogg };

// The container named by an output's extension (.wav, .flac, .ogg or .oga, in any case); false,
// with the extension found (empty when there is none), when it names none of them.
bool containerOfName(const std::string& path, container& c, std::string& extension);
// The container for a format word: "wav", "flac" or "ogg".
bool containerOfWord(const std::string& word, container& c);
// ".wav, .flac, .ogg".
std::string knownExtensions();

// Writes 16-bit interleaved frames as FLAC or Ogg Vorbis into an open file (a tool's output
// file: see tools/common/outputfile.h); the file stays open, and owned by the caller.
class encoder {
  public:
    encoder() = default;
    ~encoder(); // closes what was not finished
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;

    // False with a reason: libsndfile is missing, or it refuses the file or the format.
    bool open(std::FILE* file, container kind, int channels, int rate, std::string& error);
    bool write(const std::int16_t* frames, std::size_t frameCount);
    // Completes the file. False with a reason when a write or the completion failed.
    bool finish(std::string& error);

  private:
    void* handle = nullptr; // the library's SNDFILE
    int channelCount = 2;
    bool broken = false;
    int writeErrno = 0; // errno of the failed write
};

} // namespace soundfile
