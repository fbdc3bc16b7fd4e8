/*
 * Plays a module on the audio device while the calling thread polls the song's position every 20
 * ms. Setup goes from loading through opening the device and applying the selection to starting
 * the song; teardown stops the song and closes the device before the selection is removed and the
 * song freed.
 */
#include "play.h"

#include "music/output.h"
#include "music/xmloader.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>
#include <unistd.h>

namespace xmrender {

namespace {
// The handler only sets this flag, as little else is allowed in a signal handler; the polling loop
// does the stopping.
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) {
    stopRequested = 1;
}
} // namespace

bool playModule(const std::vector<std::uint8_t>& bytes, const selection& choice, std::int64_t frames,
                const std::string& name, std::string& error) {
    song* s = loadModule(bytes, error);
    if (!s) return false;
    if (!openAudio(sampleRate)) {
        closeAudio();
        freeSong(s);
        error = "no audio device to play on";
        return false;
    }
    stopRequested = 0;
    auto previousInt = std::signal(SIGINT, requestStop);
    auto previousTerm = std::signal(SIGTERM, requestStop);
    applySelection(s, choice);
    playSong(s);
    const bool tty = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    std::set<int> visited;
    int lastOrder = -1;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The limit is measured by the clock since the start, not by counting the frames played.
        if (frames > 0 && seconds * sampleRate >= static_cast<double>(frames)) break;
        const int order = currentOrder(s), row = currentRow(s);
        // With orders 0, 1, 2, 1, the second 1 is already in visited and ends playback.
        if (order != lastOrder) {
            // The song has come back to an order it played: one pass is done.
            if (frames <= 0 && !visited.insert(order).second) break;
            lastOrder = order;
        }
        if (tty) {
            const int minutes = static_cast<int>(seconds / 60);
            // The carriage return rewrites the same line; 65.2 seconds shows as 1:05.2.
            std::fprintf(stderr, "\rxmrender: %s  order %3d of %d  pattern %3d  row %3d  %d:%04.1f ",
                         name.c_str(), order, s->songLength, s->orderTable[order & 0xFF], row, minutes,
                         seconds - 60.0 * minutes);
        }
    }
    if (tty) std::fputc('\n', stderr);
    stopSong(s);
    closeAudio();
    endSelection(s);
    freeSong(s);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    return true;
}

} // namespace xmrender
