// The sequencer: row and tick scheduling, position effects, and the effects whose timing matters.
#include "music/modulators.h"
#include "musictest.h"

#include <gtest/gtest.h>

using namespace musictest;

namespace {

// Runs ticks and records (order, row, tick) of each tick as it starts.
struct tickLog {
    struct entry {
        int order, row, tick;
    };
    std::vector<entry> entries;
    void run(song* s, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            int tick = s->tick;
            s->tickFunction(s);
            entries.push_back({s->order, s->row, tick});
        }
    }
    // The (order, row) sequence of row starts.
    std::vector<std::pair<int, int>> rows() const {
        std::vector<std::pair<int, int>> r;
        for (const entry& e : entries)
            if (e.tick == 0) r.push_back({e.order, e.row});
        return r;
    }
};

struct playing {
    songPtr s;
    explicit playing(const xmw::module& m) : s(load(m)) {
        if (s) beginOfflinePlayback(s.get(), 44100);
    }
    ~playing() { endOfflinePlayback(); }
};

TEST(Sequencer, TempoGivesFramesPerTick) {
    const std::pair<int, int> cases[] = {{125, 882}, {136, 810}, {255, 432}, {32, 3445}};
    playing p(basicModule());
    ASSERT_TRUE(p.s);
    for (auto [bpm, frames] : cases) {
        setTempo(p.s.get(), bpm);
        EXPECT_EQ(p.s->samplesPerTick, frames) << bpm;
        EXPECT_EQ(p.s->tempo, bpm);
    }
}

TEST(Sequencer, RowsTicksAndPatternDelay) {
    xmw::module m = basicModule(2, 4);
    m.speed = 3;
    m.patterns[0].at(1, 1) = {0, 0, 0, 0xE, 0xE2}; // EE2: the row lasts 3 + 6 ticks
    m.patterns[0].at(1, 0) = {0, 0, 0, 0xA, 0x01}; // volume slide keeps running on ticks 3..8
    m.patterns[0].at(0, 0) = {49, 1, 0x50, 0, 0};
    playing p(m);
    ASSERT_TRUE(p.s);
    tickLog log;
    log.run(p.s.get(), 3 + 9 + 1);
    std::vector<int> ticksOfRow1;
    for (auto& e : log.entries)
        if (e.row == 1) ticksOfRow1.push_back(e.tick);
    EXPECT_EQ(ticksOfRow1, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(channels[0].volume, 64 - 8); // 8 later ticks of A01
    EXPECT_EQ(log.entries.back().row, 2);
}

TEST(Sequencer, PositionJumpsAndBreaks) {
    struct jumpCase {
        const char* what;
        xmw::cell first, second; // channels 0 and 1 of row 0 of order 0
        std::pair<int, int> next;
    };
    const jumpCase cases[] = {
        {"D then B: row 0 of B's order", {0, 0, 0, 0xD, 0x05}, {0, 0, 0, 0xB, 2}, {2, 0}},
        {"B then D: D's row of B's order", {0, 0, 0, 0xB, 2}, {0, 0, 0, 0xD, 0x05}, {2, 5}},
        {"D70 is beyond 63: row 0", {0, 0, 0, 0xD, 0x70}, {}, {1, 0}},
        {"D16 reads as decimal 16", {0, 0, 0, 0xD, 0x16}, {}, {1, 16}},
        {"B past the song: order 0", {0, 0, 0, 0xB, 9}, {}, {0, 0}},
        {"break to row 40 of a 32-row pattern: its top", {0, 0, 0, 0xD, 0x40}, {}, {1, 0}},
    };
    for (const jumpCase& c : cases) {
        xmw::module m = basicModule(2, 64);
        m.orders = {0, 1, 2};
        m.addPattern(32);
        m.addPattern(64);
        m.patterns[0].at(0, 0) = c.first;
        m.patterns[0].at(0, 1) = c.second;
        playing p(m);
        ASSERT_TRUE(p.s) << c.what;
        tickLog log;
        log.run(p.s.get(), 7);
        ASSERT_GE(log.rows().size(), 2u);
        EXPECT_EQ(log.rows()[1], c.next) << c.what;
    }
}

TEST(Sequencer, SongContinuesAtRestartPosition) {
    xmw::module m = basicModule(1, 1);
    m.orders = {0, 0, 0, 0};
    m.restart = 2;
    m.speed = 1;
    playing p(m);
    ASSERT_TRUE(p.s);
    tickLog log;
    log.run(p.s.get(), 7);
    std::vector<int> orders;
    for (auto& r : log.rows())
        orders.push_back(r.first);
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, 2, 3, 2}));
}

TEST(Sequencer, SpeedAndTempoEffect) {
    xmw::module m = basicModule(1, 8);
    m.patterns[0].at(0, 0) = {0, 0, 0, 0xF, 0x00}; // F00: every tick a new row
    m.patterns[0].at(3, 0) = {0, 0, 0, 0xF, 0x20}; // F20: 32 BPM
    playing p(m);
    ASSERT_TRUE(p.s);
    tickLog log;
    log.run(p.s.get(), 4);
    EXPECT_EQ(log.rows().size(), 4u);
    EXPECT_EQ(p.s->tempo, 32);
    EXPECT_EQ(p.s->samplesPerTick, 3445);
}

TEST(Sequencer, PatternLoop) {
    xmw::module m = basicModule(2, 8);
    m.speed = 1;
    m.patterns[0].at(1, 0) = {0, 0, 0, 0xE, 0x60};
    m.patterns[0].at(2, 0) = {0, 0, 0, 0xE, 0x62}; // rows 1, 2 three times in all
    m.patterns[0].at(4, 1) = {0, 0, 0, 0xE, 0x61};
    m.patterns[0].at(4, 0) = {0, 0, 0, 0xD, 0x06}; // the break on the same row wins over the loop
    playing p(m);
    ASSERT_TRUE(p.s);
    tickLog log;
    log.run(p.s.get(), 10);
    std::vector<int> rows;
    for (auto& r : log.rows())
        rows.push_back(r.second);
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 1, 2, 1, 2, 3, 4, 6}));
}

TEST(Sequencer, LoopToARowThePatternDoesNotHave) {
    // The loop row is channel memory: set at row 100 of a long pattern, it names a row the next,
    // shorter pattern lacks. That pattern is then read from its top.
    xmw::module m = basicModule(1, 128);
    m.speed = 1;
    m.orders = {0, 1};
    m.addPattern(4);
    m.patterns[0].at(100, 0) = {0, 0, 0, 0xE, 0x60};
    m.patterns[1].at(2, 0) = {0, 0, 0, 0xE, 0x61};
    playing p(m);
    ASSERT_TRUE(p.s);
    tickLog log;
    log.run(p.s.get(), 128 + 7);
    std::vector<std::pair<int, int>> rows = log.rows();
    std::vector<std::pair<int, int>> tail(rows.end() - 7, rows.end());
    EXPECT_EQ(tail,
              (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
}

TEST(Sequencer, TonePortamentoDoesNotRetrigger) {
    xmw::module m = basicModule(1, 4);
    m.instruments.push_back(m.instruments[0]);
    m.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    m.patterns[0].at(1, 0) = {61, 2, 0, 0x3, 0x10};
    playing p(m);
    ASSERT_TRUE(p.s);
    runTicks(p.s.get(), 6);
    voice* before = channels[0].voice;
    std::int32_t period = channels[0].period;
    runTicks(p.s.get(), 1);
    EXPECT_EQ(channels[0].voice, before); // no trigger: no voice flip
    EXPECT_EQ(channels[0].note, 48);
    EXPECT_EQ(channels[0].instrument, 0);
    EXPECT_EQ(channels[0].period, period);
    EXPECT_EQ(channels[0].portaTarget, 7680 - 64 * 60);
    runTicks(p.s.get(), 1);
    EXPECT_EQ(channels[0].period, period - 64);
}

TEST(Sequencer, VolumeColumnTonePortamentoTakesTheNewNote) {
    // C-4 01 / E-4 .. FF / C-5 .. Fx: the volume column's tone portamento does not make a
    // portamento row, so the period is already C-5's; the new note is not triggered and the glide
    // has nowhere to go. F0 is Fx with the remembered speed (240, from FF).
    struct portaCase {
        std::uint8_t volume;
        int speed;
    };
    constexpr std::int32_t c5 = 7680 - 64 * 60;
    for (portaCase c : {portaCase{0xF0, 240}, {0xF1, 16}, {0xF8, 128}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.volume});
        xmw::module m = basicModule(1, 4);
        m.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
        m.patterns[0].at(1, 0) = {53, 0, 0xFF, 0, 0};
        m.patterns[0].at(2, 0) = {61, 0, c.volume, 0, 0};
        playing p(m);
        ASSERT_TRUE(p.s);
        runTicks(p.s.get(), 12);
        voice* v = channels[0].voice;
        ASSERT_NE(v->sample, nullptr);
        v->position = 700ull << 32; // as if mixed that far
        for (int t = 0; t < 6; ++t) {
            runTicks(p.s.get(), 1);
            EXPECT_EQ(channels[0].period, c5) << "tick " << t;
        }
        EXPECT_EQ(channels[0].voice, v);      // not triggered: no voice flip
        EXPECT_EQ(v->position, 700ull << 32); // and the sample was not restarted
        EXPECT_EQ(channels[0].portaTarget, c5);
        EXPECT_EQ(channels[0].portaSpeed, c.speed);
    }
}

TEST(Sequencer, SampleOffsetPastTheLoopRewinds) {
    xmw::module m = basicModule(1, 4);
    m.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    m.patterns[0].at(2, 0) = {49, 1, 0, 0x9, 0x04}; // 1,024 frames: past the 1,000-frame loop end
    m.patterns[0].at(3, 0) = {49, 1, 0, 0x9, 0x02}; // 512: starts there
    playing p(m);
    ASSERT_TRUE(p.s);
    runTicks(p.s.get(), 12);
    voice* v = channels[0].voice;
    voices[v->index].position = 700ull << 32;
    runTicks(p.s.get(), 1);
    EXPECT_EQ(channels[0].voice, v); // not triggered
    EXPECT_EQ(v->position, 0u);      // the current sample rewound
    runTicks(p.s.get(), 6);
    EXPECT_NE(channels[0].voice, v);
    EXPECT_EQ(channels[0].voice->position >> 32, 512u);
}

TEST(Sequencer, NoteDelay) {
    struct delayCase {
        int parameter; // EDy
        int speed;
        int triggerTick; // -1: never
    };
    const delayCase cases[] = {{0xD2, 6, 2}, {0xD5, 6, 5}, {0xD6, 6, -1}, {0xD9, 6, -1}};
    for (const delayCase& c : cases) {
        xmw::module m = basicModule(1, 2);
        m.speed = c.speed;
        m.patterns[0].at(0, 0) = {49, 1, 0x20, 0xE, static_cast<std::uint8_t>(c.parameter)};
        playing p(m);
        ASSERT_TRUE(p.s);
        int triggered = -1;
        for (int t = 0; t < c.speed; ++t) {
            runTicks(p.s.get(), 1);
            if (channels[0].voice->sample && triggered < 0) triggered = t;
        }
        EXPECT_EQ(triggered, c.triggerTick) << std::hex << c.parameter;
        if (c.triggerTick >= 0) { // the volume column applies at the delay
            EXPECT_EQ(channels[0].volume, 0x10);
        }
    }
}

TEST(Sequencer, ArpeggioAtSpeedSix) {
    xmw::module m = basicModule(1, 2);
    m.patterns[0].at(0, 0) = {49, 1, 0, 0x0, 0x37};
    playing p(m);
    ASSERT_TRUE(p.s);
    std::vector<int> semitones;
    for (int t = 0; t < 6; ++t) {
        runTicks(p.s.get(), 1);
        semitones.push_back(channels[0].periodDelta / 64);
    }
    EXPECT_EQ(semitones, (std::vector<int>{0, 3, 7, 0, 3, 7}));
}

TEST(Sequencer, KeyOffWithAndWithoutEnvelope) {
    for (bool envelope : {false, true}) {
        xmw::module m = basicModule(1, 4);
        xmw::instrument& ins = m.instruments[0];
        ins.fadeout = 0x800;
        if (envelope) {
            ins.volumeEnvelope.points = {{0, 64}, {4, 32}, {8, 0}};
            ins.volumeEnvelope.on = ins.volumeEnvelope.sustainOn = true;
            ins.volumeEnvelope.sustain = 1;
        }
        m.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
        m.patterns[0].at(2, 0) = {xmw::keyOff, 0, 0, 0, 0};
        playing p(m);
        ASSERT_TRUE(p.s);
        runTicks(p.s.get(), 12);
        channel& c = channels[0];
        if (envelope) { // held at the sustain point
            EXPECT_EQ(c.volumeEnvelope.value, 32);
        }
        runTicks(p.s.get(), 1); // the key-off row
        EXPECT_EQ(c.keyReleased, 1);
        if (!envelope) {
            EXPECT_EQ(c.volumeEnvelope.value, 0); // silent at once
            EXPECT_EQ(c.voice->targetLeft + c.voice->targetRight, 0);
        } else {
            EXPECT_EQ(c.fadeVolume, 65536 - 0x1000);
            runTicks(p.s.get(), 3);
            EXPECT_LT(c.volumeEnvelope.value, 32); // released: on towards the last point
            EXPECT_EQ(c.fadeVolume, 65536 - 4 * 0x1000);
        }
    }
}

TEST(Sequencer, RetriggerFlipsBetweenPairedVoices) {
    xmw::module m = basicModule(4, 2);
    m.patterns[0].at(0, 3) = {49, 1, 0, 0xE, 0x92}; // E92: retrigger on ticks 2 and 4
    playing p(m);
    ASSERT_TRUE(p.s);
    std::vector<int> used;
    for (int t = 0; t < 6; ++t) {
        runTicks(p.s.get(), 1);
        used.push_back(channels[3].voice->index);
    }
    EXPECT_EQ(used, (std::vector<int>{3, 3, 35, 35, 3, 3}));
    // The voice left behind fades: its targets are 0.
    EXPECT_EQ(voices[35].targetLeft, 0);
    EXPECT_EQ(voices[35].targetRight, 0);
    EXPECT_NE(voices[35].sample, nullptr);
}

TEST(Sequencer, TremorAndMultiRetrigger) {
    xmw::module m = basicModule(2, 2);
    m.speed = 12;
    m.patterns[0].at(0, 0) = {49, 1, 0, 29, 0x21};    // T21: 3 ticks on, 2 off
    m.patterns[0].at(0, 1) = {49, 1, 0x30, 27, 0x93}; // R93: +1 every third tick
    playing p(m);
    ASSERT_TRUE(p.s);
    std::string on;
    for (int t = 0; t < 10; ++t) {
        runTicks(p.s.get(), 1);
        on += channels[0].volumeDelta == 0 ? '1' : '0';
    }
    EXPECT_EQ(on, "1110011100");
    EXPECT_EQ(channels[1].volume, 0x20 + 3); // ticks 3, 6 and 9
}

TEST(Sequencer, UnplayableOrdersAndEmptyInstruments) {
    // Song length 0, a restart beyond the song, an instrument number beyond the instruments and a
    // key map entry beyond the slots all play silence without reading outside the song.
    xmw::module m = basicModule(2, 4);
    m.restart = 7;
    m.instruments[0].keyMap[60] = 17;
    m.patterns[0].at(0, 0) = {61, 1, 0, 0, 0};
    m.patterns[0].at(0, 1) = {49, 9, 0, 0, 0};
    for (int length : {1, 0}) {
        m.rawSongLength = length;
        playing p(m);
        ASSERT_TRUE(p.s);
        for (int k = 0; k < 50; ++k)
            mixNextBlock();
        EXPECT_EQ(channels[0].sample, &emptySample);
        EXPECT_EQ(p.s->order, 0);
    }
}

} // namespace
