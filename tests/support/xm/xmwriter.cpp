/*
 * Turns a module held in memory into the bytes of an XM file. addPattern and addInstrument build
 * the module; writeXm then emits the header, the patterns and the instruments, each instrument
 * followed by its samples. All output goes through byteWriter in file order, without going back,
 * so every size must be known before the data it describes. Raw fields replace derived counts,
 * types or pattern data, so a file can state something other than its content.
 */
#include "xmwriter.h"

#include <algorithm>
#include <cmath>

namespace xmw {
namespace {

class byteWriter {
  public:
    std::vector<std::uint8_t> bytes;

    void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    // Low byte first: 0x0104 is stored as 04 01. u32 builds on this, low half first.
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // A fixed-size text field, padded with `pad`.
    void text(const std::string& s, std::size_t size, std::uint8_t pad = ' ') {
        // The field keeps its size for any string: longer text is cut, shorter text padded.
        for (std::size_t i = 0; i < size; ++i)
            u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : pad);
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void append(const std::vector<std::uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
};

// Writes 12 slots, 48 bytes, however many points there are. Missing points take the default value
// and those past the twelfth are dropped, which is why pointCount also stops at 12.
void writeEnvelopePoints(byteWriter& w, const envelope& e) {
    for (std::size_t i = 0; i < 12; ++i) {
        envelopePoint p = i < e.points.size() ? e.points[i] : envelopePoint{};
        w.u16(p.tick);
        w.u16(p.value);
    }
}

std::uint8_t pointCount(const envelope& e) {
    if (e.rawPointCount != 0) return e.rawPointCount;
    return static_cast<std::uint8_t>(std::min<std::size_t>(e.points.size(), 12));
}

std::uint8_t typeByte(const sample& s) {
    // A raw type of 0 means that the byte is derived: the loop kind in the low bits and 0x10 for
    // 16-bit data.
    if (s.rawType != 0) return s.rawType;
    return static_cast<std::uint8_t>(static_cast<unsigned>(s.loop) | (s.sixteenBit ? 0x10 : 0));
}

// Delta-coded sample bytes: each value is stored as the difference to the previous one.
std::vector<std::uint8_t> sampleBytes(const sample& s) {
    byteWriter w;
    // Differences wrap at the sample's width. Going from 100 to -100 in 8 bits is -200, stored as
    // 56, and a reader adding 56 to 100 gets 156, which is -100 again as a signed byte.
    int previous = 0;
    for (std::int16_t f : s.frames) {
        int delta = f - previous;
        previous = f;
        if (s.sixteenBit)
            w.u16(static_cast<std::uint16_t>(delta));
        else
            w.u8(static_cast<std::uint8_t>(delta));
    }
    return w.bytes;
}

} // namespace

// The cell count is fixed here from the current channels, so changing channels later does not
// resize the pattern. The result refers to the stored pattern itself, so writing to it edits the
// module.
pattern& module::addPattern(int rows) {
    pattern p;
    p.rows = rows;
    p.channels = channels;
    p.cells.assign(static_cast<std::size_t>(rows * channels), cell{});
    patterns.push_back(std::move(p));
    return patterns.back();
}

instrument& module::addInstrument(const sample& s, const std::string& instrumentName) {
    instrument i;
    i.name = instrumentName;
    i.samples.push_back(s);
    instruments.push_back(std::move(i));
    return instruments.back();
}

std::vector<std::uint8_t> packPattern(const pattern& p, cellCoding coding) {
    if (!p.rawData.empty()) return p.rawData;
    byteWriter w;
    bool allEmpty = true;
    for (const cell& c : p.cells) {
        std::uint8_t field[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
        if (coding == cellCoding::plain) {
            for (std::uint8_t b : field)
                w.u8(b);
            allEmpty = false;
            continue;
        }
        // The top bit marks a flag byte and bit k says that field k follows. Note 49 with
        // instrument 1 becomes 83 31 01 in hex, and an empty cell is 80 alone.
        std::uint8_t flags = 0x80;
        int present = 0;
        for (int k = 0; k < 5; ++k)
            if (field[k] != 0) {
                flags = static_cast<std::uint8_t>(flags | (1 << k));
                ++present;
            }
        if (present != 0) allEmpty = false;
        // A full cell needs no flag byte, as a first byte below 0x80 already reads as a note. A
        // note of 0x80 or more would pass for flags, so it takes the longer form.
        if (present == 5 && c.note < 0x80) {
            for (std::uint8_t b : field)
                w.u8(b);
        } else {
            w.u8(flags);
            for (int k = 0; k < 5; ++k)
                if (field[k] != 0) w.u8(field[k]);
        }
    }
    // A pattern without any event is stored with no data at all, as trackers do.
    if (allEmpty && coding == cellCoding::packed) return {};
    return w.bytes;
}

std::vector<std::uint8_t> writeXm(const module& m) {
    byteWriter w;
    w.text("Extended Module: ", 17);
    w.text(m.name, 20);
    w.u8(0x1A);
    w.text(m.tracker, 20);
    w.u16(0x0104);
    // Header from offset 60; its size counts itself.
    w.u32(276);
    // The 276 bytes are the size field's 4, eight 16-bit fields and the 256-byte order table. Here
    // a raw value of 0 is written as it is; only a negative one means the real count.
    w.u16(m.rawSongLength >= 0 ? static_cast<unsigned>(m.rawSongLength)
                               : static_cast<unsigned>(m.orders.size()));
    w.u16(static_cast<unsigned>(m.restart));
    w.u16(static_cast<unsigned>(m.channels));
    w.u16(m.rawPatternCount >= 0 ? static_cast<unsigned>(m.rawPatternCount)
                                 : static_cast<unsigned>(m.patterns.size()));
    w.u16(static_cast<unsigned>(m.instruments.size()));
    w.u16(m.linear ? 1 : 0);
    w.u16(static_cast<unsigned>(m.speed));
    w.u16(static_cast<unsigned>(m.tempo));
    for (std::size_t i = 0; i < 256; ++i)
        w.u8(i < m.orders.size() ? m.orders[i] : 0);

    for (const pattern& p : m.patterns) {
        std::vector<std::uint8_t> data = packPattern(p, m.coding);
        w.u32(p.headerLength);
        w.u8(0);
        w.u16(static_cast<unsigned>(p.rows));
        w.u16(static_cast<unsigned>(data.size()));
        // The fixed fields take 9 bytes; a longer headerLength is made up with filler, so 12 adds
        // three bytes before the data.
        for (std::uint32_t k = 9; k < p.headerLength; ++k)
            w.u8(0xAA);
        w.append(data);
    }

    for (const instrument& ins : m.instruments) {
        unsigned count =
            ins.rawSampleCount != 0 ? ins.rawSampleCount : static_cast<unsigned>(ins.samples.size());
        // An instrument without samples ends after its 29 bytes: size, name, type and sample
        // count.
        if (ins.samples.empty()) {
            w.u32(29);
            w.text(ins.name, 22, 0);
            w.u8(0);
            w.u16(count);
            continue;
        }
        // The total of 263 counts this size field and holds only if keyMap has 96 entries.
        w.u32(263);
        w.text(ins.name, 22, 0);
        w.u8(0);
        w.u16(count);
        // The size of each sample header below: three 32-bit fields, six single bytes and a
        // 22-byte name.
        w.u32(40);
        for (std::uint8_t k : ins.keyMap)
            w.u8(k);
        writeEnvelopePoints(w, ins.volumeEnvelope);
        writeEnvelopePoints(w, ins.panningEnvelope);
        w.u8(pointCount(ins.volumeEnvelope));
        w.u8(pointCount(ins.panningEnvelope));
        w.u8(ins.volumeEnvelope.sustain);
        w.u8(ins.volumeEnvelope.loopStart);
        w.u8(ins.volumeEnvelope.loopEnd);
        w.u8(ins.panningEnvelope.sustain);
        w.u8(ins.panningEnvelope.loopStart);
        w.u8(ins.panningEnvelope.loopEnd);
        w.u8(ins.volumeEnvelope.type());
        w.u8(ins.panningEnvelope.type());
        w.u8(ins.vibratoType);
        w.u8(ins.vibratoSweep);
        w.u8(ins.vibratoDepth);
        w.u8(ins.vibratoRate);
        w.u16(ins.fadeout);
        w.zeros(22); // reserved

        std::uint32_t unit = 1;
        for (const sample& s : ins.samples) {
            unit = s.sixteenBit ? 2 : 1;
            // The file counts lengths and loop points in bytes, the module in frames: 2000 frames
            // of 16 bits are written as 4000.
            w.u32(static_cast<std::uint32_t>(s.frames.size()) * unit);
            w.u32(s.loopStart * unit);
            w.u32(s.loopLength * unit);
            w.u8(s.volume);
            w.u8(static_cast<std::uint8_t>(s.finetune));
            w.u8(typeByte(s));
            w.u8(s.panning);
            w.u8(static_cast<std::uint8_t>(s.relativeNote));
            w.u8(0);
            w.text(s.name, 22, 0);
        }
        // Sample data follows after all the headers and in their order, since no header holds an
        // offset.
        for (const sample& s : ins.samples)
            w.append(sampleBytes(s));
    }
    return w.bytes;
}

sample sineSample(std::uint32_t length, double period, bool sixteenBit) {
    sample s;
    s.sixteenBit = sixteenBit;
    s.frames.resize(length);
    // Both peaks stay inside the range of their sample width. The period is in frames, so with 100
    // the first 8-bit peak, 100, falls on frame 25.
    double amplitude = sixteenBit ? 16000.0 : 100.0;
    for (std::uint32_t i = 0; i < length; ++i)
        s.frames[i] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(6.283185307179586 * i / period)));
    return s;
}

} // namespace xmw
