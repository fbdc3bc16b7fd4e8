// The show's handle on its music: loads the embedded module from memory, starts it, and answers
// the order and row being heard and the seconds since the start.
#pragma once

#include "music/stopwatchmend.h"
#include "show/clocks.h"

#include <cstdint>

struct song; // music/songmodel.h, kept out of the show's code
// As in music/songmodel.h: an optional source of sample data.
using sampleHookFunction = void (*)(void* destination, std::int32_t byteCount, int bits, int instrumentIndex,
                                    int sampleIndex);

class songHandle {
  public:
    // Installs the memory stream over the module, opens the audio device (a machine without one
    // plays silently) and loads the module.
    songHandle(const void* bytes, int count, sampleHookFunction sampleHook);
    ~songHandle(); // frees the song, then closes the device
    songHandle(const songHandle&) = delete;
    songHandle& operator=(const songHandle&) = delete;

    void play(); // after 0.1 s on the stopwatch: restarts it and starts the song
    int order(); // of the block being heard; 0 without a song
    int row();
    // Since play's start of the song (includes the pre-mixing of the ring). In real time the
    // stopwatch is mended to stay in step with the heard position (see stopwatchmend.h); under
    // virtual time it is the stopwatch alone.
    double seconds();

    song* loaded() const { return loadedSong; } // null when the module could not be loaded

  private:
    song* loadedSong = nullptr;
    stopwatch clock;
    stopwatchMend mend;
};
