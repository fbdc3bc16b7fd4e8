// The waveOut stand-in without sound hardware: formats, headers, the null device's clock in virtual
// time, the endless loop, and the recording device's WAV.
#include "winmm/winmm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const WAVEFORMATEX cdFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// A little more than one frame of cdFormat, in nanoseconds of the clock.
constexpr std::int64_t frameTime = 1000000000 / 44100 + 1;

// Stereo samples numbered 0, 1, 2, ... for `frames` frames.
std::vector<std::int16_t> countingSamples(std::size_t frames) {
    std::vector<std::int16_t> samples(2 * frames);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i);
    return samples;
}

// A header playing all of `samples` in an endless loop (not prepared yet).
WAVEHDR loopingHeader(std::vector<std::int16_t>& samples) {
    WAVEHDR h{};
    h.lpData = reinterpret_cast<char*>(samples.data());
    h.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    h.dwLoops = 0xFFFFFFFFu;
    return h;
}

class Winmm : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kernel::useVirtualTime(); }

    // Opens the SDL device on SDL's dummy driver, which consumes the buffer at the pace of the
    // clock without any hardware; false when that driver is missing.
    static bool openSdlDummy(HWAVEOUT& d) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("ZANTHOPIA_NO_AUDIO");
        winmm::useDefaultDevice();
        d = nullptr;
        const MMRESULT opened = waveOutOpen(&d, WAVE_MAPPER, &cdFormat, 0, 0, CALLBACK_NULL);
        winmm::disableAudioDevice();
        return opened == MMSYSERR_NOERROR;
    }
};

DWORD position(HWAVEOUT d) {
    MMTIME t{};
    t.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(d, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.wType, TIME_BYTES);
    return t.u.cb;
}

TEST_F(Winmm, OpenChecksFormatAndDevice) {
    winmm::disableAudioDevice();
    HWAVEOUT d = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(waveOutOpen(&d, WAVE_MAPPER, &cdFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(d, nullptr);
    WAVEFORMATEX eight = cdFormat;
    eight.wBitsPerSample = 8;
    EXPECT_EQ(winmm::openNullDevice(&d, &eight), WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(&d, WAVE_MAPPER, &cdFormat, 1234, 0, 0x30000), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetPosition(nullptr, nullptr, 0), MMSYSERR_INVALHANDLE);
}

TEST_F(Winmm, NullDeviceFollowsTheTimeSourceAndLoops) {
    HWAVEOUT d = nullptr;
    ASSERT_EQ(winmm::openNullDevice(&d, &cdFormat), MMSYSERR_NOERROR);
    EXPECT_EQ(winmm::kindOf(d), winmm::deviceKind::null);
    std::vector<std::int16_t> ring(2 * 1000);
    WAVEHDR h = loopingHeader(ring);
    EXPECT_EQ(waveOutWrite(d, &h, sizeof h), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(d, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_TRUE(h.dwFlags & WHDR_PREPARED);
    kernel::advanceVirtualTime(12345678); // before the write, time does not count
    EXPECT_EQ(position(d), 0u);
    ASSERT_EQ(waveOutWrite(d, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(position(d), 0u);
    kernel::advanceVirtualTime(1000000000); // one second: 176,400 bytes, past the buffer's end
    EXPECT_EQ(position(d), 176400u);
    kernel::advanceVirtualTime(22675); // just short of one more frame (22,675.7 ns)
    EXPECT_EQ(position(d), 176400u);
    kernel::advanceVirtualTime(1);
    EXPECT_EQ(position(d), 176404u);
    EXPECT_EQ(waveOutUnprepareHeader(d, &h, sizeof h), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(d), MMSYSERR_NOERROR);
    EXPECT_EQ(position(d), 0u);
    EXPECT_EQ(waveOutClose(d), MMSYSERR_NOERROR);
}

TEST_F(Winmm, RecordingDeviceAppendsWhatItPlays) {
    char path[] = "/tmp/zanthopia-winmm-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(winmm::useRecordingDevice(path));
    HWAVEOUT d = nullptr;
    ASSERT_EQ(waveOutOpen(&d, WAVE_MAPPER, &cdFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(winmm::kindOf(d), winmm::deviceKind::recording);
    std::vector<std::int16_t> ring = countingSamples(100);
    WAVEHDR h = loopingHeader(ring);
    waveOutPrepareHeader(d, &h, sizeof h);
    waveOutWrite(d, &h, sizeof h);
    kernel::advanceVirtualTime(60 * frameTime);
    position(d); // frames 0..59 are recorded
    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<std::int16_t>(-1 - static_cast<int>(i));
    kernel::advanceVirtualTime(90 * frameTime); // 150 frames in all: the buffer loops once
    waveOutReset(d);                            // records up to now
    waveOutClose(d);
    EXPECT_EQ(winmm::recordedBytes(), 150u * 4);
    ASSERT_TRUE(winmm::finishRecording());
    winmm::disableAudioDevice();

    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    ASSERT_EQ(wav.size(), 44u + 600u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    auto sampleAt = [&](std::size_t i) {
        return static_cast<std::int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
    };
    EXPECT_EQ(sampleAt(0), 0);
    EXPECT_EQ(sampleAt(119), 119);      // frame 59, right: recorded before the change
    EXPECT_EQ(sampleAt(120), -1 - 120); // frame 60 onwards: the new contents
    EXPECT_EQ(sampleAt(2 * 100), -1);   // frame 100: the loop back to the start
    EXPECT_EQ(sampleAt(2 * 149 + 1), -1 - (2 * 49 + 1));
}

TEST_F(Winmm, SdlDeviceLoopsAtThePaceOfTheClock) {
    HWAVEOUT d = nullptr;
    if (!openSdlDummy(d)) GTEST_SKIP() << "no SDL dummy audio driver";
    EXPECT_EQ(winmm::kindOf(d), winmm::deviceKind::sdl);
    std::vector<std::int16_t> ring(2 * 4410);
    WAVEHDR h = loopingHeader(ring);
    waveOutPrepareHeader(d, &h, sizeof h);
    waveOutWrite(d, &h, sizeof h);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DWORD bytes = position(d);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(bytes % 4, 0u);
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, static_cast<DWORD>(seconds * 176400) + 4 * 8192); // at most a device buffer ahead
    EXPECT_GT(bytes, h.dwBufferLength);                                // the 100 ms buffer looped
    waveOutReset(d);
    EXPECT_EQ(waveOutClose(d), MMSYSERR_NOERROR);
}

TEST_F(Winmm, SdlDeviceReportsWhatHasBeenHeardNotWhatItCopied) {
    // SDL copies 1,024 frames (23 ms) at a time and plays them afterwards: the position may not
    // run ahead of the time since waveOutWrite (the dummy driver plays in real time, up to the 1 %
    // its 23 ms wait is shorter than the buffer). Several writes, each at another phase of
    // SDL's buffer.
    HWAVEOUT d = nullptr;
    if (!openSdlDummy(d)) GTEST_SKIP() << "no SDL dummy audio driver";
    std::vector<std::int16_t> ring(2 * 44100);
    WAVEHDR h = loopingHeader(ring);
    waveOutPrepareHeader(d, &h, sizeof h);
    using clock = std::chrono::steady_clock;
    for (int phase = 0; phase < 5; ++phase) {
        std::this_thread::sleep_for(std::chrono::microseconds(4700 * phase));
        clock::time_point start = clock::now();
        waveOutWrite(d, &h, sizeof h);
        DWORD previous = 0;
        double seconds = 0;
        while (seconds < 0.15) {
            DWORD bytes = position(d);
            seconds = std::chrono::duration<double>(clock::now() - start).count();
            ASSERT_GE(bytes, previous) << "phase " << phase; // never goes back
            ASSERT_LE(bytes, (seconds * 1.02 + 0.001) * 176400) << "phase " << phase << " at " << seconds;
            previous = bytes;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        EXPECT_GE(previous, 0.05 * 176400) << "phase " << phase; // and it did play
        waveOutReset(d);
        EXPECT_EQ(position(d), 0u);
    }
    EXPECT_EQ(waveOutClose(d), MMSYSERR_NOERROR);
}

TEST_F(Winmm, RecordingSinkReceivesWhatIsPlayedInOrder) {
    std::vector<std::uint8_t> got;
    winmm::useRecordingSink(
        [](void* context, const std::uint8_t* bytes, std::size_t size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), bytes, bytes + size);
        },
        &got);
    HWAVEOUT d = nullptr;
    ASSERT_EQ(waveOutOpen(&d, WAVE_MAPPER, &cdFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(winmm::kindOf(d), winmm::deviceKind::recording);
    std::vector<std::int16_t> ring = countingSamples(100);
    WAVEHDR h = loopingHeader(ring);
    waveOutPrepareHeader(d, &h, sizeof h);
    waveOutWrite(d, &h, sizeof h);
    kernel::advanceVirtualTime(30 * frameTime);
    position(d);
    EXPECT_EQ(got.size(), 30u * 4); // exactly what was played by now, no more
    kernel::advanceVirtualTime(120 * frameTime);
    waveOutReset(d);
    waveOutClose(d);
    EXPECT_TRUE(winmm::finishRecording());
    winmm::disableAudioDevice();
    ASSERT_EQ(got.size(), 150u * 4);
    for (std::size_t f = 0; f < 150; ++f) { // the loop wraps at frame 100
        std::int16_t left = static_cast<std::int16_t>(got[4 * f] | got[4 * f + 1] << 8);
        ASSERT_EQ(left, static_cast<std::int16_t>(2 * (f % 100))) << f;
    }
}

TEST_F(Winmm, RecordingNeedsAWritableFile) {
    const char* error = nullptr;
    EXPECT_FALSE(winmm::useRecordingDevice("/nonexistent-directory/x.wav", &error));
    EXPECT_STREQ(error, "cannot create the recording file");
    EXPECT_FALSE(winmm::finishRecording());
}

} // namespace
