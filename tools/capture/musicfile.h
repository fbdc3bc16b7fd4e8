// music.wav of a capture, written as the frames are: 16-bit stereo PCM at 44.1 kHz into
// .music.wav.partial beside it, cut to the frames kept and renamed when the capture ends. The
// temporary name is fixed, so that what a run killed outright (SIGKILL, power loss) left is
// replaced by the next run into the same folder.
#pragma once

#include "wav/wavfile.h"

#include <cstdint>
#include <cstdio>
#include <string>

class musicFile {
  public:
    musicFile() = default;
    musicFile(const musicFile&) = delete;
    musicFile& operator=(const musicFile&) = delete;
    ~musicFile(); // an unfinished file is removed
    bool open(const std::string& path, std::string& error);
    bool append(const std::int16_t* samples, std::size_t frames, std::string& error);
    // The sample frames that are in the file for certain (after a write failed, those before it).
    std::uint64_t framesStored();
    // Keeps the first `frames` sample frames (at most framesStored), completes the header and gives
    // the file its name.
    bool finish(std::uint64_t frames, std::string& error);
    std::uint64_t bytes() const { return wavfile::headerBytes + wav.dataBytes(); }

    // The temporary name of `path`: .music.wav.partial in its folder.
    static std::string temporaryName(const std::string& path);

  private:
    std::string path, temporary;
    std::FILE* file = nullptr;
    wavfile::writer wav;
};
