// The playback state, its buffers and the offline path: what the mixer needs without any
// audio device (output.cpp adds the device and the mixer thread).
#include "music/playback.h"
#include "music/mixer.h"
#include "music/output.h"
#include "music/sequencer.h"

#include <cstdlib>
#include <cstring>
#include <new>

playbackState playback;

namespace {
bool offline = false;
} // namespace

void wakeMixer() {
    playback.wakeEpoch.fetch_add(1, std::memory_order_acq_rel);
    playback.wakeEpoch.notify_all();
}

void waitUntilMixerIdle() {
    while (playback.busyFlag.load(std::memory_order_acquire) != 0) {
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
    if (p.device && p.deviceControl && (p.ringHeader.dwFlags & WHDR_PREPARED)) {
        // The device keeps looping the ring until closeAudio; ours reads it only while playing, so
        // the ring is released only when the device no longer plays it.
        p.deviceControl->unprepare(p.device, &p.ringHeader);
        p.ringHeader.dwFlags &= ~WHDR_PREPARED;
    }
    std::free(p.mixArea);
    p.mixArea = nullptr;
    p.currentSong = nullptr;
    delete[] p.positionLog;
    p.positionLog = nullptr;
    return true;
}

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
        if (p.device && p.deviceControl) p.deviceControl->reset(p.device);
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
    // Every offline block is mixed into the first slot: a long render touches one block of the
    // ring and of the mixing area, not all of them (the samples do not depend on the slot).
    const int k = 0;
    playback.writeIndex.store(k);
    fillBlock();
    blockPosition(k, order, row, milliseconds);
    return playback.ring + static_cast<std::size_t>(k) * playback.blockFrames * 2;
}

int blockFrameCount() {
    return playback.blockFrames;
}

const float* mixedFloatBlock() {
    return offline ? playback.mixArea : nullptr; // the first slot: see mixNextBlock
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
