// The null device beside WINMM's waveOut: a clock at the format's byte rate, for machines without
// audio. Every handle that is not a null device goes to WINMM unchanged.
#define ZT_WINMM_IMPLEMENTATION
#include "winmm/winmm.h"

#include <mutex>
#include <set>

namespace {
struct nullDevice {
    DWORD byteRate;
    DWORD blockAlign;
    // Set by write and reset on the thread that plays; the music's thread only reads them while
    // it runs, between the two.
    bool playing = false;
    LARGE_INTEGER start{};
    WAVEHDR* queued = nullptr;
};

std::mutex devicesLock; // the music's thread asks for positions while the main thread opens
std::set<nullDevice*> devices;

nullDevice* nullOf(HWAVEOUT device) {
    auto* candidate = reinterpret_cast<nullDevice*>(device);
    std::lock_guard<std::mutex> hold(devicesLock);
    return devices.count(candidate) ? candidate : nullptr;
}

// Bytes played since the buffer was written, whole frames, without overflow for days of play.
std::uint64_t playedBytes(const nullDevice& d) {
    if (!d.playing) return 0;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const std::uint64_t counts = static_cast<std::uint64_t>(now.QuadPart - d.start.QuadPart);
    const std::uint64_t perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
    const std::uint64_t frames = (counts / perSecond) * (d.byteRate / d.blockAlign) +
                                 (counts % perSecond) * (d.byteRate / d.blockAlign) / perSecond;
    return frames * d.blockAlign;
}

bool validHeader(const WAVEHDR* header, UINT headerSize) {
    return header && headerSize >= sizeof(WAVEHDR) && header->lpData;
}
} // namespace

namespace winmm {
MMRESULT openNullDevice(HWAVEOUT* device, const WAVEFORMATEX* format) {
    if (!device || !format) return MMSYSERR_INVALPARAM;
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nBlockAlign == 0 || format->nAvgBytesPerSec == 0)
        return WAVERR_BADFORMAT;
    auto* d = new nullDevice{format->nAvgBytesPerSec, format->nBlockAlign};
    std::lock_guard<std::mutex> hold(devicesLock);
    devices.insert(d);
    *device = reinterpret_cast<HWAVEOUT>(d);
    return MMSYSERR_NOERROR;
}

bool isNullDevice(HWAVEOUT device) {
    return nullOf(device) != nullptr;
}

MMRESULT prepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (!nullOf(device)) return waveOutPrepareHeader(device, header, headerSize);
    if (!validHeader(header, headerSize)) return MMSYSERR_INVALPARAM;
    header->dwFlags = (header->dwFlags | WHDR_PREPARED) & ~(WHDR_DONE | WHDR_INQUEUE);
    return MMSYSERR_NOERROR;
}

MMRESULT unprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (!nullOf(device)) return waveOutUnprepareHeader(device, header, headerSize);
    if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    nullDevice* d = nullOf(device);
    if (!d) return waveOutWrite(device, header, headerSize);
    if (!validHeader(header, headerSize)) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
    QueryPerformanceCounter(&d->start);
    d->playing = true;
    d->queued = header;
    return MMSYSERR_NOERROR;
}

MMRESULT getPosition(HWAVEOUT device, MMTIME* time, UINT timeSize) {
    nullDevice* d = nullOf(device);
    if (!d) return waveOutGetPosition(device, time, timeSize);
    if (!time || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    time->wType = TIME_BYTES; // the one kind the null device answers, as WINMM does for others it lacks
    time->u.cb = static_cast<DWORD>(playedBytes(*d));
    return MMSYSERR_NOERROR;
}

MMRESULT reset(HWAVEOUT device) {
    nullDevice* d = nullOf(device);
    if (!d) return waveOutReset(device);
    d->playing = false;
    if (d->queued) d->queued->dwFlags = (d->queued->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE; // handed back
    d->queued = nullptr;
    return MMSYSERR_NOERROR;
}

MMRESULT close(HWAVEOUT device) {
    nullDevice* d = nullOf(device);
    if (!d) return waveOutClose(device);
    std::lock_guard<std::mutex> hold(devicesLock);
    devices.erase(d);
    delete d;
    return MMSYSERR_NOERROR;
}
} // namespace winmm
