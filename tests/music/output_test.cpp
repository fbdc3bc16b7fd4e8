// Output and song handle in virtual time: the null device's clock, the heard block and its record,
// the wrap of the ring, the recording device's WAV, and a mixer thread that waits instead of
// spinning. Runs the mixer thread (label threads).
#include "music/songhandle.h"
#include "musictest.h"
#include "winmm/winmm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

using namespace musictest;

namespace {

constexpr int blockFrames = 884;

// Eight orders of one 64-row pattern at speed 3, 136 BPM (810 frames per tick, 2,430 per row),
// with a note on every row so the music is never silent.
std::vector<std::uint8_t> positionModule() {
    xmw::module m = basicModule(2, 64);
    m.speed = 3;
    m.tempo = 136;
    m.orders = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int r = 0; r < 64; ++r)
        m.patterns[0].at(r, r % 2) = {static_cast<std::uint8_t>(37 + r % 24), 1, 0, 0, 0};
    return xmw::writeXm(m);
}

// Order and row the song has reached at the last frame of the block that ends at frame `end`.
std::pair<int, int> positionAt(std::int64_t end) {
    std::int64_t row = (end - 1) / 810 / 3;
    return {static_cast<int>(row / 64 % 8), static_cast<int>(row % 64)};
}

std::int64_t nanosecondsOf(std::int64_t frames) {
    return (frames * 1000000000 + 44099) / 44100;
}

class VirtualTime : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        kernel::useVirtualTime();
        winmm::disableAudioDevice();
    }
};

TEST_F(VirtualTime, HeardBlockFollowsTheNullDevice) {
    std::vector<std::uint8_t> module = positionModule();
    songHandle handle(module.data(), static_cast<int>(module.size()), nullptr);
    ASSERT_NE(handle.loaded(), nullptr);
    std::int64_t before = kernel::nowNanoseconds();
    handle.play();
    std::int64_t start = kernel::nowNanoseconds();
    EXPECT_GE(start - before, 100000000); // the 0.1 s wait moved virtual time on
    EXPECT_EQ(handle.seconds(), 0.0);

    EXPECT_EQ(heardBlockIndex(), 0);
    EXPECT_EQ(handle.order(), 0);
    EXPECT_EQ(handle.row(), 0); // the first 20 ms block ends in row 0

    for (int block : {1, 3, 10, 57, 400, 999, 1000, 1001, 1500}) {
        kernel::setVirtualTime(start + nanosecondsOf(static_cast<std::int64_t>(block) * blockFrames + 442));
        waitForMixer();
        int heard = block % 1000;
        EXPECT_EQ(heardBlockIndex(), heard) << block;
        // The heard block was last mixed one ring (or none) ago: its record is the song's position
        // at the last frame of that mix.
        std::pair<int, int> want = positionAt(static_cast<std::int64_t>(block + 1) * blockFrames);
        EXPECT_EQ(handle.order(), want.first) << block;
        EXPECT_EQ(handle.row(), want.second) << block;
        EXPECT_EQ(writeBlockIndex(), heard) << block; // re-mixed up to the block being played
    }
    EXPECT_NEAR(handle.seconds(), 1500.5 * blockFrames / 44100, 1e-3);

    // Without time moving, the mixer thread waits: it uses (almost) no processor time.
    std::clock_t cpu = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, 0.05);
}

TEST_F(VirtualTime, PositionCarriesOnPastTheDevicesByteCountWrap) {
    // The device counts bytes in 32 bits: at 176,400 bytes a second the count wraps after
    // 24,347.9 s, at frame 2^30, in the middle of block 640 of the ring. The heard block must go
    // on from there, and the mixer re-mix only the blocks the device has played.
    std::vector<std::uint8_t> module = positionModule();
    songHandle handle(module.data(), static_cast<int>(module.size()), nullptr);
    ASSERT_NE(handle.loaded(), nullptr);
    handle.play();
    std::int64_t start = kernel::nowNanoseconds();
    constexpr std::int64_t wrapFrame = std::int64_t{1} << 30;
    auto blockAt = [](std::int64_t frame) { return static_cast<int>(frame % 884000 / blockFrames); };
    ASSERT_EQ(blockAt(wrapFrame), 640);

    // A second before the wrap (the mixer re-mixes up to a ring to catch up with the jump).
    std::int64_t first = wrapFrame - 44100;
    kernel::setVirtualTime(start + nanosecondsOf(first));
    waitForMixer();
    ASSERT_EQ(heardBlockIndex(), blockAt(first));
    std::int32_t firstMs = 0;
    blockPosition(heardBlockIndex(), nullptr, nullptr, &firstMs);

    // Then two seconds across it, 60 polls a second.
    for (std::int64_t frame = first; frame <= wrapFrame + 2 * 44100; frame += 735) {
        kernel::setVirtualTime(start + nanosecondsOf(frame));
        waitForMixer();
        ASSERT_EQ(heardBlockIndex(), blockAt(frame)) << "frame " << frame;
        ASSERT_EQ(writeBlockIndex(), blockAt(frame)) << "frame " << frame;
        // The music heard moved on as much as the time did (the song time sums whole
        // milliseconds per tick, so it runs a little slow): no burst of re-mixed blocks.
        std::int32_t ms = 0;
        blockPosition(heardBlockIndex(), nullptr, nullptr, &ms);
        double played = static_cast<double>(frame - first) / 44.1;
        ASSERT_NEAR(ms - firstMs, played, 30 + played * 0.1) << "frame " << frame;
    }
}

TEST_F(VirtualTime, RecordingDeviceWritesWhatItPlays) {
    char path[] = "/tmp/zanthopia-recording-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(winmm::useRecordingDevice(path));
    std::vector<std::uint8_t> module = positionModule();
    const std::int64_t frames = 2 * 44100 + 123;
    {
        songHandle handle(module.data(), static_cast<int>(module.size()), nullptr);
        ASSERT_NE(handle.loaded(), nullptr);
        handle.play();
        std::int64_t start = kernel::nowNanoseconds();
        for (std::int64_t t = 0; t <= frames; t += 735) { // 60 frames a second
            kernel::setVirtualTime(start + nanosecondsOf(std::min(t, frames)));
            waitForMixer();
        }
        kernel::setVirtualTime(start + nanosecondsOf(frames));
        waitForMixer();
    }
    ASSERT_TRUE(winmm::finishRecording());
    winmm::disableAudioDevice();

    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    ASSERT_EQ(wav.size(), 44 + static_cast<std::size_t>(frames) * 4);
    auto u32 = [&](std::size_t at) {
        return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | wav[at + 3] << 24;
    };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(24), 44100);
    EXPECT_EQ(u32(40), frames * 4);

    // Bit for bit the offline render of the same song.
    songPtr s = load(module);
    ASSERT_TRUE(beginOfflinePlayback(s.get(), 44100));
    std::vector<std::int16_t> offline;
    while (static_cast<std::int64_t>(offline.size()) < 2 * frames) {
        const std::int16_t* b = mixNextBlock();
        offline.insert(offline.end(), b, b + 2 * blockFrames);
    }
    endOfflinePlayback();
    std::size_t mismatches = 0;
    for (std::int64_t i = 0; i < 2 * frames; ++i) {
        std::int16_t got = static_cast<std::int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
        mismatches += got != offline[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(VirtualTime, UnloadableModuleKeepsPositionZero) {
    const std::uint8_t junk[] = "not a module at all";
    songHandle handle(junk, sizeof junk, nullptr);
    EXPECT_EQ(handle.loaded(), nullptr);
    handle.play();
    waitForMixer();
    EXPECT_EQ(handle.order(), 0);
    EXPECT_EQ(handle.row(), 0);
    EXPECT_FALSE(playSong(nullptr));
    EXPECT_FALSE(stopSong(nullptr));
}

} // namespace
