// music.wav of a capture, written as the frames are: 16-bit stereo PCM at 44.1 kHz under a
// temporary name, cut to the frames kept and renamed when the capture ends.
#pragma once

#include "wav/wavfile.h"

#include <cstdint>
#include <cstdio>
#include <string>

class musicFile {
  public:
    ~musicFile(); // an unfinished file is removed
    bool open(const std::string& path, std::string& error);
    bool append(const std::int16_t* samples, std::size_t frames, std::string& error);
    // Keeps the first `frames` sample frames, completes the header and gives the file its name.
    bool finish(std::uint64_t frames, std::string& error);
    std::uint64_t bytes() const { return wavfile::headerBytes + wav.dataBytes(); }

  private:
    std::string path, temporary;
    std::FILE* file = nullptr;
    wavfile::writer wav;
};
