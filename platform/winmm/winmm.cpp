#include "winmm/winmm.h"
#include "winmm/bufferplayback.h"
#include "winmm/devicechoice.h"
#include "winmm/pcmformat.h"

#include "wav/wavfile.h"

#include <SDL.h>
#include <atomic>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <vector>

using winmm::deviceKind;

struct waveOutDevice : winmm::bufferPlayback {
    // SDL device. SDL runs the callback with the device's lock held; the caller's calls touch
    // everything below (and the buffer fields above) only under that lock too.
    SDL_AudioDeviceID sdl = 0;
    std::uint32_t cursor = 0;   // next byte the SDL callback takes from the caller's buffer
    std::uint64_t consumed = 0; // bytes SDL has taken since waveOutWrite
    // What SDL still holds: the bytes it took at the last callback, from callbackNs on (the
    // system's clock: SDL plays in real time) at the format's byte rate.
    std::uint32_t held = 0;
    std::int64_t callbackNs = 0;
    std::uint64_t reported = 0; // the last position answered, which never goes back
    // A looping buffer the caller rewrites. From the first position query on, the callback takes
    // only what the queries copied out of the buffer on the caller's thread, up to handedUpTo (the
    // byte at position p is at handover[p % size]): the caller rewrites what it was told has been
    // played, and never races the device for it.
    bool handingOver = false;
    std::vector<std::uint8_t> handover;
    std::uint64_t handedUpTo = 0;
    // Recording device.
    std::uint64_t recorded = 0; // bytes of the buffer written to the WAV since waveOutWrite
};

namespace {

struct recordingFile {
    std::mutex lock;
    std::FILE* file = nullptr;
    winmm::recordingSink sink = nullptr; // instead of the file
    void* sinkContext = nullptr;
    std::string path;
    std::uint64_t bytes = 0;
    bool failed = false;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
};
recordingFile recording;

// The recording's WAV header for dataBytes bytes of samples.
void wavHeader(std::uint8_t* h, const WAVEFORMATEX& f, std::uint64_t dataBytes) {
    wavfile::header(h, wavfile::format{f.nChannels, static_cast<int>(f.nSamplesPerSec)}, dataBytes);
}

// The recording device "plays" everything up to `until`: those bytes of the buffer go to the WAV.
void recordUpTo(waveOutDevice* d, std::uint64_t until) {
    if (!d->playing || d->length == 0 || until <= d->recorded) return;
    std::lock_guard<std::mutex> guard(recording.lock);
    while (d->recorded < until) {
        std::uint32_t offset = static_cast<std::uint32_t>(d->recorded % d->length);
        std::uint64_t chunk = std::min<std::uint64_t>(until - d->recorded, d->length - offset);
        if (recording.sink) {
            recording.sink(recording.sinkContext, d->data + offset, chunk);
            recording.bytes += chunk;
        } else if (recording.file && !recording.failed) {
            if (std::fwrite(d->data + offset, 1, chunk, recording.file) != chunk) recording.failed = true;
            recording.bytes += chunk;
        }
        d->recorded += chunk;
    }
}

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How far ahead of what is heard a position query copies a rewritten looping buffer for the
// callback: half a second, and at most half the buffer (the caller rewrites the other half).
std::uint32_t handoverBytes(const WAVEFORMATEX& format, std::uint32_t length) {
    std::uint32_t bytes = std::min(format.nSamplesPerSec / 2 * format.nBlockAlign, length / 2);
    return bytes - bytes % format.nBlockAlign;
}

// Copies the buffer's bytes for positions up to `until` into the hand-over (caller's thread,
// under the device lock).
void handOverUpTo(waveOutDevice* d, std::uint64_t until) {
    std::size_t size = d->handover.size();
    until = std::min<std::uint64_t>(until, d->consumed + size);
    while (d->handedUpTo < until) {
        std::size_t to = static_cast<std::size_t>(d->handedUpTo % size);
        std::uint32_t from = static_cast<std::uint32_t>(d->handedUpTo % d->length);
        std::uint64_t chunk = std::min<std::uint64_t>({until - d->handedUpTo, size - to, d->length - from});
        std::memcpy(d->handover.data() + to, d->data + from, static_cast<std::size_t>(chunk));
        d->handedUpTo += chunk;
    }
}

void sdlCallback(void* userdata, Uint8* stream, int len) {
    auto* d = static_cast<waveOutDevice*>(userdata);
    std::uint32_t want = static_cast<std::uint32_t>(len), done = 0;
    if (d->handingOver) {
        // Only what the queries handed over; the device stalls (silence) when it runs out.
        std::size_t size = d->handover.size();
        while (done < want && d->consumed < d->handedUpTo) {
            std::size_t from = static_cast<std::size_t>(d->consumed % size);
            std::uint64_t chunk =
                std::min<std::uint64_t>({want - done, d->handedUpTo - d->consumed, size - from});
            std::memcpy(stream + done, d->handover.data() + from, static_cast<std::size_t>(chunk));
            done += static_cast<std::uint32_t>(chunk);
            d->consumed += chunk;
        }
    } else {
        while (done < want && d->playing && d->length != 0) {
            std::uint32_t chunk = std::min(want - done, d->length - d->cursor);
            std::memcpy(stream + done, d->data + d->cursor, chunk);
            done += chunk;
            d->cursor += chunk;
            if (d->cursor == d->length) {
                d->cursor = 0;
                if (!d->looping) d->playing = false;
            }
        }
        d->consumed += done;
    }
    if (done < want) std::memset(stream + done, 0, want - done);
    d->held = done;
    d->callbackNs = steadyNanoseconds();
}

// What has been heard: all SDL took, less what it still holds (under the device lock). SDL's own
// buffer is the part known here; SDL does not tell the system's latency beyond it.
std::uint64_t heardBytes(waveOutDevice* d) {
    std::uint64_t heard = d->consumed - d->held;
    if (d->held != 0) {
        std::int64_t elapsed = std::max<std::int64_t>(0, steadyNanoseconds() - d->callbackNs);
        unsigned __int128 bytes = static_cast<unsigned __int128>(elapsed) * d->format.nSamplesPerSec /
                                  1000000000u * d->format.nBlockAlign;
        heard += static_cast<std::uint64_t>(std::min<unsigned __int128>(bytes, d->held));
    }
    heard = std::max(heard, d->reported);
    d->reported = heard;
    return heard;
}

#if defined(__linux__)
void ignoreSoundLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card, alsa-lib (which SDL loads) writes eight lines of configuration errors to
// stderr before the open fails; the failure itself is reported by whoever asked for the device.
// Its message handler is replaced in the library instance SDL will use (the same one, as dlopen
// shares it); with a card present its messages are left alone.
void quietSoundLibraryWithoutCard() {
    static bool done = false;
    if (done) return;
    done = true;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored))
        if (entry.path().filename().string().rfind("controlC", 0) == 0) return;
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return;
    using handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(handler)>(dlsym(library, "snd_lib_error_set_handler")))
        set(ignoreSoundLibraryMessage);
    // The library stays loaded: the handler is set in it.
}
#else
void quietSoundLibraryWithoutCard() {}
#endif

MMRESULT openSdl(waveOutDevice* d) {
    if (std::getenv("ZANTHOPIA_NO_AUDIO")) return MMSYSERR_NODRIVER;
    quietSoundLibraryWithoutCard();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_NODRIVER;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(d->format.nSamplesPerSec);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(d->format.nChannels);
    want.samples = 1024;
    want.callback = sdlCallback;
    want.userdata = d;
    SDL_AudioSpec have{};
    d->sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); // SDL converts to what the device takes
    if (d->sdl == 0) {
        // No device. Shutting SDL's audio down waits up to 100 ms for its device-watch thread,
        // which would hold up the start-up of every machine without sound: the subsystem keeps one
        // reference instead (taken once; later failures give theirs back, which costs nothing).
        static std::atomic<bool> kept{false};
        if (kept.exchange(true)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MMSYSERR_NODRIVER;
    }
    SDL_PauseAudioDevice(d->sdl, 0);
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT winmm::openDevice(HWAVEOUT* device, deviceKind kind, const WAVEFORMATEX* format) {
    if (!device) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (!winmm::validPcmFormat(format)) return WAVERR_BADFORMAT;
    auto* d = new (std::nothrow) waveOutDevice;
    if (!d) return MMSYSERR_NOMEM;
    d->kind = kind;
    d->format = *format;
    if (kind == deviceKind::sdl) {
        MMRESULT r = openSdl(d);
        if (r != MMSYSERR_NOERROR) {
            delete d;
            return r;
        }
    }
    if (kind == deviceKind::recording) {
        std::lock_guard<std::mutex> guard(recording.lock);
        if (!recording.file && !recording.sink) {
            delete d;
            return MMSYSERR_ERROR;
        }
        recording.format = *format;
    }
    *device = d;
    return MMSYSERR_NOERROR;
}

namespace {

void lockDevice(waveOutDevice* d) {
    if (d->kind == deviceKind::sdl) SDL_LockAudioDevice(d->sdl);
}
void unlockDevice(waveOutDevice* d) {
    if (d->kind == deviceKind::sdl) SDL_UnlockAudioDevice(d->sdl);
}

} // namespace

MMRESULT waveOutWrite(HWAVEOUT d, WAVEHDR* header, UINT headerSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    std::uint32_t length = header->dwBufferLength - header->dwBufferLength % d->format.nBlockAlign;
    bool looping =
        (header->dwFlags & WHDR_BEGINLOOP) && (header->dwFlags & WHDR_ENDLOOP) && header->dwLoops != 0;
    std::vector<std::uint8_t> handover;
    if (d->kind == deviceKind::sdl && looping && length != 0)
        handover.assign(handoverBytes(d->format, length), 0);
    lockDevice(d);
    d->data = reinterpret_cast<const std::uint8_t*>(header->lpData);
    d->length = length;
    d->looping = looping;
    d->cursor = 0;
    d->consumed = 0;
    d->held = 0;
    d->reported = 0;
    d->handingOver = false;
    d->handover.swap(handover);
    d->handedUpTo = 0;
    d->recorded = 0;
    d->startNs = kernel::nowNanoseconds();
    d->playing = true;
    header->dwFlags |= WHDR_INQUEUE;
    header->dwFlags &= ~WHDR_DONE;
    header->lpNext = reinterpret_cast<WAVEHDR*>(d); // remembers its device, for reset
    unlockDevice(d);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT d, MMTIME* time, UINT timeSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!time || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    std::uint64_t bytes;
    if (d->kind == deviceKind::sdl) {
        lockDevice(d);
        bytes = heardBytes(d);
        if (d->looping && d->playing && !d->handover.empty()) {
            // From now on the caller may rewrite what it is told has been played: the callback
            // plays copies made here, up to half a second ahead of what is heard.
            if (!d->handingOver) {
                d->handingOver = true;
                d->handedUpTo = d->consumed;
            }
            handOverUpTo(d, bytes + handoverBytes(d->format, d->length));
        }
        unlockDevice(d);
    } else {
        bytes = winmm::clockedBytes(*d);
        if (d->kind == deviceKind::recording) recordUpTo(d, bytes);
    }
    time->wType = TIME_BYTES;
    time->u.cb = static_cast<DWORD>(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT d) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (d->kind == deviceKind::recording) recordUpTo(d, winmm::clockedBytes(*d));
    lockDevice(d);
    d->playing = false;
    d->data = nullptr;
    d->length = 0;
    d->cursor = 0;
    d->consumed = 0;
    d->held = 0;
    d->reported = 0;
    d->handingOver = false;
    d->handedUpTo = 0;
    unlockDevice(d);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT d) {
    if (!d) return MMSYSERR_INVALHANDLE;
    waveOutReset(d);
    if (d->kind == deviceKind::sdl) {
        SDL_CloseAudioDevice(d->sdl);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    delete d;
    return MMSYSERR_NOERROR;
}

namespace winmm {

void quietSoundLibrary() {
    quietSoundLibraryWithoutCard();
}

bool useRecordingDevice(const char* wavPath, const char** error) {
    std::lock_guard<std::mutex> guard(recording.lock);
    if (recording.file) std::fclose(recording.file);
    recording.sink = nullptr;
    recording.file = wavPath ? std::fopen(wavPath, "wb") : nullptr;
    recording.bytes = 0;
    recording.failed = false;
    if (!recording.file) {
        if (error) *error = "cannot create the recording file";
        return false;
    }
    recording.path = wavPath;
    std::uint8_t header[44];
    wavHeader(header, recording.format, 0);
    if (std::fwrite(header, 1, sizeof header, recording.file) != sizeof header) recording.failed = true;
    setMapperDevice(deviceKind::recording, true);
    return true;
}

void useRecordingSink(recordingSink sink, void* context) {
    std::lock_guard<std::mutex> guard(recording.lock);
    if (recording.file) std::fclose(recording.file);
    recording.file = nullptr;
    recording.sink = sink;
    recording.sinkContext = context;
    recording.bytes = 0;
    recording.failed = false;
    setMapperDevice(deviceKind::recording, true);
}

bool finishRecording() {
    std::lock_guard<std::mutex> guard(recording.lock);
    if (recording.sink) {
        recording.sink = nullptr;
        recording.sinkContext = nullptr;
        setMapperDevice(deviceKind::sdl, false);
        return true;
    }
    if (!recording.file) return false;
    std::uint8_t header[44];
    wavHeader(header, recording.format, recording.bytes);
    bool ok = !recording.failed && std::fseek(recording.file, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, recording.file) == sizeof header;
    ok = std::fclose(recording.file) == 0 && ok;
    recording.file = nullptr;
    setMapperDevice(deviceKind::sdl, false);
    return ok;
}

std::uint64_t recordedBytes() {
    std::lock_guard<std::mutex> guard(recording.lock);
    return recording.bytes;
}

deviceKind kindOf(HWAVEOUT device) {
    return device ? device->kind : deviceKind::null;
}

} // namespace winmm
