// In real time: without an audio device the null device keeps the pace of the clock and the mixer
// thread sleeps between its polls; with SDL's dummy driver the SDL device plays the ring the mixer
// thread keeps re-mixing. Runs the mixer thread and SDL's (label threads).
#include "music/output.h"
#include "music/songhandle.h"
#include "musictest.h"
#include "winmm/winmm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

TEST(RealTime, SdlDeviceDrivesTheMixer) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("ZANTHOPIA_NO_AUDIO");
    winmm::useDefaultDevice();
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    HWAVEOUT probe = nullptr;
    if (waveOutOpen(&probe, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        GTEST_SKIP() << "no SDL dummy audio driver";
    waveOutClose(probe);
    xmw::module m = musictest::basicModule(2, 64); // speed 6 at 125 BPM: 5,292 frames a row
    for (int r = 0; r < 64; ++r)
        m.patterns[0].at(r, r % 2) = {static_cast<std::uint8_t>(37 + r % 24), 1, 0, 0, 0};
    std::vector<std::uint8_t> bytes = xmw::writeXm(m);
    songHandle handle(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    winmm::disableAudioDevice();
    ASSERT_NE(handle.loaded(), nullptr);
    // The clock starts before play: on a loaded machine play may return well after the device
    // has started, and what is heard then is ahead of a clock started after it.
    const auto start = std::chrono::steady_clock::now();
    handle.play();
    int previous = 0;
    double seconds = 0;
    // 0.8 s at least, then on until ten blocks were heard: a loaded machine may give the device's
    // thread little time, and this is about the device driving the mixer, not its speed.
    while (seconds < 0.8 || (previous < 10 && seconds < 30)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7)); // a frame of the show, about
        int heard = heardBlockIndex();
        int recorded = 0;
        blockPosition(heard, nullptr, &recorded, nullptr);
        int row = handle.row();
        bool settled = heardBlockIndex() == heard; // else the mixer may have re-mixed `heard` meanwhile
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_GE(heard, previous);
        // What is heard is never ahead of the time since play was called (the dummy driver plays
        // in real time, up to 1 % fast), and its record is the song's position at that block's end.
        ASSERT_LE(heard * 884, (seconds * 1.02 + 0.005) * 44100) << seconds;
        if (settled) {
            EXPECT_EQ(recorded, ((heard + 1) * 884 - 1) / 5292 % 64) << heard;
            EXPECT_EQ(row, recorded) << heard;
        }
        previous = heard;
    }
    EXPECT_GE(previous, 10); // 40 blocks in 0.8 s when the machine is idle
}

// A stalled audio device (here the null device's position held for 1.5 s) leaves the picture's
// clock ahead of the music only until the music moves again: within a second of the device
// playing on, the song handle's seconds are as far from the heard position as before.
TEST(RealTime, StalledDeviceLeavesThePictureInStepWithTheMusic) {
    winmm::disableAudioDevice();
    xmw::module m = musictest::basicModule(2, 64);
    m.orders = {0, 0, 0, 0};
    for (int r = 0; r < 64; ++r)
        m.patterns[0].at(r, r % 2) = {static_cast<std::uint8_t>(37 + r % 24), 1, 0, 0, 0};
    std::vector<std::uint8_t> bytes = xmw::writeXm(m);
    songHandle handle(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    ASSERT_NE(handle.loaded(), nullptr);
    handle.play();
    // The offset over frames of the show: the song handle's seconds less the heard song time.
    auto offsetOver = [&](double seconds) {
        double sum = 0;
        int count = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            sum += handle.seconds() - heardSeconds(handle.loaded());
            ++count;
        }
        return sum / count;
    };
    offsetOver(1.5);
    const double before = offsetOver(0.5);
    holdDevicePosition(true);
    const double stalled = offsetOver(1.5);
    holdDevicePosition(false);
    offsetOver(1.0);
    const double after = offsetOver(0.5);
    EXPECT_GT(stalled - before, 0.5); // the stall was seen by the picture's clock
    EXPECT_NEAR(after, before, 0.1) << "before " << before << ", stalled " << stalled;
}

} // namespace
