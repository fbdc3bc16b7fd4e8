// Where a render goes: a 16-bit WAV through our streaming writer, or FLAC, Ogg Vorbis or a 24-bit
// or float WAV through libsndfile (loaded only then). The container comes from --format or the
// output's extension.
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

struct outputShape {
    int rate = 44100;
    int channels = 2; // 1: each frame the mean of the two sides
    soundfile::sampleFormat format = soundfile::sampleFormat::int16;
    float gain = 1; // applied to the mixer's float stage
    // A linear fade to silence over the last fadeFrames of totalFrames (0: none).
    std::int64_t fadeFrames = 0, totalFrames = 0;
    // 16-bit at unit gain, no fade: the replayer's own 16-bit samples, as the show plays them.
    bool asMixed() const { return format == soundfile::sampleFormat::int16 && gain == 1 && fadeFrames == 0; }
};

class audioOutput {
  public:
    // expectedFrames: the length, when known before the render (a WAV into a pipe needs it).
    bool open(std::FILE* file, soundfile::container kind, const outputShape& shape,
              std::int64_t expectedFrames, std::string& error);
    // Interleaved stereo frames as the replayer made them: its 16-bit samples and the float stage
    // they were converted from (16-bit scale).
    bool write(const std::int16_t* samples, const float* mixed, int frames);
    // Completes the file; false with a reason when anything failed.
    bool finish(std::string& error);
    // Samples that did not fit the integer format (after the gain) and were clipped.
    std::uint64_t clippedSamples() const { return clipped; }

  private:
    soundfile::container kind = soundfile::container::wav;
    outputShape shape;
    bool ownWriter = true; // our WAV writer, else libsndfile
    std::uint64_t clipped = 0;
    std::int64_t written = 0; // frames, for the fade
    std::vector<std::int16_t> shorts;
    std::vector<std::int32_t> ints;
    std::vector<float> floats;
    wavfile::writer wav;
    soundfile::encoder encoder;
};

} // namespace xmrender
