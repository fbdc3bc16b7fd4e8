// 16-bit stereo PCM WAV files at 44.1 kHz: what the recording audio device writes and what the
// capture hands to the user, cut to the captured frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int wavRate = 44100;
constexpr int wavChannels = 2;

// Reads the interleaved samples of a 16-bit PCM WAV; false with a reason otherwise.
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate, int& channels,
             std::string& error);
// Writes interleaved 16-bit stereo samples at 44.1 kHz.
bool writeWav(const std::string& path, const std::int16_t* samples, std::size_t frames, std::string& error);
// Frames [first, first + count) of source (in sample frames), padded with silence past its end.
std::vector<std::int16_t> cutFrames(const std::vector<std::int16_t>& source, std::int64_t first,
                                    std::int64_t count);
