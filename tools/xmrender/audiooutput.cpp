#include "audiooutput.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace xmrender {

bool chooseContainer(const std::string& out, const std::string& formatWord, soundfile::container& kind,
                     std::string& error) {
    if (!formatWord.empty()) return soundfile::containerOfWord(formatWord, kind);
    struct stat st {};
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

bool audioOutput::open(std::FILE* file, soundfile::container k, int rate, int channels,
                       std::int64_t expectedFrames, std::string& error) {
    kind = k;
    channelCount = channels;
    if (kind != soundfile::container::wav) return encoder.open(file, kind, channels, rate, error);
    const wavfile::format format{channels, rate};
    const std::uint64_t bytes =
        expectedFrames > 0 ? static_cast<std::uint64_t>(expectedFrames) * format.blockBytes() : 0;
    if (wav.open(file, format, bytes)) return true;
    error = std::strerror(wav.failure() ? wav.failure() : EIO);
    return false;
}

bool audioOutput::write(const std::int16_t* samples, int frames) {
    const auto count = static_cast<std::size_t>(frames);
    if (channelCount == 1) {
        mono.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const int sum = samples[2 * i] + samples[2 * i + 1];
            // Half the sum, ties away from zero: symmetric for both signs.
            mono[i] = static_cast<std::int16_t>(sum >= 0 ? (sum + 1) / 2 : (sum - 1) / 2);
        }
        samples = mono.data();
    }
    if (kind != soundfile::container::wav) return encoder.write(samples, count);
    return wav.writeSamples(samples, static_cast<std::size_t>(channelCount) * count);
}

bool audioOutput::finish(std::string& error) {
    if (kind != soundfile::container::wav) return encoder.finish(error);
    if (wav.finish()) return true;
    error = std::strerror(wav.failure() ? wav.failure() : EIO);
    return false;
}

} // namespace xmrender
