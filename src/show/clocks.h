// The show's timing: stopwatches over the performance counter, the three beat clocks that the
// music restarts, and the tests on the song position that pick scenes and restart the clocks.
#pragma once

#include <cstdint>

class stopwatch {
public:
    stopwatch();                // reads the frequency, then the counter into start
    void restart();             // reads the counter into start
    double elapsedSeconds();    // reads the counter into last; (last - start) / frequency

    std::int64_t frequency; // counts per second
    std::int64_t start;     // counter at the last (re)start
    std::int64_t last;      // counter read by the last elapsedSeconds
};

// Constructed during static initialisation, so until their first restart they measure the time
// since the process started.
extern stopwatch beatClock;   // restarted at every music event
extern stopwatch flashClockA; // restarted at an event when it has run longer than flashClockB
extern stopwatch flashClockB; // restarted at an event when it has run at least as long as flashClockA

struct songEvent {
    std::int32_t pattern;
    std::int32_t row;
};

constexpr int orderCount = 30;
constexpr int songEventCount = 221;
extern const std::int32_t orderPatterns[orderCount];      // the song's order list
extern const songEvent songEvents[songEventCount];        // marked rows, sorted by pattern then row

// (order, row) is at or past (startOrder, startRow).
bool positionReached(int startOrder, int startRow, int order, int row);
// Once per frame with the position being heard: restarts the clocks on and just before marked rows.
void checkSongEvents(int order, int row);
