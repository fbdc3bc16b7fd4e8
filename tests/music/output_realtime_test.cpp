// Without an audio device, in real time: the null device keeps the pace of the clock and the
// mixer thread sleeps between its polls. Runs the mixer thread (label threads).
#include "music/songhandle.h"
#include "musictest.h"
#include "winmm/winmm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

TEST(RealTime, NullDeviceAdvancesAtThePaceOfTheClock) {
    winmm::disableAudioDevice();
    xmw::module m = musictest::basicModule(2, 64);
    m.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    std::vector<std::uint8_t> bytes = xmw::writeXm(m);
    songHandle handle(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    ASSERT_NE(handle.loaded(), nullptr);
    handle.play();
    auto wallStart = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int heard = heardBlockIndex();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // About 20 blocks in 400 ms; generous bounds for loaded machines and sanitizers.
    EXPECT_GE(heard, 5);
    EXPECT_LE(heard, static_cast<int>(wall * 1000 / 20) + 3);
    EXPECT_LT(cpu, 0.5 * wall); // polls with sleeps, never spins
    EXPECT_GT(handle.seconds(), 0.39);
}

} // namespace
