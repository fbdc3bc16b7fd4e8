#include "music/output.h"

#include "music/mixer.h"
#include "music/playback.h"
#include "music/sequencer.h"
#include "music/streams.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> positionHeld{false}; // holdDevicePosition

// The device calls the playback state makes (see playback.h).
const playbackState::deviceCalls deviceControl{
    [](HWAVEOUT device) { waveOutReset(device); },
    [](HWAVEOUT device, WAVEHDR* header) { waveOutUnprepareHeader(device, header, sizeof(WAVEHDR)); },
};

// The block the device plays: ((bytes / 4) modulo ringFrames) / blockFrames, of the position
// unwrapped to 64 bits (each poll adds what the 32-bit count moved since the previous one).
int playingBlock(HWAVEOUT device) {
    playbackState& p = playback;
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(device, &time, sizeof time);
    std::uint32_t bytes = time.u.cb;
    if (!positionHeld.load(std::memory_order_relaxed))
        p.deviceBytes += static_cast<std::uint32_t>(bytes - p.lastDeviceBytes);
    p.lastDeviceBytes = bytes;
    p.heardFrames.store(p.deviceBytes / 4u, std::memory_order_relaxed);
    return static_cast<int>((p.deviceBytes / 4u) % static_cast<std::uint64_t>(p.ringFrames)) / p.blockFrames;
}

// Between polls: Sleep(5) in real time. Under virtual time Sleep returns at once, so the thread
// waits instead until waitForMixer (or stopSong) moves the wake epoch.
void idle(std::uint64_t seenEpoch) {
    if (!kernel::virtualTime()) {
        Sleep(5);
        return;
    }
    playback.polledEpoch.store(seenEpoch, std::memory_order_release);
    playback.polledEpoch.notify_all();
    playback.wakeEpoch.wait(seenEpoch, std::memory_order_acquire);
}

} // namespace

bool openAudio(int rate) {
    if (!streamCallbacksComplete()) return false;
    if (rate < 1000 || rate > 384000) return false;
    closeAudio();
    playback.rate = rate;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, static_cast<DWORD>(rate), static_cast<DWORD>(rate) * 4, 4, 16, 0};
    HWAVEOUT device = nullptr;
    bool opened = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
    if (!opened) {
        // No audio device: the show goes on silently with the null device keeping time.
        if (winmm::openNullDevice(&device, &format) != MMSYSERR_NOERROR) device = nullptr;
    }
    playback.device = device;
    playback.deviceControl = &deviceControl;
    playback.deviceOpened = opened;
    playback.deviceRate = rate;
    setPlaybackRate(rate);
    clearVoices();
    return opened;
}

void closeAudio() {
    if (!playback.device) return;
    waveOutReset(playback.device);
    waveOutClose(playback.device);
    playback.device = nullptr;
    playback.deviceOpened = false;
    if (!playback.currentSong) {
        std::free(playback.ring);
        playback.ring = nullptr;
        playback.ringCapacity = 0;
    }
}

bool playSong(song* s) {
    if (!s) return false;
    stopSong(s);
    endOfflinePlayback();
    setPlaybackRate(playback.deviceRate); // an offline render may have used another rate
    resetSong(s);
    playbackState& p = playback;
    p.currentSong = s;
    if (!allocateBuffers()) {
        p.currentSong = nullptr;
        return true; // nothing to play with; the position stays at 0
    }
    p.ringHeader = WAVEHDR{};
    p.ringHeader.lpData = reinterpret_cast<char*>(p.ring);
    p.ringHeader.dwBufferLength = static_cast<DWORD>(p.ringFrames) * 4;
    p.ringHeader.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    p.ringHeader.dwLoops = 0xFFFFFFFFu;
    if (p.device) waveOutPrepareHeader(p.device, &p.ringHeader, sizeof(WAVEHDR));

    p.writeIndex.store(0);
    p.heardIndex.store(0, std::memory_order_relaxed);
    p.lastDeviceBytes = 0; // waveOutWrite starts the device's count at 0
    p.deviceBytes = 0;
    p.heardFrames.store(0, std::memory_order_relaxed);
    do {
        fillBlock();
    } while (p.writeIndex.load() != 0);
    if (p.device) waveOutWrite(p.device, &p.ringHeader, sizeof(WAVEHDR));

    p.stopFlag.store(0);
    p.doneFlag.store(0); // the thread clears it too; set here so stopSong never misses a thread
    p.polledEpoch.store(0);
    p.wakeEpoch.store(0);
    p.thread = p.device ? CreateThread(nullptr, 0, mixerThread, nullptr, 0, nullptr) : nullptr;
    if (p.thread)
        SetThreadPriority(p.thread, THREAD_PRIORITY_TIME_CRITICAL);
    else
        p.doneFlag.store(1);
    return true;
}

DWORD mixerThread(void*) {
    playbackState& p = playback;
    p.doneFlag.store(0, std::memory_order_release);
    while (p.stopFlag.load(std::memory_order_acquire) == 0) {
        std::uint64_t epoch = p.wakeEpoch.load(std::memory_order_acquire);
        int b = playingBlock(p.device);
        while (p.writeIndex.load(std::memory_order_relaxed) != b &&
               p.stopFlag.load(std::memory_order_acquire) == 0) {
            p.busyFlag.store(1, std::memory_order_release);
            int heard = p.heardIndex.load(std::memory_order_relaxed) + 1;
            p.heardIndex.store(heard == p.blockCount ? 0 : heard, std::memory_order_release);
            fillBlock();
            p.busyFlag.store(0, std::memory_order_release);
        }
        idle(epoch);
    }
    p.polledEpoch.store(~std::uint64_t{0}, std::memory_order_release);
    p.polledEpoch.notify_all();
    p.doneFlag.store(1, std::memory_order_release);
    return 0;
}

void waitForMixer() {
    playbackState& p = playback;
    if (!p.thread || p.doneFlag.load(std::memory_order_acquire) != 0) return;
    std::uint64_t target = p.wakeEpoch.fetch_add(1, std::memory_order_acq_rel) + 1;
    p.wakeEpoch.notify_all();
    for (;;) {
        std::uint64_t polled = p.polledEpoch.load(std::memory_order_acquire);
        if (polled >= target) return;
        if (!kernel::virtualTime()) return; // real time: the thread paces itself
        p.polledEpoch.wait(polled, std::memory_order_acquire);
    }
}

int currentOrder(const song* s) {
    if (!s || !playback.positionLog) return 0;
    int k = playback.heardIndex.load(std::memory_order_acquire);
    return unpackPosition(playback.positionLog[k].load(std::memory_order_acquire)).order;
}

int currentRow(const song* s) {
    if (!s || !playback.positionLog) return 0;
    int k = playback.heardIndex.load(std::memory_order_acquire);
    return unpackPosition(playback.positionLog[k].load(std::memory_order_acquire)).row;
}

void holdDevicePosition(bool held) {
    positionHeld.store(held, std::memory_order_relaxed);
}

double heardSeconds(const song* s) {
    if (!s || !playback.positionLog || playback.currentSong != s) return -1;
    return static_cast<double>(playback.heardFrames.load(std::memory_order_relaxed)) / playback.rate;
}
