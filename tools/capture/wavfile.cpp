/*
 * Passes WAV reading and writing to the wavfile namespace, with writing fixed to wavChannels and
 * wavRate, and cuts frame ranges out of interleaved samples.
 */
#include "wavfile.h"

#include "wav/wavfile.h"

#include <cstdio>
#include <cstring>
#include <memory>

bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate, int& channels,
             std::string& error) {
    wavfile::format f;
    if (!wavfile::readFile(path, samples, f, error)) return false;
    rate = f.rate;
    channels = f.channels;
    return true;
}

bool writeWav(const std::string& path, const std::int16_t* samples, std::size_t frames, std::string& error) {
    return wavfile::writeFile(path, wavfile::format{wavChannels, wavRate}, samples, frames, error);
}

std::vector<std::int16_t> cutFrames(const std::vector<std::int16_t>& source, std::int64_t first,
                                    std::int64_t count) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(count) * wavChannels, 0);
    const std::int64_t available = static_cast<std::int64_t>(source.size()) / wavChannels;
    // Frames before the source or past its end keep the zeros that out was filled with: first = -2
    // and count = 5 give two silent frames, then source frames 0 to 2.
    for (std::int64_t i = 0; i < count && first + i < available; ++i) {
        if (first + i < 0) continue;
        out[2 * i] = source[2 * (first + i)];
        out[2 * i + 1] = source[2 * (first + i) + 1];
    }
    return out;
}
