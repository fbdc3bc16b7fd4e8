// Writes the fuzzer's seed modules (tests/fuzz/xm/corpus/*.xm): small modules that between them use
// every effect, volume-column command, loop kind, envelope mode and both frequency tables.
// Usage: make_xm_seeds <directory>
#include "xmwriter.h"

#include <cstdio>
#include <string>

namespace {

// Builds a few modules in memory, has xmw::writeXm turn each into bytes and writes them into the
// directory given on the command line, which must already exist. The blocks in main are
// independent and share only the ok flag; save stands to the left of && there, so one failed file
// does not stop the later ones, and the exit code still reports it. In save itself the file is
// closed before the write result is looked at, so a short write leaves no open handle and an error
// on the final flush counts as a failure.
bool save(const std::string& dir, const char* name, const xmw::module& m) {
    std::vector<std::uint8_t> bytes = xmw::writeXm(m);
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "make_xm_seeds: %s: cannot be created\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The instrument carries two samples of opposite width, so either value of sixteenBit covers both
// 8 and 16 bits; the requested loop kind goes to the first one only.
xmw::instrument richInstrument(bool sixteenBit, xmw::loopKind loop) {
    xmw::instrument ins;
    xmw::sample s = xmw::sineSample(sixteenBit ? 300 : 500, 37, sixteenBit);
    s.loop = loop;
    s.loopStart = 40;
    s.loopLength = 200;
    s.finetune = -20;
    s.relativeNote = 3;
    ins.samples.push_back(s);
    xmw::sample t = xmw::sineSample(120, 11, !sixteenBit);
    ins.samples.push_back(t);
    // Every third key (0, 3, 6 and so on) plays the second sample, the others the first.
    for (int k = 0; k < 96; ++k) ins.keyMap[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k % 3 == 0 ? 1 : 0);
    ins.volumeEnvelope.points = {{0, 0}, {4, 64}, {10, 40}, {20, 50}, {30, 0}};
    ins.volumeEnvelope.on = ins.volumeEnvelope.sustainOn = ins.volumeEnvelope.loopOn = true;
    // Sustain and loop bounds are indices into points, not ticks: the loop runs from {4, 64} to
    // {20, 50}, with the sustain point {10, 40} inside it.
    ins.volumeEnvelope.sustain = 2;
    ins.volumeEnvelope.loopStart = 1;
    ins.volumeEnvelope.loopEnd = 3;
    ins.panningEnvelope.points = {{0, 32}, {8, 0}, {16, 64}};
    ins.panningEnvelope.on = ins.panningEnvelope.loopOn = true;
    ins.panningEnvelope.loopEnd = 2;
    ins.vibratoType = 1;
    ins.vibratoSweep = 5;
    ins.vibratoDepth = 8;
    ins.vibratoRate = 20;
    ins.fadeout = 0x400;
    return ins;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_xm_seeds <directory>\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;

    { // every effect with a few parameters, on four channels
        xmw::module m;
        m.channels = 4;
        m.speed = 4;
        m.orders = {0, 1};
        m.instruments.push_back(richInstrument(true, xmw::loopKind::pingPong));
        m.instruments.push_back(richInstrument(false, xmw::loopKind::forward));
        for (int p = 0; p < 2; ++p) {
            xmw::pattern& pt = m.addPattern(40);
            for (int r = 0; r < 40; ++r)
                for (int c = 0; c < 4; ++c) {
                    // k numbers the cells 0 to 319 across both patterns (160 each), so the second
                    // pattern continues the series instead of repeating the first.
                    int k = p * 160 + r * 4 + c;
                    xmw::cell& cell = pt.at(r, c);
                    if (k % 3 == 0) cell.note = static_cast<std::uint8_t>(25 + k % 60);
                    // Comes after the note so that key-off wins where both apply: k = 15 first
                    // gets note 40, then key-off.
                    if (k % 5 == 0) cell.note = xmw::keyOff;
                    // The values run from 1 to 3 while the module has two instruments, so some
                    // cells name one that does not exist.
                    if (k % 4 == 0) cell.instrument = static_cast<std::uint8_t>(1 + k % 3);
                    cell.effect = static_cast<std::uint8_t>(k % 36);
                    // Jump (B) and break (D) would leave the pattern before its later rows; the
                    // positions module covers them.
                    if (cell.effect == 0xB || cell.effect == 0xD) cell.effect = 0xE;
                    cell.parameter = static_cast<std::uint8_t>((k * 37) & 0xFF);
                    // Even cells leave the volume column empty; odd ones get 0x10 to 0xFF, for
                    // example 0x17 for k = 1.
                    cell.volume = static_cast<std::uint8_t>(k % 2 ? 0x10 + (k * 7) % 0xF0 : 0);
                }
        }
        ok = save(dir, "effects.xm", m) && ok;
        m.linear = false;
        ok = save(dir, "effects-amiga.xm", m) && ok;
    }
    { // positions: jumps, breaks, loops, delays, speed changes, patterns named but not stored
        xmw::module m;
        m.channels = 3;
        // Three patterns are added below, numbered 0 to 2, so order entry 5 has none behind it.
        m.orders = {0, 1, 5, 2, 1};
        m.restart = 3;
        m.instruments.push_back(richInstrument(false, xmw::loopKind::none));
        xmw::pattern& a = m.addPattern(16);
        a.at(0, 0) = {49, 1, 0, 0xE, 0x60};
        a.at(3, 1) = {52, 1, 0x40, 0xE, 0x62};
        a.at(5, 2) = {0, 0, 0, 0xE, 0xE2};
        a.at(8, 0) = {55, 1, 0, 0xF, 0x01};
        a.at(9, 1) = {0, 0, 0, 0xF, 0x90};
        // The break parameter is read as decimal digits, so this asks for row 12, while the next
        // pattern in the order list has only 8 rows.
        a.at(12, 0) = {0, 0, 0, 0xD, 0x12};
        xmw::pattern& b = m.addPattern(8);
        // This jump to order 3 shares row 2 with a break to row 5, so a player has to combine the
        // two.
        b.at(2, 2) = {61, 1, 0, 0xB, 0x03};
        b.at(2, 0) = {0, 0, 0, 0xD, 0x05};
        xmw::pattern& c = m.addPattern(1);
        c.at(0, 0) = {40, 1, 0, 0xE, 0xD3};
        ok = save(dir, "positions.xm", m) && ok;
    }
    { // plain cells and a module cut short inside its sample data
        xmw::module m;
        m.channels = 2;
        m.coding = xmw::cellCoding::plain;
        m.orders = {0};
        m.instruments.push_back(richInstrument(true, xmw::loopKind::forward));
        xmw::pattern& a = m.addPattern(4);
        a.at(0, 0) = {49, 1, 0x30, 0x9, 0x01};
        a.at(1, 1) = {50, 1, 0, 0x3, 0x20};
        ok = save(dir, "plain.xm", m) && ok;
        std::vector<std::uint8_t> bytes = xmw::writeXm(m);
        // The subtraction is unsigned, so the module must stay longer than 150 bytes.
        bytes.resize(bytes.size() - 150);
        std::string path = dir + "/truncated.xm";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0 && ok;
    }
    return ok ? 0 : 1;
}
