#include "music/songhandle.h"

#include "kernel/kernel.h"
#include "music/output.h"
#include "music/streams.h"
#include "music/xmloader.h"

songHandle::songHandle(const void* bytes, int count, sampleHookFunction sampleHook) {
    setMemorySource(bytes, count);
    setStreamCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    openAudio(44100); // without a device the null device keeps the time
    loadedSong = loadSong(nullptr, sampleHook);
}

songHandle::~songHandle() {
    freeSong(loadedSong);
    closeAudio();
}

void songHandle::play() {
    clock.restart();
    for (;;) {
        double elapsed = clock.elapsedSeconds();
        if (elapsed >= 0.1) break;
        // Virtual time stands still: move it on by what is missing rather than wait for ever.
        if (kernel::virtualTime())
            kernel::advanceVirtualTime(static_cast<std::int64_t>((0.1 - elapsed) * 1e9) + 1);
    }
    clock.restart();
    mend = stopwatchMend{};
    playSong(loadedSong);
}

int songHandle::order() {
    return currentOrder(loadedSong);
}
int songHandle::row() {
    return currentRow(loadedSong);
}
double songHandle::seconds() {
    const double elapsed = clock.elapsedSeconds();
    if (kernel::virtualTime()) return elapsed; // the capture's frames follow the stopwatch alone
    const double heard = heardSeconds(loadedSong);
    return heard < 0 ? elapsed : mend.mended(elapsed, heard);
}
