// The mixer: runs cut at loop ends, ramps, the tick grid across blocks, and the 16-bit conversion.
#include "music/mixer.h"
#include "music/modulators.h"
#include "music/playback.h"
#include "musictest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr std::uint64_t one = 1ull << 32;

// A sample whose frame i holds i (so positions can be read back from the output).
struct rampSample {
    std::vector<std::int16_t> frames;
    sample s{};
    rampSample(std::uint32_t length, std::uint32_t loopStart, std::uint32_t loopLength, int loopType) {
        frames.resize(length + 8);
        for (std::uint32_t i = 0; i < length; ++i)
            frames[i] = static_cast<std::int16_t>(i);
        s.data = frames.data();
        s.length = length;
        s.loopStart = loopStart;
        s.loopLength = loopLength;
        s.loopType = static_cast<std::uint8_t>(loopType);
        std::uint32_t end = loopStart + loopLength;
        if (loopType == 2) frames[end] = frames[loopStart];
        if (loopType == 4) frames[end] = frames[end - 1];
    }
};

// One voice at full, steady volume on the left.
voice& steadyVoice(sample* s, std::uint64_t step) {
    setPlaybackRate(44100);
    clearVoices();
    voice& v = voices[0];
    v.sample = s;
    v.step = step;
    v.targetLeft = v.lastTargetLeft = 255;
    v.currentLeft = 255 * 256;
    return v;
}

std::vector<float> mix(int frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames), 0.0f);
    mixVoices(out.data(), frames);
    return out;
}

TEST(Mixer, SampleWithoutLoopEndsAfterItsFrames) {
    rampSample r(1000, 0, 1000, 1);
    for (std::uint32_t i = 0; i < 1000; ++i)
        r.frames[i] = 1000;
    voice& v = steadyVoice(&r.s, one);
    std::vector<float> out = mix(1200);
    int sounding = 0;
    for (int i = 0; i < 1200; ++i)
        sounding += out[2 * static_cast<std::size_t>(i)] != 0.0f;
    EXPECT_EQ(sounding, 1000);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.position, 0u);
}

TEST(Mixer, ForwardLoopAtNonIntegerStep) {
    rampSample r(400, 100, 200, 2);
    voice& v = steadyVoice(&r.s, one * 5 / 2); // 2.5
    v.position = 290ull * one;
    std::vector<float> out = mix(8);
    // 290, 292.5, 295, 297.5, then 300.0 wraps to 100.0: 102.5, 105, 107.5
    const float want[] = {290, 292.5f, 295, 297.5f, 100, 102.5f, 105, 107.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(out[2 * static_cast<std::size_t>(i)], want[i]) << i;
    EXPECT_EQ(v.position, 110ull * one);
}

TEST(Mixer, PingPongTurnsAtBothEnds) {
    rampSample r(400, 100, 200, 4);
    voice& v = steadyVoice(&r.s, one);
    v.position = 297ull * one;
    std::vector<float> out = mix(6);
    // 297, 298, 299, then 300.0 reflects to just below 300 moving back: 299.99.., 298.99.., ...
    EXPECT_FLOAT_EQ(out[0], 297);
    EXPECT_FLOAT_EQ(out[4], 299);
    EXPECT_NEAR(out[6], 299, 1e-3); // frame 299 interpolated towards the copy of 299
    EXPECT_NEAR(out[8], 299, 1e-3); // 298.99..: interpolated towards 299
    EXPECT_EQ(v.direction, 2);
    v.position = 102ull * one;
    out = mix(6);
    EXPECT_NEAR(out[0], 102, 1e-3);
    EXPECT_NEAR(out[4], 100, 1e-3);
    EXPECT_EQ(v.direction, 1); // turned at the start
    EXPECT_NEAR(out[6], 101, 1e-3);
    EXPECT_NEAR(out[10], 103, 1e-3);
    EXPECT_GE(v.position, 100ull * one);
}

TEST(Mixer, PingPongFromFrameZeroAndLongSteps) {
    // A backward run that crosses frame 0, and a step longer than the loop, stay inside it.
    rampSample r(64, 0, 5, 4);
    for (std::uint64_t step : {one * 3 / 2, one * 7, one * 1000 + 12345}) {
        voice& v = steadyVoice(&r.s, step);
        for (int k = 0; k < 50; ++k) {
            mix(37);
            ASSERT_LT(v.position, 5ull * one) << step;
        }
    }
}

TEST(Mixer, RampsOverRampFrames) {
    rampSample r(1000, 0, 1000, 2);
    for (std::uint32_t i = 0; i <= 1000; ++i)
        r.frames[i] = 255;
    setPlaybackRate(44100);
    clearVoices();
    voice& v = voices[0];
    v.sample = &r.s;
    v.step = one;
    v.targetLeft = 127;
    std::vector<float> out = mix(200);
    // Linear from 0 to 127/255 of full scale over 128 frames, then steady.
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(out[2 * static_cast<std::size_t>(i)], 127.0f * i / 128, 0.01f) << i;
    EXPECT_FLOAT_EQ(out[2 * 150], 127);
    EXPECT_EQ(v.currentLeft, 127 * 256);
    EXPECT_EQ(v.rampRemaining, 0);

    // A change in the middle of a ramp starts a new 128-frame ramp from the level reached.
    v.targetLeft = 0;
    mix(64);
    float level = static_cast<float>(v.currentLeft) / 256;
    EXPECT_NEAR(level, 63.5f, 0.6f);
    v.targetLeft = 255;
    out = mix(128);
    EXPECT_NEAR(out[0], level, 1.5f);
    EXPECT_NEAR(out[2 * 127], 255 - (255 - level) / 128, 0.6f);
    EXPECT_EQ(v.currentLeft, 255 * 256);
}

TEST(Mixer, TickGridAcrossBlocks) {
    xmw::module m = musictest::basicModule(1, 64);
    m.speed = 3;
    m.tempo = 136;
    musictest::songPtr s = musictest::load(m);
    ASSERT_TRUE(s);
    static std::vector<std::int64_t> tickFrames;
    tickFrames.clear();
    ASSERT_TRUE(beginOfflinePlayback(s.get(), 44100));
    EXPECT_EQ(blockFrameCount(), 884);
    // Where each tick falls: the frames mixed before it, from the blocks done and samplesLeft.
    s->tickFunction = [](song* sg) {
        tickFrames.push_back(0); // its frame is filled in below
        songTick(sg);
    };
    for (int block = 0; block < 4; ++block) {
        std::size_t before = tickFrames.size();
        std::int32_t left = s->samplesLeft;
        mixNextBlock();
        // Reconstruct the tick positions of this block from the carried-over frames.
        std::int64_t at = block * 884 + left;
        for (std::size_t k = before; k < tickFrames.size(); ++k, at += 810)
            tickFrames[k] = at;
    }
    endOfflinePlayback();
    ASSERT_GE(tickFrames.size(), 4u);
    EXPECT_EQ(tickFrames[0], 0);
    EXPECT_EQ(tickFrames[1], 810);
    EXPECT_EQ(tickFrames[2], 1620);
    EXPECT_EQ(tickFrames[3], 2430);
    EXPECT_EQ(tickFrames[2] - 884, 736); // block 1 runs a tick at its frame 736
    EXPECT_EQ(tickFrames.size(), 5u);    // 0, 810, 1620, 2430, 3240 in the first 3,536 frames
}

TEST(Mixer, ConvertRoundsToEvenAndSaturates) {
    const float in[] = {40000.0f, -40000.0f, 2.5f, 3.5f,  -2.5f,  0.49f, 32767.4f, -32768.6f,
                        1e30f,    -1e30f,    1.5f, -0.5f, 100.0f, 7.5f,  8.5f,     -7.5f};
    const std::int16_t want[] = {32767, -32768, 2, 4, -2,  0, 32767, -32768,
                                 32767, -32768, 2, 0, 100, 8, 8,     -8};
    std::int16_t out[16] = {};
    convertBlock(out, in, 8);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    convertBlock(out, in, 0);
    convertBlock(nullptr, in, 8);
}

TEST(Mixer, PositionsNeverPassTheEnd) {
    // Random steps and loops: every run stays inside the sample (the sanitizers watch the reads).
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 300; ++trial) {
        std::uint32_t length = 1 + next() % 300;
        std::uint32_t loopStart = next() % length;
        std::uint32_t loopLength = 1 + next() % (length - loopStart);
        int type = trial % 3 == 0 ? 1 : trial % 3 == 1 ? 2 : 4;
        if (type == 1) loopStart = 0, loopLength = length;
        rampSample r(length, loopStart, loopLength, type);
        std::uint64_t step = (static_cast<std::uint64_t>(next()) << 12) | next();
        voice& v = steadyVoice(&r.s, step % (one * 40) + 1);
        for (int k = 0; k < 20 && v.sample; ++k) {
            mix(1 + static_cast<int>(next() % 300));
            if (v.sample) {
                ASSERT_LT(v.position >> 32, loopStart + loopLength) << trial;
            }
        }
    }
}

} // namespace
