#include "winmm/winmm.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

using winmm::deviceKind;

struct waveOutDevice {
    deviceKind kind = deviceKind::null;
    WAVEFORMATEX format{};
    // The buffer being played; set by waveOutWrite, cleared by waveOutReset.
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    bool looping = false;
    bool playing = false;
    std::int64_t startNs = 0; // time source at waveOutWrite (null and recording devices)
    // SDL device.
    SDL_AudioDeviceID sdl = 0;
    std::uint32_t cursor = 0;               // next byte the SDL callback takes
    std::atomic<std::uint64_t> consumed{0}; // bytes SDL has taken since waveOutWrite
    // Recording device.
    std::uint64_t recorded = 0; // bytes of the buffer written to the WAV since waveOutWrite
};

namespace {

deviceKind mapperKind = deviceKind::sdl;
bool mapperDisabled = false;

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

void put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The canonical 44-byte header of a PCM WAV holding dataBytes bytes.
void wavHeader(std::uint8_t* h, const WAVEFORMATEX& f, std::uint64_t dataBytes) {
    std::uint32_t size = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + size);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, WAVE_FORMAT_PCM);
    put16(h + 22, f.nChannels);
    put32(h + 24, f.nSamplesPerSec);
    put32(h + 28, f.nSamplesPerSec * f.nBlockAlign);
    put16(h + 32, f.nBlockAlign);
    put16(h + 34, f.wBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, size);
}

bool validFormat(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16 &&
           (f->nChannels == 1 || f->nChannels == 2) && f->nSamplesPerSec >= 1000 &&
           f->nSamplesPerSec <= 384000 && f->nBlockAlign == f->nChannels * 2;
}

// Bytes played since waveOutWrite by a device clocked by the time source.
std::uint64_t clockedBytes(const waveOutDevice* d) {
    if (!d->playing) return 0;
    std::int64_t elapsed = kernel::nowNanoseconds() - d->startNs;
    if (elapsed < 0) elapsed = 0;
    unsigned __int128 frames =
        static_cast<unsigned __int128>(elapsed) * d->format.nSamplesPerSec / 1000000000u;
    std::uint64_t bytes = static_cast<std::uint64_t>(frames) * d->format.nBlockAlign;
    if (!d->looping) bytes = std::min<std::uint64_t>(bytes, d->length);
    return bytes;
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

void sdlCallback(void* userdata, Uint8* stream, int len) {
    auto* d = static_cast<waveOutDevice*>(userdata);
    int done = 0;
    while (done < len && d->playing && d->length != 0) {
        std::uint32_t chunk =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(len - done), d->length - d->cursor);
        std::memcpy(stream + done, d->data + d->cursor, chunk);
        done += static_cast<int>(chunk);
        d->cursor += chunk;
        if (d->cursor == d->length) {
            d->cursor = 0;
            if (!d->looping) d->playing = false;
        }
    }
    if (done < len) std::memset(stream + done, 0, static_cast<std::size_t>(len - done));
    d->consumed.fetch_add(static_cast<std::uint64_t>(done), std::memory_order_release);
}

MMRESULT openSdl(waveOutDevice* d) {
    if (std::getenv("ZANTHOPIA_NO_AUDIO")) return MMSYSERR_NODRIVER;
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
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MMSYSERR_NODRIVER;
    }
    SDL_PauseAudioDevice(d->sdl, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT openKind(HWAVEOUT* device, deviceKind kind, const WAVEFORMATEX* format) {
    if (!device) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (!validFormat(format)) return WAVERR_BADFORMAT;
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

void lockDevice(waveOutDevice* d) {
    if (d->kind == deviceKind::sdl) SDL_LockAudioDevice(d->sdl);
}
void unlockDevice(waveOutDevice* d) {
    if (d->kind == deviceKind::sdl) SDL_UnlockAudioDevice(d->sdl);
}

} // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR, DWORD flags) {
    if (device) *device = nullptr;
    if (callback != 0 || flags != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (mapperDisabled) return MMSYSERR_NODRIVER;
    return openKind(device, mapperKind, format);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT d, WAVEHDR* header, UINT headerSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    header->dwFlags &= ~(WHDR_DONE | WHDR_INQUEUE);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT d, WAVEHDR* header, UINT headerSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT d, WAVEHDR* header, UINT headerSize) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    std::uint32_t length = header->dwBufferLength - header->dwBufferLength % d->format.nBlockAlign;
    lockDevice(d);
    d->data = reinterpret_cast<const std::uint8_t*>(header->lpData);
    d->length = length;
    d->looping =
        (header->dwFlags & WHDR_BEGINLOOP) && (header->dwFlags & WHDR_ENDLOOP) && header->dwLoops != 0;
    d->cursor = 0;
    d->consumed.store(0);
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
        bytes = d->consumed.load(std::memory_order_acquire);
    } else {
        bytes = clockedBytes(d);
        if (d->kind == deviceKind::recording) recordUpTo(d, bytes);
    }
    time->wType = TIME_BYTES;
    time->u.cb = static_cast<DWORD>(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT d) {
    if (!d) return MMSYSERR_INVALHANDLE;
    if (d->kind == deviceKind::recording) recordUpTo(d, clockedBytes(d));
    lockDevice(d);
    d->playing = false;
    d->data = nullptr;
    d->length = 0;
    d->cursor = 0;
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

void useDefaultDevice() {
    mapperKind = deviceKind::sdl;
    mapperDisabled = false;
}

void disableAudioDevice() {
    mapperDisabled = true;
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
    mapperKind = deviceKind::recording;
    mapperDisabled = false;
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
    mapperKind = deviceKind::recording;
    mapperDisabled = false;
}

bool finishRecording() {
    std::lock_guard<std::mutex> guard(recording.lock);
    if (recording.sink) {
        recording.sink = nullptr;
        recording.sinkContext = nullptr;
        mapperKind = deviceKind::sdl;
        return true;
    }
    if (!recording.file) return false;
    std::uint8_t header[44];
    wavHeader(header, recording.format, recording.bytes);
    bool ok = !recording.failed && std::fseek(recording.file, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, recording.file) == sizeof header;
    ok = std::fclose(recording.file) == 0 && ok;
    recording.file = nullptr;
    mapperKind = deviceKind::sdl;
    return ok;
}

std::uint64_t recordedBytes() {
    std::lock_guard<std::mutex> guard(recording.lock);
    return recording.bytes;
}

MMRESULT openNullDevice(HWAVEOUT* device, const WAVEFORMATEX* format) {
    return openKind(device, deviceKind::null, format);
}

deviceKind kindOf(HWAVEOUT device) {
    return device ? device->kind : deviceKind::null;
}

} // namespace winmm
