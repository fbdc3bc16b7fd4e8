// The show's module as a file: the structure the show relies on, compact and reproducible bytes,
// sample loops without clicks.
#include "arrange.h"
#include "embedded/showModule.h"
#include "show/clocks.h"
#include "songtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::uint8_t> embedded() {
    return {showModule, showModule + showModule_size};
}

// Little-endian: bytes 88 00 (hex) read as 136. at() throws beyond the end, so a truncated file
// fails the test instead of being read outside the buffer.
unsigned u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string.
std::string songText() {
    std::ifstream in(ZANTHOPIA_SONG_PATH, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cells lie row by row: row r, channel c is cell r * channels + c.
struct decodedPattern {
    int rows = 0;
    std::vector<xmw::cell> cells;
};

// Decodes the patterns of an XM file as the format packs them (independent of our writer).
std::vector<decodedPattern> decodePatterns(const std::vector<std::uint8_t>& b) {
    // The header size counts from its own field at offset 60: a size of 276 puts the first pattern
    // at 336.
    std::size_t at = 60 + u32(b, 60);
    int channels = static_cast<int>(u16(b, 68)), count = static_cast<int>(u16(b, 70));
    std::vector<decodedPattern> patterns;
    for (int p = 0; p < count; ++p) {
        decodedPattern d;
        std::uint32_t headerLength = u32(b, at);
        d.rows = static_cast<int>(u16(b, at + 5));
        std::size_t size = u16(b, at + 7), pos = at + headerLength, end = pos + size;
        d.cells.resize(static_cast<std::size_t>(d.rows * channels));
        // A data size of 0 stands for an empty pattern: nothing is read and pos already equals
        // end.
        for (std::size_t i = 0; size != 0 && i < d.cells.size(); ++i) {
            std::uint8_t* f[5] = {&d.cells[i].note, &d.cells[i].instrument, &d.cells[i].volume,
                                  &d.cells[i].effect, &d.cells[i].parameter};
            // With bit 7 set the byte is a mask whose bits 0 to 4 tell which fields follow: 0x83
            // announces note and instrument, 0x80 an empty cell. Otherwise the byte is the note
            // itself and the other four fields follow.
            std::uint8_t first = b.at(pos++);
            if (first & 0x80) {
                for (int k = 0; k < 5; ++k)
                    if (first & (1 << k)) *f[k] = b.at(pos++);
            } else {
                *f[0] = first;
                for (int k = 1; k < 5; ++k)
                    *f[k] = b.at(pos++);
            }
        }
        EXPECT_EQ(pos, end) << "pattern " << p << " data size";
        patterns.push_back(std::move(d));
        // The next header is found from the stored size, so a miscounted pattern does not shift
        // the ones after it.
        at = end;
    }
    return patterns;
}

// The instrument names of an XM file, in order (walking the instrument headers and sample data).
std::vector<std::string> instrumentNames(const std::vector<std::uint8_t>& b) {
    std::size_t at = 60 + u32(b, 60);
    // Steps over each pattern by its header length plus its packed size, without decoding it.
    for (unsigned p = 0; p < u16(b, 70); ++p)
        at += u32(b, at) + u16(b, at + 7);
    std::vector<std::string> names;
    for (unsigned i = 0; i < u16(b, 72); ++i) {
        std::uint32_t headerSize = u32(b, at);
        // The name field is 22 bytes, cut at its first zero; a name that fills the field has none,
        // and substr then keeps it whole.
        std::string name(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 26);
        names.push_back(name.substr(0, name.find('\0')));
        unsigned samples = u16(b, at + 27);
        // The sample header size is read just for instruments that have samples; for the others
        // headerSize covers everything.
        std::uint32_t sampleHeaderSize = samples ? u32(b, at + 29) : 0;
        at += headerSize;
        // All sample headers of an instrument precede its sample data, and each header begins with
        // that sample's length in bytes.
        std::uint32_t data = 0;
        for (unsigned k = 0; k < samples; ++k)
            data += u32(b, at + k * sampleHeaderSize);
        at += samples * sampleHeaderSize + data;
    }
    EXPECT_EQ(at, b.size()) << "the instruments do not end the file";
    return names;
}

TEST(showModule, headerAndOrderListAreWhatTheShowExpects) {
    std::vector<std::uint8_t> b = embedded();
    // 336 is 80 + 256, the end of the order list, so the unchecked indexing below stays inside the
    // buffer.
    ASSERT_GT(b.size(), 336u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 17), "Extended Module: ");
    EXPECT_EQ(u16(b, 64), 30u) << "song length";
    // Orders count from 0, so 29 is the last of 30: the song repeats its final order.
    EXPECT_EQ(u16(b, 66), 29u) << "restart position";
    EXPECT_EQ(u16(b, 68), 10u) << "channels";
    EXPECT_EQ(u16(b, 70), 23u) << "patterns";
    EXPECT_EQ(u16(b, 72), 13u) << "instruments";
    EXPECT_EQ(u16(b, 74) & 1, 1u) << "linear frequency table";
    // Speed and tempo fix the row length, which the render tests take as 3 ticks of 810 frames.
    EXPECT_EQ(u16(b, 76), 3u) << "speed";
    EXPECT_EQ(u16(b, 78), 136u) << "tempo";
    for (int i = 0; i < orderCount; ++i)
        EXPECT_EQ(b[80 + static_cast<std::size_t>(i)], orderPatterns[i]) << "order " << i;
    for (int i = orderCount; i < 256; ++i)
        EXPECT_EQ(b[80 + static_cast<std::size_t>(i)], 0) << "order " << i;
    EXPECT_LE(b.size(), 160u * 1024) << "the module should stay compact";
}

TEST(showModule, everyPatternHas128RowsAndNoCellChangesTheTiming) {
    std::vector<decodedPattern> patterns = decodePatterns(embedded());
    ASSERT_EQ(patterns.size(), 23u);
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        EXPECT_EQ(patterns[p].rows, 128) << "pattern " << p;
        int notes = 0;
        for (const xmw::cell& c : patterns[p].cells) {
            // Effect E keeps its subcommand in the upper four bits: parameter 0x63 gives 6, a
            // pattern loop, which would upset the row timing just as a tempo change does.
            int x = c.parameter >> 4;
            EXPECT_NE(c.effect, 0xF) << "pattern " << p << ": speed or tempo change";
            EXPECT_NE(c.effect, 0xB) << "pattern " << p << ": position jump";
            EXPECT_NE(c.effect, 0xD) << "pattern " << p << ": pattern break";
            EXPECT_FALSE(c.effect == 0xE && (x == 0x6 || x == 0xE)) << "pattern " << p << ": loop or delay";
            EXPECT_TRUE(compose::effectAllowed(c.effect, c.parameter))
                << "pattern " << p << ": effect " << int(c.effect) << " " << int(c.parameter);
            EXPECT_TRUE(c.note <= 97) << "pattern " << p;
            EXPECT_LE(c.instrument, 13) << "pattern " << p;
            notes += c.note != 0;
        }
        EXPECT_GT(notes, 0) << "pattern " << p << " is empty";
    }
}

// The flashes follow the drums: every event row of the first pass holds a kick, snare, clap or
// crash, and the patterns without events hold no drum at all.
TEST(showModule, strongHitsStandOnTheEventRowsOnly) {
    std::vector<std::uint8_t> b = embedded();
    std::vector<std::string> names = instrumentNames(b);
    ASSERT_EQ(names.size(), 13u);
    std::vector<decodedPattern> patterns = decodePatterns(b);
    auto strong = [&](const xmw::cell& c) {
        // Note 97 is a key-off and starts no sound; instrument 0 must be ruled out too, as names
        // is indexed by number minus 1.
        if (c.note == 0 || c.note == 97 || c.instrument == 0 || c.instrument > names.size()) return false;
        const std::string& n = names[c.instrument - 1u];
        return n == "kick" || n == "snare" || n == "clap" || n == "crash" || n == "boom";
    };
    auto drum = [&](const xmw::cell& c) {
        if (strong(c)) return true;
        // Wider than strong: a hat counts by its instrument number even without a note.
        return c.instrument != 0 && c.instrument <= names.size() &&
               (names[c.instrument - 1u] == "chat" || names[c.instrument - 1u] == "ohat");
    };
    for (const songEvent& e : songEvents) {
        const decodedPattern& p = patterns.at(static_cast<std::size_t>(e.pattern));
        bool hit = false;
        // Cells are found with the fixed width of 10 channels: row 8, channel 3 is cell 83.
        for (int ch = 0; ch < 10; ++ch)
            hit |= strong(p.cells[static_cast<std::size_t>(e.row * 10 + ch)]);
        EXPECT_TRUE(hit) << "pattern " << e.pattern << " row " << e.row << " has no strong hit";
    }
    // The same five patterns that quietPattern in render_tests.cpp lists; the two must change
    // together.
    for (int quiet : {0, 1, 9, 19, 20})
        for (std::size_t i = 0; i < patterns[static_cast<std::size_t>(quiet)].cells.size(); ++i)
            EXPECT_FALSE(drum(patterns[static_cast<std::size_t>(quiet)].cells[i]))
                << "pattern " << quiet << " row " << i / 10 << " channel " << i % 10;
}

TEST(showModule, composingAgainGivesTheSameBytes) {
    std::string text = songText();
    ASSERT_FALSE(text.empty()) << ZANTHOPIA_SONG_PATH;
    // Fails after a change to the song's notes until the embedded bytes are regenerated. The
    // second call below shows that composing carries nothing over from the first.
    std::vector<std::uint8_t> first = compose::composeModule(text, "zanthopia.song");
    EXPECT_TRUE(first == embedded()) << "the embedded module is not what the song text gives";
    EXPECT_TRUE(compose::composeModule(text, "zanthopia.song") == first);
}

// A loop must wrap like any other step of its waveform, and a one-shot must end at rest.
TEST(showModule, samplesLoopWithoutClicksAndOneShotsEndAtRest) {
    xmw::module m = compose::buildModule(compose::parseSong(songText(), "zanthopia.song"), "zanthopia.song");
    ASSERT_EQ(m.instruments.size(), 13u);
    for (const xmw::instrument& ins : m.instruments) {
        ASSERT_EQ(ins.samples.size(), 1u);
        const xmw::sample& s = ins.samples[0];
        const std::vector<std::int16_t>& f = s.frames;
        ASSERT_GT(f.size(), 64u) << ins.name;
        // The limits follow the sample's depth: full / 100 is 327 for 16 bits and 1 for 8 bits.
        int full = s.sixteenBit ? 32767 : 127;
        if (s.loop == xmw::loopKind::none) {
            EXPECT_LE(std::abs(f.back()), full / 100) << ins.name << " does not end at rest";
            continue;
        }
        ASSERT_LE(s.loopStart + s.loopLength, f.size()) << ins.name;
        int largestStep = 0;
        long sum = 0;
        for (std::size_t i = s.loopStart + 1; i < s.loopStart + s.loopLength; ++i) {
            largestStep = std::max(largestStep, std::abs(f[i] - f[i - 1]));
            sum += f[i];
        }
        // A ping-pong loop turns round without a jump; a forward one must wrap like any step.
        if (s.loop == xmw::loopKind::forward) {
            // If the steepest step inside the loop is 900, the jump from the last frame back to
            // the first may be 900 too.
            int wrap = std::abs(f[s.loopStart] - f[s.loopStart + s.loopLength - 1]);
            EXPECT_LE(wrap, largestStep) << ins.name << ": the loop wraps with a jump";
        }
        double mean = static_cast<double>(sum) / s.loopLength / full;
        EXPECT_LT(std::abs(mean), 0.01) << ins.name << ": DC in the loop";
    }
}

} // namespace
