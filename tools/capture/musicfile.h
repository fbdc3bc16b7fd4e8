// music.wav of a capture, written as the frames are: 16-bit stereo PCM at 44.1 kHz into the tools'
// safe output file (a temporary file until the end), cut to the frames kept when the capture ends.
#pragma once

#include "common/outputfile.h"
#include "wav/wavfile.h"

#include <cstdint>
#include <cstdio>
#include <string>

class musicFile {
  public:
    // An unfinished file is removed (by the output file).
    bool open(const std::string& path, std::string& error);
    bool append(const std::int16_t* samples, std::size_t frames, std::string& error);
    // The sample frames that are in the file for certain (after a write failed, those before it).
    std::uint64_t framesStored();
    // Keeps the first `frames` sample frames (at most framesStored), completes the header and gives
    // the file its name.
    bool finish(std::uint64_t frames, std::string& error);
    std::uint64_t bytes() const { return wavfile::headerBytes + wav.dataBytes(); }

  private:
    std::string path;
    toolcli::outputFile file;
    wavfile::writer wav;
};
