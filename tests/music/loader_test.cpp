// The memory stream and the XM loader: what the file's bytes become in the song.
#include "musictest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace musictest;

namespace {

// Sound modules are built in memory with xmw, turned into XM bytes and loaded, and the resulting
// song is compared with what the format's fields should become. Damaged, oversized and cut files
// go the same way and must end in a refusal with its reason or in a song that can be played.
// Before that, the stream functions are tested alone: setMemorySource chooses the block, then
// memOpen gives a handle for reading and seeking. The stream table is shared state, so the test
// that breaks it also restores it.
TEST(MemoryStream, ReadsClampAtTheEnd) {
    std::vector<std::uint8_t> block(100);
    for (int i = 0; i < 100; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    setMemorySource(block.data(), 100);
    void* h = memOpen("ignored");
    std::uint8_t buffer[16] = {};
    memSeek(h, 96, 0);
    // Ten bytes are asked for at position 96 of 100, so the four left, 96 to 99, are delivered and
    // counted.
    EXPECT_EQ(memRead(buffer, 10, h), 4);
    EXPECT_EQ(buffer[0], 96);
    EXPECT_EQ(buffer[3], 99);
    EXPECT_EQ(memTell(h), 100);
    EXPECT_EQ(memRead(buffer, 10, h), 0);

    memSeek(h, 0, 2); // to the end
    EXPECT_EQ(memRead(buffer, 1, h), 0);
    EXPECT_EQ(memTell(h), 100);
    memSeek(h, 500, 0); // beyond the end clamps
    EXPECT_EQ(memTell(h), 100);
    memSeek(h, 10, 0);
    // Origin 1 counts from the current position: 10 - 5 = 5.
    memSeek(h, -5, 1);
    EXPECT_EQ(memTell(h), 5);
    memSeek(h, 20, 0x103); // only the low byte of the origin counts: 3 leaves the position
    EXPECT_EQ(memTell(h), 5);
    memSeek(h, 20, 0x100); // low byte 0: from the start
    EXPECT_EQ(memTell(h), 20);
    memClose(h);
}

TEST(MemoryStream, WholeBlockIsDelivered) {
    std::vector<std::uint8_t> block(120351, 7);
    setMemorySource(block.data(), static_cast<std::int32_t>(block.size()));
    void* h = memOpen(nullptr);
    // The target is larger than the block, so reading too much would show in the total and not
    // overrun the buffer at once.
    std::vector<std::uint8_t> out(200000);
    std::int32_t total = 0, n;
    // 120351 is 29 reads of 4096 and one of 1567; the read after that returns 0 and ends the loop.
    while ((n = memRead(out.data() + total, 4096, h)) > 0)
        total += n;
    EXPECT_EQ(total, 120351);
    memClose(h);
}

TEST(StreamCallbacks, IncompleteTableClearsAll) {
    // One null entry, the seek function, is enough to make the table incomplete.
    setStreamCallbacks(memOpen, memClose, memRead, nullptr, memTell);
    // Entries that were passed correctly are cleared too, so the table is never left half filled.
    EXPECT_EQ(streamTable.open, nullptr);
    EXPECT_EQ(streamTable.tell, nullptr);
    EXPECT_EQ(streamOpen(nullptr, 0, 0), nullptr);
    EXPECT_FALSE(openAudio(44100)); // the device is not opened while the table is incomplete
    // The full table is put back because tests that run later in this process share it.
    setStreamCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    EXPECT_TRUE(streamCallbacksComplete());
}

TEST(Loader, HeaderFieldsAndMissingPatterns) {
    xmw::module m;
    m.channels = 10;
    m.restart = 29;
    m.speed = 3;
    m.tempo = 136;
    // The order list names pattern 30 while only patterns 0 to 22 are stored. The highest number
    // decides the size of the table, so 31 patterns are expected.
    m.orders = {0, 1, 30};
    for (int i = 0; i < 23; ++i)
        m.addPattern(128);
    m.addInstrument(xmw::sineSample(100, 10));
    songPtr s = load(m);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channelCount, 10);
    EXPECT_EQ(s->songLength, 3);
    // The restart position is kept as stored, although 29 lies beyond the song's 3 orders.
    EXPECT_EQ(s->restartPosition, 29);
    EXPECT_EQ(s->defaultSpeed, 3);
    EXPECT_EQ(s->defaultTempo, 136);
    EXPECT_EQ(s->flags & 1, 1);
    EXPECT_EQ(s->initialGlobalVolume, 64);
    EXPECT_EQ(s->tickFunction, &songTick);
    EXPECT_EQ(s->referencedPatterns, 31);
    EXPECT_EQ(s->patternSlots, 31);
    EXPECT_EQ(s->patterns[0].rows, 128);
    // Patterns 23 to 30 are not in the file and become empty ones of 64 rows.
    for (int i = 23; i <= 30; ++i) {
        EXPECT_EQ(s->patterns[i].rows, 64) << i;
        // Index 639 is the last cell of 64 rows by 10 channels, so reading it shows that the
        // storage covers the whole pattern.
        EXPECT_EQ(s->patterns[i].cells[64 * 10 - 1].note, 0);
    }
}

TEST(Loader, SampleHeadersBecomeFrames) {
    // The first group of fields describes what is written to the file, the want fields what the
    // loader should make of it. Input lengths are in frames, also for 16-bit samples, where the
    // file counts bytes.
    struct sampleCase {
        const char* what;
        bool sixteenBit;
        std::uint32_t frames, loopStart, loopLength;
        std::uint8_t rawType; // 0: from loop and sixteenBit
        xmw::loopKind loop;
        std::uint32_t wantLength, wantLoopStart, wantLoopLength;
        // 1 is no loop, 2 a forward loop, 4 a ping-pong loop.
        int wantLoopType;
    };
    // A loop that runs over the end is shortened: start 200 plus 500 in 300 frames leaves 100. A
    // loop of length 0, or one starting at 400, cannot be kept, so the sample counts as unlooped
    // and its loop fields cover all 300 frames.
    const sampleCase cases[] = {
        // 1,000 bytes with loop 200 + 400 bytes: 500 frames, loop 100 + 200.
        {"16-bit halving", true, 500, 100, 200, 0, xmw::loopKind::forward, 500, 100, 200, 2},
        {"type 3 is ping-pong", false, 300, 10, 50, 3, xmw::loopKind::none, 300, 10, 50, 4},
        {"type 2 is ping-pong", false, 300, 10, 50, 2, xmw::loopKind::none, 300, 10, 50, 4},
        {"forward loop of length 0", false, 300, 10, 0, 0, xmw::loopKind::forward, 300, 0, 300, 1},
        {"no loop covers the sample", false, 300, 10, 50, 0, xmw::loopKind::none, 300, 0, 300, 1},
        {"loop past the end is cut", false, 300, 200, 500, 0, xmw::loopKind::forward, 300, 200, 100, 2},
        {"loop starting past the end", false, 300, 400, 50, 0, xmw::loopKind::forward, 300, 0, 300, 1},
    };
    for (const sampleCase& c : cases) {
        xmw::module m = basicModule();
        // The module's own instrument is removed so that the sample under test is found at index
        // 0.
        m.instruments.clear();
        xmw::sample smp = xmw::sineSample(c.frames, 50, c.sixteenBit);
        smp.loop = c.loop;
        smp.loopStart = c.loopStart;
        smp.loopLength = c.loopLength;
        smp.rawType = c.rawType;
        m.addInstrument(smp);
        songPtr s = load(m);
        ASSERT_TRUE(s) << c.what;
        const sample* got = s->instruments[0].samples[0];
        EXPECT_EQ(got->length, c.wantLength) << c.what;
        EXPECT_EQ(got->loopStart, c.wantLoopStart) << c.what;
        EXPECT_EQ(got->loopLength, c.wantLoopLength) << c.what;
        EXPECT_EQ(got->loopType, c.wantLoopType) << c.what;
        // 8-bit samples are widened while loading, so one sample format remains after it.
        EXPECT_EQ(got->bits, 16) << c.what;
        // The frame after the loop holds the interpolation copy.
        std::uint32_t end = got->loopStart + got->loopLength;
        // Interpolating past the last frame of a forward loop must lead to its first one. The loop
        // may end at the sample's end, so the data needs room for one frame more than length.
        if (got->loopType == 2) {
            EXPECT_EQ(got->data[end], got->data[got->loopStart]) << c.what;
        }
        // A ping-pong loop turns round at its end, so the last frame is repeated.
        if (got->loopType == 4) {
            EXPECT_EQ(got->data[end], got->data[end - 1]) << c.what;
        }
        // Without a loop the sound runs out into silence.
        if (got->loopType == 1) {
            EXPECT_EQ(got->data[end], 0) << c.what;
        }
    }
}

TEST(Loader, DeltaDecoding) {
    xmw::module m = basicModule();
    m.instruments.clear();
    xmw::sample eight;
    eight.frames = {0x10, 0x10 + static_cast<std::int8_t>(0xF0)}; // written as the deltas 0x10, 0xF0
    m.addInstrument(eight);
    xmw::sample sixteen;
    sixteen.sixteenBit = true;
    // The step from -32768 to 32767 is 65535, which is stored in 16 bits as -1. Decoding gives the
    // right value only if the running sum wraps: -32768 - 1 becomes 32767.
    sixteen.frames = {-32768, 32767, 0, 1234, -1};
    m.addInstrument(sixteen);
    songPtr s = load(m);
    ASSERT_TRUE(s);
    const sample* a = s->instruments[0].samples[0];
    ASSERT_EQ(a->length, 2u);
    // 8-bit values are scaled by 256: 16 becomes 4096.
    EXPECT_EQ(a->data[0], 4096);
    EXPECT_EQ(a->data[1], 0);
    const sample* b = s->instruments[1].samples[0];
    ASSERT_EQ(b->length, 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b->data[i], sixteen.frames[static_cast<std::size_t>(i)]) << i;
}

TEST(Loader, PackedAndPlainCells) {
    // Two channels by four rows make 8 cells, which the bytes below fill exactly. In a packed cell
    // the top bit is the mark and the low five bits say which fields follow, so 0x81 brings a note
    // alone and 0x9F all five.
    xmw::module m = basicModule(2, 4);
    // 0x80 alone: an empty cell. Plain 0 + four bytes: no note, the other four fields.
    // 0x81 + 97: key-off. Plain note with instrument 200: instrument dropped. 0x81 + 120: no note.
    m.patterns[0].rawData = {
        0x80,                               // empty
        0x00, 3,    0x40, 0x0F, 0x06,       // plain: no note, the other four fields
        0x81, 97,                           // key-off
        0x02, 200,  0x0C, 0x20, 0x00,       // plain note 2 with instrument 200: the instrument is dropped
        0x9F, 120,  1,    0x30, 0x0A, 0x0F, // every field; note 120 is beyond the notes
        0x80, 0x80, 0x80,
    };
    songPtr s = load(m);
    ASSERT_TRUE(s);
    const noteCell* c = s->patterns[0].cells;
    // The fields are joined with OR, so the result is 0 only when each of them is 0.
    EXPECT_EQ(c[0].note | c[0].instrument | c[0].volume | c[0].effect | c[0].parameter, 0);
    EXPECT_EQ(c[1].note, 0);
    EXPECT_EQ(c[1].instrument, 3);
    EXPECT_EQ(c[1].volume, 0x40);
    EXPECT_EQ(c[1].effect, 0x0F);
    EXPECT_EQ(c[1].parameter, 0x06);
    EXPECT_EQ(c[2].note, keyOffNote);
    EXPECT_EQ(c[3].note, 2);
    // Only the instrument is dropped; the note and the volume of the same cell survive.
    EXPECT_EQ(c[3].instrument, 0);
    EXPECT_EQ(c[3].volume, 0x0C);
    EXPECT_EQ(c[4].note, 0); // 120 is beyond the notes
    EXPECT_EQ(c[4].instrument, 1);
    // The last byte of the cell arrives in its place, so the rejected note's byte was still
    // consumed.
    EXPECT_EQ(c[4].parameter, 0x0F);
}

TEST(Loader, PatternDataFollowsTheStoredHeaderLength) {
    // Two patterns, so that the second header and the instruments are only found where the first
    // header really ends. Lengths below 9 still mean the 9 bytes every header has.
    struct lengthCase {
        std::uint32_t first, second;
    };
    // 0 and 5 are below the minimum of 9, and 10 and 40 add bytes to be skipped. 272 and 300 do
    // not fit into one byte: a loader looking at the low byte alone would see 16 and 44.
    for (lengthCase c : {lengthCase{9, 9}, {0, 5}, {10, 9}, {272, 9}, {9, 40}, {300, 272}}) {
        xmw::module m = basicModule(2, 4);
        m.orders = {0, 1};
        m.addPattern(3);
        m.patterns[0].at(0, 0) = {49, 1, 0x30, 0x0C, 0x20};
        // Cells are addressed by row and channel here but lie row by row in the song: row 3,
        // channel 1 is cell 3 * 2 + 1 = 7, and row 2, channel 1 of the next pattern is cell 5.
        m.patterns[0].at(3, 1) = {xmw::keyOff, 0, 0, 0, 0};
        m.patterns[1].at(2, 1) = {61, 1, 0, 0x0F, 0x05};
        m.patterns[0].headerLength = c.first;
        m.patterns[1].headerLength = c.second;
        songPtr s = load(m);
        ASSERT_TRUE(s) << c.first << " " << c.second;
        SCOPED_TRACE(testing::Message() << "header lengths " << c.first << ", " << c.second);
        // The row counts are settled first because the cell indexes below depend on them.
        ASSERT_EQ(s->patterns[0].rows, 4);
        ASSERT_EQ(s->patterns[1].rows, 3);
        const noteCell* a = s->patterns[0].cells;
        EXPECT_EQ(a[0].note, 49);
        EXPECT_EQ(a[0].instrument, 1);
        EXPECT_EQ(a[0].volume, 0x30);
        EXPECT_EQ(a[0].effect, 0x0C);
        EXPECT_EQ(a[0].parameter, 0x20);
        EXPECT_EQ(a[7].note, keyOffNote);
        for (int k = 1; k < 7; ++k)
            EXPECT_EQ(a[k].note | a[k].instrument | a[k].volume | a[k].effect | a[k].parameter, 0) << k;
        const noteCell* b = s->patterns[1].cells;
        EXPECT_EQ(b[5].note, 61);
        EXPECT_EQ(b[5].effect, 0x0F);
        EXPECT_EQ(b[5].parameter, 0x05);
        EXPECT_EQ(b[0].note | b[4].note, 0);
        // The instrument follows the patterns in the file, so it is found only if both header
        // lengths were skipped correctly.
        ASSERT_EQ(s->instrumentCount, 1);
        EXPECT_EQ(s->instruments[0].sampleCount, 1);
        EXPECT_EQ(s->instruments[0].samples[0]->length, 1000u);
    }
}

TEST(Loader, InstrumentDetails) {
    xmw::module m = basicModule();
    xmw::instrument& ins = m.instruments[0];
    ins.keyMap[0] = 20; // beyond the 16 slots: the empty sample
    ins.fadeout = 300;
    ins.volumeEnvelope.points = {{0, 64}, {10, 200}}; // value above 64
    ins.volumeEnvelope.on = true;
    ins.volumeEnvelope.loopOn = true;
    ins.volumeEnvelope.loopStart = 0;
    ins.volumeEnvelope.loopEnd = 5; // not a point
    ins.panningEnvelope.points = {{0, 32}};
    ins.panningEnvelope.on = true; // one point only: forced off
    // The copy is made before the push_back calls, which may move the vector's elements and leave
    // ins dangling.
    xmw::instrument many = ins;
    many.volumeEnvelope.rawPointCount = 40;
    m.instruments.push_back(xmw::instrument{});
    m.instruments.push_back(many);
    songPtr s = load(m);
    ASSERT_TRUE(s);
    const instrument& a = s->instruments[0];
    // The stored fadeout is doubled on loading: 300 becomes 600.
    EXPECT_EQ(a.fadeout, 600);
    // The key map keeps the number as stored, even when it names no slot.
    EXPECT_EQ(a.keyMap[0], 20);
    // Envelope values are limited to 64, so the stored 200 is cut.
    EXPECT_EQ(a.volumeEnvelope[1].value, 64);
    EXPECT_EQ(a.volumeType, 1); // the loop to a missing point is dropped
    EXPECT_EQ(a.panningType, 0);
    const instrument& b = s->instruments[1];
    EXPECT_EQ(b.sampleCount, 0);
    // Slots without a sample point to the one shared emptySample instead of being null.
    for (sample* slot : b.samples)
        EXPECT_EQ(slot, &emptySample);
    // The stored count of 40 is cut to 12 points.
    EXPECT_EQ(s->instruments[2].volumePointCount, 12);
}

TEST(Loader, RefusesWhatTheSongCannotHold) {
    using damage = void (*)(xmw::module&, std::vector<std::uint8_t>&);
    // Row and sample counts shape what the writer produces, so those cases change the module. The
    // others patch finished bytes. Each apply function tells the two calls apart by whether the
    // byte vector is empty.
    struct refusal {
        const char* what;
        damage apply; // called twice: on the module before writing (bytes empty), then on the bytes
        const char* reason;
    };
    const refusal cases[] = {
        {"signature",
         [](xmw::module&, std::vector<std::uint8_t>& b) {
             // Byte 9 is the capital M of the signature, so a difference in case alone is enough
             // for a refusal.
             if (!b.empty()) b[9] = 'm';
         },
         "not an XM module"},
        {"short file",
         [](xmw::module&, std::vector<std::uint8_t>& b) {
             if (!b.empty()) b.resize(10);
         },
         "not an XM module"},
        {"33 channels",
         [](xmw::module&, std::vector<std::uint8_t>& b) {
             if (!b.empty()) b[68] = 33;
         },
         "more than 32 channels"},
        {"song length 257",
         [](xmw::module&, std::vector<std::uint8_t>& b) {
             // The song length is stored low byte first: 1 + 1 * 256 = 257, one above the limit.
             if (!b.empty()) b[64] = 1, b[65] = 1;
         },
         "song length above 256"},
        {"17 samples",
         [](xmw::module& m, std::vector<std::uint8_t>& b) {
             if (b.empty()) m.instruments[0].rawSampleCount = 17;
         },
         "an instrument has more than 16 samples"},
        {"300 rows",
         [](xmw::module& m, std::vector<std::uint8_t>& b) {
             if (b.empty()) m.patterns[0].rows = 300;
         },
         "a pattern has more than 256 rows"},
    };
    for (const refusal& c : cases) {
        xmw::module m = basicModule();
        std::vector<std::uint8_t> none;
        c.apply(m, none);
        // The writer needs a cell for each of the 300 rows in both channels, so the cells grow
        // along with the row count.
        if (m.patterns[0].rows == 300) m.patterns[0].cells.resize(300 * 2);
        std::vector<std::uint8_t> file = xmw::writeXm(m);
        c.apply(m, file);
        EXPECT_FALSE(load(file)) << c.what;
        EXPECT_STREQ(lastLoadError(), c.reason) << c.what;
    }
}

TEST(Loader, TruncatedFilesLoadWithZeros) {
    xmw::module m = basicModule();
    m.patterns[0].at(0, 0) = {49, 1, 0, 0, 0};
    std::vector<std::uint8_t> full = xmw::writeXm(m);
    // Every cut leaves a song or a refusal, never a read outside the buffer (checked by the
    // sanitizers); the samples are zero where the file ends.
    for (std::size_t cut = 17; cut < full.size(); cut += 97) {
        // The first cut, at 17 bytes, leaves just the signature; later ones land in the headers,
        // the pattern and the sample data.
        std::vector<std::uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        songPtr s = load(part);
        if (!s) continue;
        // A song that loads is also mixed for ten blocks, so reads outside the shortened data
        // would show up during playback too.
        ASSERT_TRUE(beginOfflinePlayback(s.get(), 44100));
        for (int k = 0; k < 10; ++k)
            mixNextBlock();
        // Playback must end before the song is freed at the end of this round.
        endOfflinePlayback();
    }
    std::vector<std::uint8_t> part(full.begin(), full.end() - 500); // 500 bytes of the sample missing
    songPtr s = load(part);
    ASSERT_TRUE(s);
    const sample* smp = s->instruments[0].samples[0];
    // The length comes from the sample's header and stays 1000 although part of the data is
    // missing. Frame 750 lies in the missing part whether a frame takes one byte or two.
    ASSERT_EQ(smp->length, 1000u);
    EXPECT_EQ(smp->data[999], smp->data[750]); // zeros decode to the last value read
}

TEST(Loader, FreeSong) {
    EXPECT_FALSE(freeSong(nullptr));
    songPtr s = load(basicModule());
    ASSERT_TRUE(s);
    // release() hands the song over, so the smart pointer does not free it a second time.
    EXPECT_TRUE(freeSong(s.release()));
}

} // namespace
