// The beat clocks, the music-event table and the position tests.
#include "kernel/kernel.h"
#include "show/clocks.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

constexpr std::int64_t second = 1000000000;

class clocksTest : public ::testing::Test {
protected:
    // With the virtual clock, the ages set up below depend on advanceVirtualTime and not on how
    // fast the test machine runs.
    static void SetUpTestSuite() { kernel::useVirtualTime(); }
    void SetUp() override {
        // Distinct ages: A has run 3 s, B 2 s, the beat clock 1 s.
        flashClockA.restart();
        kernel::advanceVirtualTime(second);
        flashClockB.restart();
        kernel::advanceVirtualTime(second);
        beatClock.restart();
        kernel::advanceVirtualTime(second);
    }
    static double age(stopwatch& clock) { return clock.elapsedSeconds(); }
};

TEST(SongEvents, TableShape) {
    std::map<int, std::vector<int>> rows;
    for (const songEvent& e : songEvents) rows[e.pattern].push_back(e.row);
    // The common beat grid: every eighth row from 0 to 120, plus the extra rows 60, 118 and 124,
    // which makes 19 events.
    const std::vector<int> beats{0, 8, 16, 24, 32, 40, 48, 56, 60, 64, 72, 80, 88, 96, 104, 112, 118, 120, 124};
    for (int p : {3, 4, 6, 8, 15, 16, 17, 18, 22}) EXPECT_EQ(rows[p], beats) << "pattern " << p;
    std::vector<int> seven = beats;
    seven.push_back(126);
    EXPECT_EQ(rows[7], seven);
    EXPECT_EQ(rows[2], (std::vector<int>{118, 120, 124}));
    EXPECT_EQ(rows[5], (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 60, 64, 124}));
    EXPECT_EQ(rows[14], (std::vector<int>{0, 110, 111, 112, 114, 116, 118, 120, 122, 124, 126}));
    for (int p : {10, 11, 12, 13, 21}) EXPECT_EQ(rows[p].size(), 1u) << "pattern " << p;
    // count() works here because none of these patterns was looked up with rows[p] above;
    // operator[] would have inserted an empty entry and made the count 1.
    for (int p : {0, 1, 9, 19, 20}) EXPECT_EQ(rows.count(p), 0u) << "pattern " << p;
    // Strictly rising by pattern, then by row, which also rules out duplicate entries.
    for (int i = 1; i < songEventCount; ++i) {
        const songEvent &a = songEvents[i - 1], &b = songEvents[i];
        EXPECT_TRUE(a.pattern < b.pattern || (a.pattern == b.pattern && a.row < b.row)) << "entry " << i;
    }
    EXPECT_EQ(orderPatterns[0], 0);
    EXPECT_EQ(orderPatterns[20], 15);
    EXPECT_EQ(orderPatterns[29], 22);
}

// The order decides first and the row counts only within the same order: 4,0 is past 3,118
// although its row is smaller, and 2,127 is not although its row is larger.
TEST(PositionReached, Boundaries) {
    struct {
        int startOrder, startRow, order, row;
        bool reached;
    } const cases[] = {{3, 118, 3, 117, false}, {3, 118, 3, 118, true}, {3, 118, 4, 0, true},
                       {3, 118, 2, 127, false}, {0, 0, 0, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(positionReached(c.startOrder, c.startRow, c.order, c.row), c.reached)
            << c.startOrder << "," << c.startRow << " at " << c.order << "," << c.row;
}

// A position matches an event on its own row or on the next one. In pattern 2, row 117 matches the
// event at 118 and row 119 the one at 120, while row 121 finds nothing at 121 or 122.
TEST_F(clocksTest, AnEventRowActsOnItselfAndTheRowBefore) {
    struct {
        int order, row;
        bool restarts;
    } const cases[] = {
        {3, 117, true},  {3, 118, true},  {3, 119, true}, {3, 121, false}, // pattern 2: events at 118, 120, 124
        {0, 0, false},   {1, 7, false},   {14, 63, false},                 // patterns 0 and 9: none
        {30, 0, false},  {40, 118, false},                                 // outside the order list
        {20, 0, true},   {20, 7, true},   {20, 1, false},                  // pattern 15 beats
    };
    for (const auto& c : cases) {
        // Run again for each case, since an earlier case may have restarted clocks. The beat clock
        // is then 1 s old, so an age under 0.5 s proves a restart.
        SetUp();
        checkSongEvents(c.order, c.row);
        const bool restarted = age(beatClock) < 0.5;
        EXPECT_EQ(restarted, c.restarts) << "order " << c.order << " row " << c.row;
    }
}

TEST_F(clocksTest, EachMatchRestartsTheFlashClockThatRanLonger) {
    // One event: A (3 s) is older than B (2 s), so A restarts and B keeps running.
    checkSongEvents(3, 118);
    EXPECT_LT(age(flashClockA), 0.5);
    EXPECT_GT(age(flashClockB), 1.5);
    EXPECT_LT(age(beatClock), 0.5);

    // Two neighbouring events (pattern 14, rows 110 and 111, order 19): both flash clocks restart.
    SetUp();
    // The event at 110 restarts A, the older at 3 s. For the event at 111, A is at 0 s and B at 2
    // s, so B restarts too.
    checkSongEvents(19, 110);
    EXPECT_LT(age(flashClockA), 0.5);
    EXPECT_LT(age(flashClockB), 0.5);

    // Equal ages: B restarts.
    flashClockA.restart();
    flashClockB.restart();
    kernel::advanceVirtualTime(second);
    // Makes the tie exact. Order 20, row 0 matches a single event, so just one clock restarts and
    // shows which one wins.
    flashClockA.start = flashClockB.start;
    checkSongEvents(20, 0);
    EXPECT_EQ(flashClockB.start, kernel::nowNanoseconds());
    EXPECT_NE(flashClockA.start, flashClockB.start);
}

TEST_F(clocksTest, ElapsedSecondsCountsFromTheRestart) {
    stopwatch clock;
    kernel::advanceVirtualTime(second / 4);
    const double first = clock.elapsedSeconds();
    const double again = clock.elapsedSeconds();
    EXPECT_DOUBLE_EQ(first, 0.25);
    EXPECT_GE(again, first);
    // Each reading also stores its time in last, so after two readings without an advance it
    // equals the current time.
    EXPECT_EQ(clock.last, kernel::nowNanoseconds());
    clock.restart();
    EXPECT_DOUBLE_EQ(clock.elapsedSeconds(), 0.0);
}

} // namespace
