/*
 * Brings each chunk of a render into the sample format of the output file and hands it to one of
 * two writers: wav for a 16-bit WAV, encoder for the rest. open picks the writer and resets the
 * counters, write runs once per chunk, and finish completes the file through the same writer.
 * ownWriter, settled in open, steers the later calls, so open comes first. written carries the
 * position of the fade from chunk to chunk.
 */
#include "audiooutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace xmrender {

bool chooseContainer(const std::string& out, const std::string& formatWord, soundfile::container& kind,
                     std::string& error) {
    if (!formatWord.empty()) return soundfile::containerOfWord(formatWord, kind);
    struct stat st {};
    // A file that does not exist yet fails stat and goes on to the extension, as does a regular
    // file; only a character device or a FIFO skips it.
    if (out == "-" || (stat(out.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))) {
        kind = soundfile::container::wav;
        return true;
    }
    std::string extension;
    if (soundfile::containerOfName(out, kind, extension)) return true;
    error = "cannot tell the audio format of " + out + " (" +
            (extension.empty() ? "no extension" : extension) + "): the known ones are " +
            soundfile::knownExtensions() + ", or give --format";
    return false;
}

bool audioOutput::open(std::FILE* file, soundfile::container k, const outputShape& s,
                       std::int64_t expectedFrames, std::string& error) {
    kind = k;
    shape = s;
    clipped = 0;
    written = 0;
    ownWriter = kind == soundfile::container::wav && shape.format == soundfile::sampleFormat::int16;
    if (!ownWriter) return encoder.open(file, kind, shape.format, shape.channels, shape.rate, error);
    const wavfile::format format{shape.channels, shape.rate};
    // Zero bytes stands for a length not known before the render.
    const std::uint64_t bytes =
        expectedFrames > 0 ? static_cast<std::uint64_t>(expectedFrames) * format.blockBytes() : 0;
    if (wav.open(file, format, bytes)) return true;
    // EIO fills in when the writer kept no error number, since strerror(0) would describe a
    // success.
    error = std::strerror(wav.failure() ? wav.failure() : EIO);
    return false;
}

bool audioOutput::write(const std::int16_t* samples, const float* mixed, int frames) {
    const auto n = static_cast<std::size_t>(frames);
    const auto count = n * static_cast<std::size_t>(shape.channels);
    const std::int64_t first = written; // of this chunk, in the file
    written += frames;
    // Output sample j of frame i on the 16-bit scale, from the float stage.
    auto level = [&](std::size_t i) {
        if (shape.fadeFrames <= 0) return shape.gain;
        // Frames left, this one included. With totalFrames 1000 and fadeFrames 100, frame 900
        // still has the full gain, frame 950 half of it and frame 999 a hundredth; frames past the
        // end get 0.
        const std::int64_t left = shape.totalFrames - (first + static_cast<std::int64_t>(i));
        return left >= shape.fadeFrames ? shape.gain
                                        : shape.gain * static_cast<float>(std::max<std::int64_t>(left, 0)) /
                                              static_cast<float>(shape.fadeFrames);
    };
    auto value = [&](std::size_t i, int j) {
        if (shape.channels == 2) return mixed[2 * i + j] * level(i);
        return 0.5f * (mixed[2 * i] + mixed[2 * i + 1]) * level(i);
    };
    auto fitted = [&](float v, float low, float high) {
        // Counted before clamping, per output sample: a stereo frame can add two.
        if (v < low || v > high) ++clipped;
        return std::lrint(std::min(std::max(v, low), high));
    };
    if (kind == soundfile::container::ogg || shape.format == soundfile::sampleFormat::float32) {
        floats.resize(count);
        for (std::size_t i = 0; i < n; ++i)
            for (int j = 0; j < shape.channels; ++j)
                floats[i * shape.channels + j] = value(i, j) / 32768.0f; // not clipped
        return encoder.write(floats.data(), n);
    }
    if (shape.format == soundfile::sampleFormat::int24) {
        // The factor 256 takes the 16-bit scale to 24 bits, where it is rounded and clamped; the
        // second 256 moves the result to the top of the 32-bit word. A level of 1.5 becomes 384,
        // then 98304.
        ints.resize(count);
        for (std::size_t i = 0; i < n; ++i)
            for (int j = 0; j < shape.channels; ++j)
                ints[i * shape.channels + j] =
                    static_cast<std::int32_t>(fitted(value(i, j) * 256.0f, -8388608.0f, 8388607.0f)) * 256;
        return encoder.write(ints.data(), n);
    }
    // Stereo without gain or fade is passed on from the caller's buffer without a copy.
    const std::int16_t* out = samples;
    if (!shape.asMixed()) {
        shorts.resize(count);
        for (std::size_t i = 0; i < n; ++i)
            for (int j = 0; j < shape.channels; ++j)
                shorts[i * shape.channels + j] =
                    static_cast<std::int16_t>(fitted(value(i, j), -32768.0f, 32767.0f));
        out = shorts.data();
    } else if (shape.channels == 1) {
        shorts.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Summed as int, since two 16-bit samples can exceed 16 bits. The halves fit again:
            // 32767 twice gives 32767, -32768 twice gives -32768.
            const int sum = samples[2 * i] + samples[2 * i + 1];
            // Half the sum, ties away from zero: symmetric for both signs.
            shorts[i] = static_cast<std::int16_t>(sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2);
        }
        out = shorts.data();
    }
    // The encoder counts frames, the WAV writer single samples.
    if (!ownWriter) return encoder.write(out, n);
    return wav.writeSamples(out, count);
}

bool audioOutput::finish(std::string& error) {
    if (!ownWriter) return encoder.finish(error);
    if (wav.finish()) return true;
    error = std::strerror(wav.failure() ? wav.failure() : EIO);
    return false;
}

} // namespace xmrender
