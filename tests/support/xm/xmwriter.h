// A small writer of FastTracker 2 Extended Modules (XM), for building test modules and the show's
// own module in code.
//
// [SECTION] Cells and patterns   packed note cells, row-major, channels in order within a row
// [SECTION] Samples              8- or 16-bit frames, delta-coded when written, loops in frames
// [SECTION] Instruments          key map, envelopes, auto-vibrato, fade-out, up to 16 samples
// [SECTION] Module               header fields, order list, patterns, instruments; writeXm
//
// Everything is stored as the format stores it (note 1 = lowest C, 97 = key-off, instrument numbers
// from 1, volume-column bytes, effect numbers 0..35); the writer only serialises. Lengths and loop
// points are given in frames and converted to bytes for 16-bit samples.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xmw {

// [SECTION] Cells and patterns
constexpr std::uint8_t keyOff = 97;

struct cell {
    std::uint8_t note = 0;       // 0 none, 1..96, 97 key-off
    std::uint8_t instrument = 0; // 0 none, 1..128
    std::uint8_t volume = 0;     // volume-column byte (0x10..0x50 set volume, 0x60.. effects)
    std::uint8_t effect = 0;     // 0..35 (0x0..0xF, then G = 16 ... X = 33)
    std::uint8_t parameter = 0;
};

enum class cellCoding {
    packed, // FT2's coding: a 0x80 flag byte, then only the fields that are present (or 5 plain bytes when
            // shorter)
    plain,  // five bytes per cell, first byte the note (must then be below 0x80)
};

struct pattern {
    int rows = 64;
    int channels = 0; // set by module::addPattern; cells has rows x channels entries
    std::vector<cell> cells;
    // When not empty, written as the packed data instead of coding the cells (for malformed input).
    std::vector<std::uint8_t> rawData;
    // The header length stored in the file. Beyond the 9 bytes every header has, the writer pads
    // the header with 0xAA bytes up to this length (a stored length below 9 pads nothing).
    std::uint32_t headerLength = 9;

    cell& at(int row, int channel) { return cells[static_cast<std::size_t>(row * channels + channel)]; }
    const cell& at(int row, int channel) const {
        return cells[static_cast<std::size_t>(row * channels + channel)];
    }
};

// [SECTION] Samples
enum class loopKind : std::uint8_t { none = 0, forward = 1, pingPong = 2 };

struct sample {
    std::string name;
    bool sixteenBit = false;
    std::vector<std::int16_t> frames; // 8-bit samples hold -128..127 per frame
    std::uint32_t loopStart = 0;      // frames
    std::uint32_t loopLength = 0;     // frames
    loopKind loop = loopKind::none;
    std::uint8_t volume = 64; // 0..64
    std::int8_t finetune = 0; // -128..127
    std::uint8_t panning = 128;
    std::int8_t relativeNote = 0;
    // When not 0, written into the type byte as is (the loop bits and the 16-bit bit are then ignored).
    std::uint8_t rawType = 0;
};

// [SECTION] Instruments
struct envelopePoint {
    std::uint16_t tick = 0;
    std::uint16_t value = 0; // 0..64
};

struct envelope {
    std::vector<envelopePoint> points; // at most 12 are written
    std::uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
    bool on = false, sustainOn = false, loopOn = false;
    // When not 0, written as the point count instead of points.size() (for malformed input).
    std::uint8_t rawPointCount = 0;
    std::uint8_t type() const {
        return static_cast<std::uint8_t>((on ? 1 : 0) | (sustainOn ? 2 : 0) | (loopOn ? 4 : 0));
    }
};

struct instrument {
    std::string name;
    std::array<std::uint8_t, 96> keyMap{}; // sample index for notes 1..96
    envelope volumeEnvelope, panningEnvelope;
    std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    std::uint16_t fadeout = 0;   // the file's value (the replayer doubles it)
    std::vector<sample> samples; // at most 16 in a valid module
    // When not 0, written as the sample count instead of samples.size() (for malformed input).
    std::uint16_t rawSampleCount = 0;
};

// [SECTION] Module
struct module {
    std::string name = "untitled";
    std::string tracker = "xmwriter";
    int channels = 4;                 // 2..32 in a valid module
    int restart = 0;                  // restart position
    int speed = 6;                    // ticks per row
    int tempo = 125;                  // BPM
    bool linear = true;               // linear frequency table
    std::vector<std::uint8_t> orders; // pattern number of each order position (at most 256)
    std::vector<pattern> patterns;
    std::vector<instrument> instruments;
    cellCoding coding = cellCoding::packed;
    // When not negative, written instead of orders.size() / patterns.size() (for malformed input).
    int rawSongLength = -1;
    int rawPatternCount = -1;

    // Appends an empty pattern of rows x channels cells and returns it; valid until the next add.
    pattern& addPattern(int rows = 64);
    // Appends an instrument with one sample mapped to every note; returns it.
    instrument& addInstrument(const sample& s, const std::string& name = "");
};

// The complete file.
std::vector<std::uint8_t> writeXm(const module& m);

// The packed (or plain) pattern data of one pattern, as writeXm stores it.
std::vector<std::uint8_t> packPattern(const pattern& p, cellCoding coding);

// Convenience sample data: `length` frames of a sine (16-bit: amplitude 16000, 8-bit: 100) with
// the given period in frames.
sample sineSample(std::uint32_t length, double period, bool sixteenBit = true);

} // namespace xmw
