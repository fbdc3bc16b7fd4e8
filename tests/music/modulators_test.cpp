// Periods, envelopes, waveforms and the voice update.
#include "music/modulators.h"
#include "music/playback.h"
#include "musictest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Zero-fills the channel, then sets neutral modulators, so a test sees only the volume, panning or
// period it sets itself: volume envelope at its full 64, panning envelope at its centre 32, fade
// at its full 65536.
channel freshChannel(voice* v) {
    channel c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.voice = v;
    c.volumeEnvelope.value = 64;
    c.panningEnvelope.value = 32;
    c.fadeVolume = 65536;
    return c;
}

// A step is source frames per output frame in 32.32 fixed point, so 1 << 32 means 44100 Hz. The
// constant has to match the rate given to setPlaybackRate.
double hertz(std::uint64_t step) {
    return static_cast<double>(step) / 4294967296.0 * 44100.0;
}

TEST(Periods, AmigaAndLinear) {
    setPlaybackRate(44100);
    EXPECT_EQ(amigaPeriod(48, 0), 1712);
    EXPECT_EQ(amigaPeriod(60, 0), 856);
    EXPECT_EQ(amigaPeriod(48, -128), amigaPeriod(47, 0)); // one semitone down
    EXPECT_LT(amigaPeriod(48, 127), 1712);
    // Finetune counts 128 to a semitone, so 127 stops just short of the next note.
    EXPECT_GT(amigaPeriod(48, 127), amigaPeriod(49, 0));

    // The voices are global and shared between tests, so tests that read them clear them first.
    clearVoices();
    song s{};
    s.globalVolume = 64;
    channel c = freshChannel(&voices[0]);
    c.updateFlags = updateFrequency;
    // With flags 0 the period is on the Amiga scale, with flags 1 on the linear one. 1712 and 4608
    // (7680 - 48 x 64) are both note 48, hence the nearly equal pitches.
    c.period = 1712;
    s.flags = 0;
    updateVoice(&c, &emptySample, &s);
    EXPECT_EQ(static_cast<int>(hertz(voices[0].step) + 0.5), 8362);
    c.period = 4608;
    s.flags = 1;
    updateVoice(&c, &emptySample, &s);
    EXPECT_EQ(static_cast<int>(hertz(voices[0].step) + 0.5), 8363);
    c.period = 7680 * 4; // far below any pitch: 100 Hz
    updateVoice(&c, &emptySample, &s);
    EXPECT_EQ(voices[0].step, stepForFrequency(100));
}

TEST(Modulators, VibratoSquareDepthFifteen) {
    voice v{};
    channel c = freshChannel(&v);
    c.waveforms = 2;
    c.vibratoDepth = 15;
    // One full 64-step cycle. The delta isn't reset between calls, so applyVibrato must replace
    // it, not add to it.
    for (int p = -32; p <= 31; ++p) {
        c.vibratoPosition = static_cast<std::int8_t>(p);
        applyVibrato(&c);
        EXPECT_EQ(c.periodDelta, p >= 0 ? -116 : 116) << p;
    }
    // The ramp fits 8 x p from zero up and -8 x p - 1 below: 31 gives 248, -1 gives 7.
    EXPECT_EQ(vibratoRamp(-1), 7);
    EXPECT_EQ(vibratoRamp(-32), 255);
    EXPECT_EQ(vibratoRamp(31), 248);
}

TEST(Modulators, EnvelopeWithSustain) {
    voice v{};
    channel c = freshChannel(&v);
    envelopePoint points[20] = {{0, 64}, {10, 0}};
    std::vector<int> values;
    for (int t = 0; t < 13; ++t) {
        // Once finished, the envelope is no longer stepped and its last value stands.
        if (!c.volumeEnvelope.finished)
            stepEnvelope(&c, &c.volumeEnvelope, points, 2, 0, 0, 0, 1, updateVolume);
        values.push_back(c.volumeEnvelope.value);
    }
    // The line falls 6.4 a tick and is truncated: 57.6 gives 57, 51.2 gives 51.
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 4), (std::vector<int>{64, 57, 51, 44}));
    EXPECT_EQ(values[10], 0);
    EXPECT_EQ(values[12], 0);
    EXPECT_TRUE(c.volumeEnvelope.finished);

    // Sustain at point 1 holds until the key is released, then goes on from there.
    channel d = freshChannel(&v);
    envelopePoint held[20] = {{0, 0}, {2, 40}, {4, 20}};
    auto step = [&] { stepEnvelope(&d, &d.volumeEnvelope, held, 3, 1, 0, 0, 3, updateVolume); };
    for (int t = 0; t < 8; ++t)
        step();
    EXPECT_EQ(d.volumeEnvelope.value, 40);
    EXPECT_EQ(d.volumeEnvelope.tick, 2);
    d.keyReleased = 1;
    step();
    // The value is taken before the tick moves on, so the first step after release still reads
    // tick 2.
    EXPECT_EQ(d.volumeEnvelope.value, 40);
    step();
    EXPECT_EQ(d.volumeEnvelope.value, 30);
    step();
    EXPECT_EQ(d.volumeEnvelope.value, 20);
}

TEST(Modulators, AutoVibratoWaveforms) {
    voice v{};
    instrument ins{};
    ins.vibratoDepth = 64;
    struct waveCase {
        int type, position, delta;
    };
    // delta = (64 x a) >> 6 = a
    const waveCase cases[] = {{1, 0, 64}, {1, 128, -64}, {2, 0, 0},     {2, 127, -64}, {2, 128, 64},
                              {3, 0, 0},  {3, 128, 64},  {3, 129, -64}, {3, 255, -1},  {7, 100, 0}};
    // The cases sit on both sides of the jumps: type 2 goes from -64 to 64 between 127 and 128,
    // type 3 from 64 to -64 between 128 and 129. Type 7 selects no waveform and adds nothing.
    for (const waveCase& w : cases) {
        channel c = freshChannel(&v);
        ins.vibratoType = static_cast<std::uint8_t>(w.type);
        c.autoVibratoPosition = w.position;
        applyAutoVibrato(&c, &ins);
        EXPECT_EQ(c.periodDelta, w.delta) << w.type << " " << w.position;
    }
    // With a sweep, the first tick after a reset contributes nothing.
    channel c = freshChannel(&v);
    ins.vibratoType = 1;
    ins.vibratoSweep = 4;
    applyAutoVibrato(&c, &ins);
    EXPECT_EQ(c.periodDelta, 0);
    c.periodDelta = 0;
    applyAutoVibrato(&c, &ins);
    // One tick into a sweep of 4, a quarter of the depth applies: 64 / 4 = 16.
    EXPECT_EQ(c.periodDelta, 16);
}

TEST(VoiceUpdate, VolumeAndPanLaw) {
    setPlaybackRate(44100);
    clearVoices();
    song s{};
    s.globalVolume = 64;
    s.flags = 1;
    struct panCase {
        int panning, left, right;
    };
    const panCase cases[] = {{255, 127, 0}, {0, 0, 127}, {128, 63, 63}};
    // Higher panning goes left. The targets fit volume x panning / 255, truncated, and the rest on
    // the right: at 128 that is 63.7 and 63.2, both 63.
    for (const panCase& p : cases) {
        channel c = freshChannel(&voices[0]);
        c.volume = 64;
        c.panning = p.panning;
        c.updateFlags = updateVolume | updatePanning;
        updateVoice(&c, &emptySample, &s);
        EXPECT_EQ(voices[0].volume, 127);
        EXPECT_EQ(voices[0].targetLeft, p.left) << p.panning;
        EXPECT_EQ(voices[0].targetRight, p.right) << p.panning;
    }
    // A panning envelope swings the centre furthest; out-of-range channel panning is clamped.
    channel c = freshChannel(&voices[0]);
    c.volume = 64;
    c.panning = 128;
    c.panningEnvelope.value = 64;
    c.updateFlags = updateVolume | updatePanning;
    updateVoice(&c, &emptySample, &s);
    EXPECT_EQ(voices[0].panning, 255);
    // The update flags stay set from the call before, so this call recomputes the panning.
    c.panning = -40;
    c.panningEnvelope.value = 32;
    updateVoice(&c, &emptySample, &s);
    EXPECT_EQ(voices[0].panning, 0);
}

TEST(VoiceUpdate, TriggerWithoutFrequencyStillSteps) {
    setPlaybackRate(44100);
    clearVoices();
    song s{};
    s.flags = 1;
    sample smp{};
    std::int16_t data[16] = {};
    smp.data = data;
    smp.length = 8;
    smp.loopLength = 8;
    smp.loopType = 1;
    channel c = freshChannel(&voices[5]);
    c.updateFlags = updateTrigger;
    updateVoice(&c, &smp, &s);
    EXPECT_EQ(voices[5].sample, &smp);
    // No period was set, so the step falls back to the 100 Hz floor; with a zero step the voice
    // would never advance.
    EXPECT_EQ(voices[5].step, stepForFrequency(100));
}

} // namespace
