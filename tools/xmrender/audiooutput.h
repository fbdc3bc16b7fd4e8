// Where a render goes: a WAV through our streaming writer, or FLAC or Ogg Vorbis through
// libsndfile (loaded only then). The container comes from --format or the output's extension.
#pragma once

#include "soundfile/soundfile.h"
#include "wav/wavfile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xmrender {

// The container for `out`: `formatWord` when given, else WAV for standard output, a device or a
// pipe, else by the extension. False with the refusal of an extension that names no container.
bool chooseContainer(const std::string& out, const std::string& formatWord, soundfile::container& kind,
                     std::string& error);

class audioOutput {
  public:
    // expectedFrames: the length, when known before the render (a WAV into a pipe needs it).
    // channels: 2, or 1 for mono (each frame the mean of its two sides, rounded to nearest).
    bool open(std::FILE* file, soundfile::container kind, int rate, int channels, std::int64_t expectedFrames,
              std::string& error);
    bool write(const std::int16_t* samples, int frames); // interleaved stereo, as mixed
    // Completes the file; false with a reason when anything failed.
    bool finish(std::string& error);

  private:
    soundfile::container kind = soundfile::container::wav;
    int channelCount = 2;
    std::vector<std::int16_t> mono; // a block folded to one channel
    wavfile::writer wav;
    soundfile::encoder encoder;
};

} // namespace xmrender
