/*
 * Exercises the platform layer: the random sequence, MulDiv, the clock, threads and debug output.
 * The random state, the clock and the output sink are shared by the whole process, so tests seed
 * or install what they need. Virtual time is switched on and not switched off again here, so later
 * tests in the same run may find it active.
 */
#include "kernel/crtrand.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace {

TEST(CrtRand, FollowsTheRuntimeSequence) {
    struct {
        std::uint32_t seed;
        std::vector<int> first;
    } const cases[] = {
        {0, {38, 7719, 21238, 2437, 8855}},
        {1, {41, 18467, 6334, 26500, 19169}},
    };
    for (const auto& c : cases) {
        // Each call steps the state by state * 214013 + 2531011 and returns bits 16 to 30. Seed 1
        // leads to 2745024, and shifting that right by 16 gives 41.
        crtRand::srand(c.seed);
        for (int expected : c.first) EXPECT_EQ(crtRand::rand(), expected) << "seed " << c.seed;
    }
}

TEST(CrtRand, OneSharedStateContinuesAcrossCallers) {
    crtRand::srand(1);
    crtRand::rand();
    const std::uint32_t afterOne = crtRand::state();
    EXPECT_EQ(afterOne, 1u * 214013u + 2531011u);
    EXPECT_EQ(crtRand::rand(), 18467);
}

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesZeroDivisor) {
    // Halves move away from zero: 7 / -2 = -3.5 becomes -4. Zero divisors and overflow yield -1,
    // which is also the proper answer for -1 * 1 / 2, so the result alone cannot signal an error.
    struct {
        int number, numerator, denominator, expected;
    } const cases[] = {
        {36, 96, 72, 48}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {5, 1, 3, 2}, {7, 1, -2, -4}, {1, 1, 0, -1},
        {2147483647, 2, 1, -1}, // overflow of the result
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(TimeSource, VirtualTimeMovesOnlyWhenTold) {
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(frequency.QuadPart, 1000000000);
    kernel::useVirtualTime();
    ASSERT_TRUE(kernel::virtualTime());
    QueryPerformanceCounter(&before);
    Sleep(50); // returns at once under virtual time
    QueryPerformanceCounter(&after);
    EXPECT_EQ(after.QuadPart, before.QuadPart);

    const DWORD ticks = GetTickCount();
    kernel::advanceVirtualTime(1500000000); // 1.5 s
    QueryPerformanceCounter(&after);
    EXPECT_EQ(after.QuadPart - before.QuadPart, 1500000000);
    // The counter runs in nanoseconds and the tick count in milliseconds. Unsigned subtraction
    // stays correct even if the tick count wraps.
    EXPECT_EQ(GetTickCount() - ticks, 1500u);

    kernel::setVirtualTime(before.QuadPart); // never backwards
    EXPECT_EQ(kernel::nowNanoseconds(), after.QuadPart);
}

TEST(Threads, RunDetachedAndAcceptTheTopPriority) {
    // Static storage, because the thread is not joined and could outlive a test that gave up
    // waiting.
    static std::atomic<int> ran{0};
    HANDLE thread = CreateThread(nullptr, 0, [](void* p) -> DWORD {
        static_cast<std::atomic<int>*>(p)->store(7);
        return 0;
    }, &ran, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Refused real-time scheduling is not a failure.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_TRUE(CloseHandle(thread));
    for (int i = 0; i < 2000 && ran.load() != 7; ++i) {
        // A real pause is needed, since Sleep can return at once under virtual time. Up to 2000
        // rounds of 1 ms allow about two seconds.
        struct timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    EXPECT_EQ(ran.load(), 7);
}

TEST(DebugOutput, GoesToTheInstalledSink) {
    std::string seen;
    kernel::setDebugOutputSink([](const char* text, void* context) { *static_cast<std::string*>(context) += text; },
                               &seen);
    OutputDebugStringA("hello ");
    OutputDebugStringA("world");
    // The sink holds a pointer to a local string, so it has to be removed before that string goes
    // away.
    kernel::setDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(seen, "hello world");
    EXPECT_NE(kernel::systemErrorText(2), nullptr); // ENOENT has a text
    EXPECT_EQ(kernel::systemErrorText(0), nullptr);
}

} // namespace

namespace {
TEST(TimeSource, OtherThreadsSleepAtTheVirtualPace) {
    kernel::useVirtualTime();
    static std::atomic<int> state{0};
    static std::atomic<std::int64_t> wokeAt{0};
    HANDLE sleeper = CreateThread(nullptr, 0, [](void*) -> DWORD {
        state.store(1);
        Sleep(5);
        // Stored before state becomes 2, so whoever sees 2 can also read the wake time.
        wokeAt.store(kernel::nowNanoseconds());
        state.store(2);
        return 0;
    }, nullptr, 0, nullptr);
    ASSERT_NE(sleeper, nullptr);
    CloseHandle(sleeper);
    while (state.load() != 1) std::this_thread::yield();
    const std::int64_t start = kernel::nowNanoseconds();
    // Waits in real time to let the other thread enter its Sleep. The virtual clock stands still
    // meanwhile, so `start` is still the moment that sleep begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(state.load(), 1) << "woke although the clock stood still";
    kernel::advanceVirtualTime(3000000); // not yet far enough
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(state.load(), 1) << "woke after 3 of its 5 ms";
    // Brings the total to 6 ms, past the 5 ms requested.
    kernel::advanceVirtualTime(3000000);
    while (state.load() != 2) std::this_thread::yield();
    EXPECT_GE(wokeAt.load() - start, 5000000);
}
} // namespace
