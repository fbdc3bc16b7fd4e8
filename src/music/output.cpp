#include "music/output.h"

#include "music/mixer.h"
#include "music/playback.h"
#include "music/sequencer.h"
#include "music/streams.h"

#include <cstdlib>
#include <cstring>
#include <new>

playbackState playback;

namespace {

bool offline = false;

void releaseBuffers() {
    std::free(playback.mixArea);
    playback.mixArea = nullptr;
    delete[] playback.positionLog;
    playback.positionLog = nullptr;
    if (!playback.device) { // an open device may still loop the ring: closeAudio releases it
        std::free(playback.ring);
        playback.ring = nullptr;
        playback.ringCapacity = 0;
    }
}

bool allocateBuffers() {
    playbackState& p = playback;
    p.positionLog = new (std::nothrow) std::atomic<std::uint64_t>[static_cast<std::size_t>(p.blockCount)];
    // calloc: large blocks come as fresh zero pages, so only the blocks actually mixed cost
    // anything (offline renders touch a few). glibc's blocks are 16-byte aligned.
    if (p.ring && p.ringCapacity != p.ringFrames) {
        // Sized for another rate: the device must let go of it first.
        if (p.device) waveOutReset(p.device);
        std::free(p.ring);
        p.ring = nullptr;
    }
    if (!p.ring) {
        p.ring = static_cast<std::int16_t*>(std::calloc(static_cast<std::size_t>(p.ringFrames) * 2, 2));
        p.ringCapacity = p.ring ? p.ringFrames : 0;
    }
    std::size_t mixBytes = static_cast<std::size_t>(p.ringFrames) * 2 * sizeof(float) + 256;
    p.mixArea = static_cast<float*>(std::calloc(mixBytes, 1));
    if (p.mixArea && reinterpret_cast<std::uintptr_t>(p.mixArea) % 16 != 0) {
        std::free(p.mixArea);
        p.mixArea = static_cast<float*>(std::aligned_alloc(16, (mixBytes + 15) & ~std::size_t{15}));
        if (p.mixArea) std::memset(p.mixArea, 0, mixBytes);
    }
    if (!p.positionLog || !p.ring || !p.mixArea) {
        releaseBuffers();
        return false;
    }
    for (int i = 0; i < p.blockCount; ++i)
        p.positionLog[i].store(0, std::memory_order_relaxed);
    return true;
}

// Resets the song and the channels for a start of playback.
void resetSong(song* s) {
    s->globalVolume = s->initialGlobalVolume;
    s->nextOrder = -1;
    s->nextRow = -1;
    s->speed = s->defaultSpeed;
    s->row = 0;
    s->order = 0;
    s->samplesLeft = 0;
    s->tick = 0;
    s->patternDelay = 0;
    s->elapsedMs = 0;
    if (s->startHook) s->startHook(s);
    setTempo(s, s->defaultTempo);
    // A second play must not meet voices of an earlier song (their samples may be gone).
    clearVoices();
    for (int i = 0; i < s->channelCount && i < maxChannels; ++i) {
        std::memset(static_cast<void*>(&channels[i]), 0, sizeof(channel));
        channels[i].voice = &voices[i];
        channels[i].volumeEnvelope.value = 64;
        channels[i].panningEnvelope.value = 32;
    }
}

// The block the device plays: ((bytes / 4) modulo ringFrames) / blockFrames, of the position
// unwrapped to 64 bits (each poll adds what the 32-bit count moved since the previous one).
int playingBlock(HWAVEOUT device) {
    playbackState& p = playback;
    MMTIME time{};
    time.wType = TIME_BYTES;
    waveOutGetPosition(device, &time, sizeof time);
    std::uint32_t bytes = time.u.cb;
    p.deviceBytes += static_cast<std::uint32_t>(bytes - p.lastDeviceBytes);
    p.lastDeviceBytes = bytes;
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

void wakeMixer() {
    playback.wakeEpoch.fetch_add(1, std::memory_order_acq_rel);
    playback.wakeEpoch.notify_all();
}

} // namespace

void setPlaybackRate(int rate) {
    playbackState& p = playback;
    p.rate = rate;
    p.inverseRate = 1.0f / static_cast<float>(rate);
    p.blockFrames = (rate * 20 / 1000 + 3) & ~3;
    p.ringFrames = (10000 / 20) * p.blockFrames * 2;
    p.blockCount = p.ringFrames / p.blockFrames;
    p.rampFrames = rate * 128 / 44100;
    if (p.rampFrames < 1) p.rampFrames = 1;
    p.inverseRampFrames = 1.0f / static_cast<float>(p.rampFrames);
}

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
    if (offline) endOfflinePlayback();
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

void waitUntilMixerIdle() {
    while (playback.busyFlag.load(std::memory_order_acquire) != 0) {
    }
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

bool stopSong(song* s) {
    if (!s) return false;
    playbackState& p = playback;
    p.stopFlag.store(1, std::memory_order_release);
    wakeMixer();
    waitUntilMixerIdle();
    if (p.thread) {
        while (p.doneFlag.load(std::memory_order_acquire) == 0) {
            wakeMixer();
            Sleep(50);
        }
        CloseHandle(p.thread);
        p.thread = nullptr;
    }
    if (p.device && (p.ringHeader.dwFlags & WHDR_PREPARED)) {
        // The device keeps looping the ring until closeAudio; ours reads it only while playing, so
        // the ring is released only when the device no longer plays it.
        waveOutUnprepareHeader(p.device, &p.ringHeader, sizeof(WAVEHDR));
        p.ringHeader.dwFlags &= ~WHDR_PREPARED;
    }
    std::free(p.mixArea);
    p.mixArea = nullptr;
    p.currentSong = nullptr;
    delete[] p.positionLog;
    p.positionLog = nullptr;
    return true;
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

bool beginOfflinePlayback(song* s, int rate) {
    if (!s || playback.thread || rate < 1000 || rate > 384000) return false;
    if (offline) endOfflinePlayback();
    setPlaybackRate(rate);
    resetSong(s);
    if (!allocateBuffers()) return false;
    playback.currentSong = s;
    playback.writeIndex.store(0);
    playback.heardIndex.store(0);
    offline = true;
    return true;
}

const std::int16_t* mixNextBlock(int* order, int* row, std::int32_t* milliseconds) {
    if (!offline) return nullptr;
    int k = playback.writeIndex.load();
    fillBlock();
    blockPosition(k, order, row, milliseconds);
    return playback.ring + static_cast<std::size_t>(k) * playback.blockFrames * 2;
}

int blockFrameCount() {
    return playback.blockFrames;
}

void endOfflinePlayback() {
    if (!offline) return;
    offline = false;
    playback.currentSong = nullptr;
    releaseBuffers();
}

int heardBlockIndex() {
    return playback.heardIndex.load(std::memory_order_acquire);
}
int writeBlockIndex() {
    return playback.writeIndex.load(std::memory_order_acquire);
}

void blockPosition(int block, int* order, int* row, std::int32_t* milliseconds) {
    positionRecord r{0, 0, 0};
    if (playback.positionLog && block >= 0 && block < playback.blockCount)
        r = unpackPosition(playback.positionLog[block].load(std::memory_order_acquire));
    if (order) *order = r.order;
    if (row) *row = r.row;
    if (milliseconds) *milliseconds = r.milliseconds;
}
