/*
 * Writes FLAC, Ogg Vorbis and WAV by handing interleaved frames to libsndfile, and maps file names
 * and format words to a container. The library is loaded at run time, and its function table is
 * shared by all encoders in the process. An encoder goes from open through any number of writes to
 * finish, with a non-null handle marking it as open. A failed write is remembered and its reason
 * reported by finish. Built without libsndfile, the same methods exist but fail.
 */
#include "soundfile/soundfile.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#if ZT_HAVE_SNDFILE
#include <dlfcn.h>
#include <sndfile.h>
#endif

namespace soundfile {

namespace {

struct extensionRow {
    const char* extension;
    container kind;
};
constexpr extensionRow extensions[] = {
    {".wav", container::wav}, {".flac", container::flac}, {".ogg", container::ogg}, {".oga", container::ogg}};

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes of a
// UTF-8 name can be where char is signed.
std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

#if ZT_HAVE_SNDFILE
// The reason for a failure: the system's, when a write to the file failed (like "No space left on
// device"), which libsndfile's own text does not tell; else libsndfile's.
std::string reasonFor(int systemError, const char* libraryText) {
    // ESPIPE is what a seek on a pipe leaves behind and ENOTTY what a terminal query does, so
    // these do not explain a failed write and the library's text is used instead.
    if (systemError != 0 && systemError != ESPIPE && systemError != ENOTTY && systemError != EINVAL)
        return std::strerror(systemError);
    return libraryText ? libraryText : "libsndfile failed";
}

// The functions of libsndfile this uses, looked up once when the first compressed file is opened.
struct library {
    // decltype takes the signatures from sndfile.h without referring to the functions themselves,
    // so the program needs no link to the library.
    decltype(&sf_open_fd) openFd = nullptr;
    decltype(&sf_writef_short) writeFrames = nullptr;
    decltype(&sf_writef_int) writeInts = nullptr;
    decltype(&sf_writef_float) writeFloats = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_strerror) errorText = nullptr;
    decltype(&sf_command) command = nullptr;
    std::string failure; // why it could not be loaded
};

// The static local runs the loading once, even with several threads, and keeps its result, so a
// failure is not retried. Pointers may be null when failure is set: check it before calling
// through them.
const library& sndfile() {
    static const library lib = [] {
        library l;
        void* so = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!so) {
            l.failure =
                "FLAC and Ogg Vorbis need libsndfile (Debian package libsndfile1), which is not installed";
            return l;
        }
        l.openFd = reinterpret_cast<decltype(&sf_open_fd)>(dlsym(so, "sf_open_fd"));
        l.writeFrames = reinterpret_cast<decltype(&sf_writef_short)>(dlsym(so, "sf_writef_short"));
        l.writeInts = reinterpret_cast<decltype(&sf_writef_int)>(dlsym(so, "sf_writef_int"));
        l.writeFloats = reinterpret_cast<decltype(&sf_writef_float)>(dlsym(so, "sf_writef_float"));
        l.close = reinterpret_cast<decltype(&sf_close)>(dlsym(so, "sf_close"));
        l.errorText = reinterpret_cast<decltype(&sf_strerror)>(dlsym(so, "sf_strerror"));
        l.command = reinterpret_cast<decltype(&sf_command)>(dlsym(so, "sf_command"));
        if (!l.openFd || !l.writeFrames || !l.writeInts || !l.writeFloats || !l.close || !l.errorText ||
            !l.command)
            l.failure = "the installed libsndfile lacks functions this program uses";
        return l;
    }();
    return lib;
}

#endif

} // namespace

// Only the part after the last slash counts, so the dot in "a.b/take" is no extension. A leading
// dot does not count either: ".wav" yields an empty extension, while "x/Take.FLAC" yields ".flac".
// On no match c keeps its old value.
bool containerOfName(const std::string& path, container& c, std::string& extension) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    extension = dot == std::string::npos || dot == 0 ? "" : lowered(name.substr(dot));
    for (const extensionRow& row : extensions)
        if (extension == row.extension) {
            c = row.kind;
            return true;
        }
    return false;
}

bool containerOfWord(const std::string& word, container& c) {
    std::string ignored;
    // The "file." prefix keeps the dot off position 0, where containerOfName would ignore it:
    // "FLAC" becomes "file.flac". "oga" is an extension but not a format word, so it is turned
    // down here.
    return containerOfName("file." + lowered(word), c, ignored) && lowered(word) != "oga";
}

std::string knownExtensions() {
    // Written out by hand, so a new row in extensions needs a change here too. ".oga" is accepted
    // but not listed.
    return ".wav, .flac, .ogg";
}

std::string refusal(container kind, sampleFormat format) {
    if (kind == container::flac && format == sampleFormat::float32) return "FLAC holds integers: no floats";
    return "";
}

#if ZT_HAVE_SNDFILE
// Closes without reporting errors; a caller that must know whether the file is complete has to
// call finish first.
encoder::~encoder() {
    if (handle) sndfile().close(static_cast<SNDFILE*>(handle));
}

bool encoder::open(std::FILE* file, container kind, sampleFormat format, int channels, int rate,
                   std::string& error) {
    const library& lib = sndfile();
    if (!lib.failure.empty()) {
        error = lib.failure;
        return false;
    }
    // Checked before the file is touched, so a refused combination leaves nothing written to it.
    if (!refusal(kind, format).empty()) {
        error = refusal(kind, format);
        return false;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    const int subtype = format == sampleFormat::int16   ? SF_FORMAT_PCM_16
                        : format == sampleFormat::int24 ? SF_FORMAT_PCM_24
                                                        : SF_FORMAT_FLOAT;
    // Ogg Vorbis ignores the subtype: int16 and float32 both give SF_FORMAT_OGG |
    // SF_FORMAT_VORBIS.
    info.format = kind == container::ogg    ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                  : kind == container::flac ? SF_FORMAT_FLAC | subtype
                                            : SF_FORMAT_WAV | subtype;
    // libsndfile writes to the descriptor directly, past the stdio buffer; bytes still buffered in
    // file would otherwise land after or over its output.
    std::fflush(file);
    // The descriptor stays the caller's: the file is closed (or renamed into place) by its owner.
    errno = 0;
    SNDFILE* f = lib.openFd(fileno(file), SFM_WRITE, &info, SF_FALSE);
    if (!f) {
        // With no handle to ask, a null argument makes sf_strerror describe the failed open.
        error = reasonFor(errno, lib.errorText(nullptr));
        return false;
    }
    if (kind == container::ogg) {
        double quality = 0.6; // libsndfile's scale from 0 to 1: about 190 kbit/s for 44.1 kHz stereo
        // Has to come before the first write, when the encoder is set up. The result is ignored,
        // so a refused setting does not fail open.
        lib.command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    handle = f;
    channelCount = channels;
    broken = false;
    return true;
}

namespace {
// Shared body of the three write overloads. The count is in frames, not samples: 100 stereo frames
// read 200 values. A short write sets broken, after which further writes are refused, and errno is
// saved at once because later calls may change it. Zero frames succeed if the library returns 0.
template <typename T, typename F>
bool writeWith(F function, void* handle, const T* frames, std::size_t count, bool& broken, int& writeErrno) {
    if (!handle || broken) return false;
    const auto n = static_cast<sf_count_t>(count);
    errno = 0;
    if (function(static_cast<SNDFILE*>(handle), frames, n) != n) {
        broken = true;
        writeErrno = errno;
    }
    return !broken;
}
} // namespace

// The function pointer is fetched before the handle is checked, so it may be null here; writeWith
// returns before calling it when nothing is open.
bool encoder::write(const std::int16_t* frames, std::size_t frameCount) {
    return writeWith(sndfile().writeFrames, handle, frames, frameCount, broken, writeErrno);
}
bool encoder::write(const std::int32_t* frames, std::size_t frameCount) {
    return writeWith(sndfile().writeInts, handle, frames, frameCount, broken, writeErrno);
}
bool encoder::write(const float* frames, std::size_t frameCount) {
    return writeWith(sndfile().writeFloats, handle, frames, frameCount, broken, writeErrno);
}

bool encoder::finish(std::string& error) {
    if (!handle) {
        error = "not open";
        return false;
    }
    const library& lib = sndfile();
    auto* f = static_cast<SNDFILE*>(handle);
    // Taken before the close, since sf_strerror needs the handle still open.
    std::string reason = broken ? reasonFor(writeErrno, lib.errorText(f)) : "";
    // Cleared so that the destructor does not close it again; a second finish then reports "not
    // open".
    handle = nullptr;
    errno = 0;
    // The close runs even after a failed write, to release the handle. The earlier reason wins
    // over one from closing, being nearer the cause.
    if (lib.close(f) != 0 && reason.empty()) reason = reasonFor(errno, "the file could not be completed");
    if (!reason.empty()) error = reason;
    return reason.empty();
}
#else
encoder::~encoder() = default;
// With no library built in, open refuses even container::wav, so a handle is never set and the
// methods below can only fail.
bool encoder::open(std::FILE*, container, sampleFormat, int, int, std::string& error) {
    error = "this build writes WAV only (it was built without libsndfile)";
    return false;
}
bool encoder::write(const std::int16_t*, std::size_t) {
    return false;
}
bool encoder::write(const std::int32_t*, std::size_t) {
    return false;
}
bool encoder::write(const float*, std::size_t) {
    return false;
}
bool encoder::finish(std::string& error) {
    error = "not open";
    return false;
}
#endif

} // namespace soundfile
