/*
 * Measures time with the performance counter and ties it to the music. Each frame the song
 * position is turned into a pattern number through the order list and compared with the table of
 * marked rows; a match restarts the beat clock and one of the two flash clocks. The scene code
 * then reads the clocks to see how long ago the last beat was.
 */
#include "show/clocks.h"

#include "kernel/kernel.h"

stopwatch::stopwatch() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    frequency = value.QuadPart;
    QueryPerformanceCounter(&value);
    start = value.QuadPart;
    last = start;
}

void stopwatch::restart() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    start = value.QuadPart;
}

double stopwatch::elapsedSeconds() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    last = value.QuadPart;
    // Subtracting before converting keeps the small difference exact even when the counter itself
    // is very large.
    return static_cast<double>(last - start) / static_cast<double>(frequency); // difference in 64 bits first
}

stopwatch beatClock;
stopwatch flashClockA;
stopwatch flashClockB;

const std::int32_t orderPatterns[orderCount] = {0,  0,  1,  2,  3,  3,  4,  5,  6,  6,  6,  7,  8,  8,  9,
                                                10, 11, 12, 13, 14, 15, 16, 15, 16, 17, 18, 19, 20, 21, 22};

// The 19 rows of a full pattern: every beat, with the off-beat at 60 and the fill at 118, 120, 124.
#define BEATS(p)                                                                                                 \
    {p, 0}, {p, 8}, {p, 16}, {p, 24}, {p, 32}, {p, 40}, {p, 48}, {p, 56}, {p, 60}, {p, 64}, {p, 72}, {p, 80},       \
        {p, 88}, {p, 96}, {p, 104}, {p, 112}, {p, 118}, {p, 120}, {p, 124}

const songEvent songEvents[songEventCount] = {
    {2, 118}, {2, 120}, {2, 124},
    BEATS(3), BEATS(4),
    {5, 0}, {5, 8}, {5, 16}, {5, 24}, {5, 32}, {5, 40}, {5, 48}, {5, 56}, {5, 60}, {5, 64}, {5, 124},
    BEATS(6),
    BEATS(7), {7, 126},
    BEATS(8),
    {10, 124},
    {11, 0}, {12, 0}, {13, 0},
    {14, 0}, {14, 110}, {14, 111}, {14, 112}, {14, 114}, {14, 116}, {14, 118}, {14, 120}, {14, 122}, {14, 124},
    {14, 126},
    BEATS(15), BEATS(16), BEATS(17), BEATS(18),
    {21, 0},
    BEATS(22),
};
#undef BEATS

bool positionReached(int startOrder, int startRow, int order, int row) {
    // The order decides first: from a start of (3, 118), position (4, 0) counts as reached
    // although its row is smaller.
    return order > startOrder || (order == startOrder && row >= startRow);
}

void checkSongEvents(int order, int row) {
    if (order < 0 || order >= orderCount) return; // outside the order list
    const std::int32_t pattern = orderPatterns[order];
    for (const songEvent& event : songEvents) {
        // An event at row 8 matches while row 7 or row 8 is heard, and again in each frame that
        // stays there. One call can match two events, as rows 110 and 111 of pattern 14 do at row
        // 110.
        if (event.pattern != pattern || (event.row != row && event.row != row + 1)) continue;
        beatClock.restart();
        const double a = flashClockA.elapsedSeconds();
        const double b = flashClockB.elapsedSeconds();
        // The clock that has run longer restarts, and a tie goes to B. With a = 0.4 and b = 0.9, B
        // restarts and A is then the older, so successive events alternate and one flash can fade
        // out while the next begins.
        if (b >= a)
            flashClockB.restart();
        else
            flashClockA.restart();
    }
}
