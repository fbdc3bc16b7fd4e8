// Audio output: the looping 16-bit ring on the waveform device, the mixer thread that re-mixes
// each block as soon as the device has left it, the per-block position log, and offline rendering
// through the same fillBlock path.
//
// [SECTION] Device and playback   openAudio .. currentRow
// [SECTION] Between the threads   waitUntilMixerIdle, waitForMixer
// [SECTION] Offline rendering     beginOfflinePlayback .. endOfflinePlayback
#pragma once

#include "kernel/kernel.h"
#include "music/songmodel.h"

#include <cstdint>

// [SECTION] Device and playback
// False while the stream callbacks are incomplete or when the default device cannot be opened.
// Without a device the null device stands in: playback runs silently, its position following the
// time source at 176,400 bytes per second from the moment the ring is written.
bool openAudio(int rate);
void closeAudio();
bool playSong(song* s);          // false for null: pre-mixes the whole ring, starts the device and the thread
bool stopSong(song* s);          // false for null: stops the thread; the device holds the ring
int currentOrder(const song* s); // 0..255, of the block being heard; 0 for null
int currentRow(const song* s);
// The seconds of music the device has played since playSong started `s` (as the mixer thread last
// polled it); -1 for null or when `s` is not playing.
double heardSeconds(const song* s);
// For tests: while held, the device's position stands still for the mixer thread, as a stalled
// audio device's does; released, it plays on from there.
void holdDevicePosition(bool held);
// The thread procedure.
DWORD mixerThread(void* parameter);

// [SECTION] Between the threads
// Spins until the mixer thread is not inside a block.
void waitUntilMixerIdle();
// Virtual time: returns when the mixer thread has polled the device at the current time and
// re-mixed what that required, so a following currentOrder/currentRow is settled. Returns at once
// when no mixer thread runs. (Under virtual time the mixer thread waits for this call instead of
// sleeping, so it never spins.)
void waitForMixer();

// [SECTION] Offline rendering (tools, tests, benchmarks)
// These, stopSong, waitUntilMixerIdle and the inspection below belong to the replayer itself
// (playback.cpp, library music_replayer): a program that only renders links no audio device.
// The playback state for `s` at `rate` without any device or thread: no ring is pre-mixed; each
// mixNextBlock runs fillBlock once. Fails for null or while a song plays on a device.
bool beginOfflinePlayback(song* s, int rate);
// Mixes one block (blockFrameCount() frames); returns its 16-bit interleaved samples, valid until
// the next call, and fills order, row and song time of the block's last frame when asked.
const std::int16_t* mixNextBlock(int* order = nullptr, int* row = nullptr,
                                 std::int32_t* milliseconds = nullptr);
int blockFrameCount();
// The block mixNextBlock last returned as the mixer made it, before its 16-bit conversion:
// interleaved floats on the 16-bit scale (32768 is full scale), not clipped. Valid as long as
// that block; null when not playing offline.
const float* mixedFloatBlock();
void endOfflinePlayback();

// Inspection for tests: the heard and write indices and a block's position record.
int heardBlockIndex();
int writeBlockIndex();
void blockPosition(int block, int* order, int* row, std::int32_t* milliseconds);
