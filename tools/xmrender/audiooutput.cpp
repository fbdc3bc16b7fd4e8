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

bool audioOutput::open(std::FILE* file, soundfile::container k, int rate, std::int64_t expectedFrames,
                       std::string& error) {
    kind = k;
    if (kind != soundfile::container::wav) return encoder.open(file, kind, 2, rate, error);
    const wavfile::format format{2, rate};
    const std::uint64_t bytes =
        expectedFrames > 0 ? static_cast<std::uint64_t>(expectedFrames) * format.blockBytes() : 0;
    if (wav.open(file, format, bytes)) return true;
    error = std::strerror(wav.failure() ? wav.failure() : EIO);
    return false;
}

bool audioOutput::write(const std::int16_t* samples, int frames) {
    if (kind != soundfile::container::wav) return encoder.write(samples, static_cast<std::size_t>(frames));
    return wav.writeSamples(samples, 2 * static_cast<std::size_t>(frames));
}

bool audioOutput::finish(std::string& error) {
    if (kind != soundfile::container::wav) return encoder.finish(error);
    if (wav.finish()) return true;
    error = std::strerror(wav.failure() ? wav.failure() : EIO);
    return false;
}

} // namespace xmrender
