// The playback state shared by the mixer and the output layer: sizes derived from the rate, the
// 16-bit ring, the float mix area, the position log and the flags between the two threads.
// Internal to the music subsystem.
#pragma once

#include "music/songmodel.h"
#include "winmm/winmm.h"

#include <atomic>
#include <cstdint>

// One block's position record: order (uint8), row (uint8), song time in ms (int32), packed into one
// word so that the main thread reads a whole record while the mixer thread may be rewriting it.
struct positionRecord {
    std::uint8_t order;
    std::uint8_t row;
    std::int32_t milliseconds;
};

inline std::uint64_t packPosition(const positionRecord& r) {
    return static_cast<std::uint64_t>(r.order) | (static_cast<std::uint64_t>(r.row) << 8) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.milliseconds)) << 32);
}
inline positionRecord unpackPosition(std::uint64_t w) {
    return {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>((w >> 8) & 0xFF),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(w >> 32))};
}

struct playbackState {
    int rate = 44100;
    float inverseRate = 1.0f / 44100; // single precision, as the song time sums it
    int blockFrames = 884;
    int ringFrames = 884000;
    int blockCount = 1000;
    int rampFrames = 128;
    float inverseRampFrames = 1.0f / 128;

    HWAVEOUT device = nullptr;
    // The device calls the buffers and stopSong make, set with the device by openAudio, so that
    // the replayer itself (the mixer, the buffers, offline rendering) links no audio device.
    struct deviceCalls {
        void (*reset)(HWAVEOUT device);                      // stops it playing the ring
        void (*unprepare)(HWAVEOUT device, WAVEHDR* header); // lets go of the ring's header
    };
    const deviceCalls* deviceControl = nullptr;
    int deviceRate = 44100;    // the rate openAudio opened the device with
    bool deviceOpened = false; // a real (or recording) device, not the null stand-in
    song* currentSong = nullptr;
    std::int16_t* ring = nullptr; // ringFrames x 2 samples
    int ringCapacity = 0;         // frames the ring was allocated for
    float* mixArea = nullptr;     // 16-byte aligned, ringFrames x 2 floats + 256 bytes
    WAVEHDR ringHeader{};
    std::atomic<std::uint64_t>* positionLog = nullptr; // blockCount packed records
    std::atomic<int> writeIndex{0};                    // written by the mixing thread only
    std::atomic<int> heardIndex{0};
    std::atomic<std::uint8_t> stopFlag{0}, busyFlag{0}, doneFlag{1};
    // The device position as the mixing thread reads it: the device counts bytes in 32 bits,
    // wrapping after 2^32 (6 h 45 min at 176,400 bytes per second); unwrapped here to 64.
    std::uint32_t lastDeviceBytes = 0;
    std::uint64_t deviceBytes = 0;
    std::atomic<std::uint64_t> heardFrames{
        0}; // deviceBytes / 4 as the mixing thread last read it, for others
    HANDLE thread = nullptr;

    // Virtual time: the mixer thread waits for the epoch to move instead of sleeping.
    std::atomic<std::uint64_t> wakeEpoch{0};
    std::atomic<std::uint64_t> polledEpoch{0};
};

extern playbackState playback;

// Derives the block, ring and ramp sizes for a rate.
void setPlaybackRate(int rate);
// The ring, the mix area and the position log for the current sizes; false (nothing held) when
// memory runs out. releaseBuffers keeps a ring an open device may still loop.
bool allocateBuffers();
void releaseBuffers();
// Resets the song and the channels for a start of playback.
void resetSong(song* s);
// Moves the wake epoch, so that a mixer thread waiting under virtual time polls again.
void wakeMixer();
