/*
 * Turns a parsed song into the module that xmw::writeXm serialises. buildModule copies the song's
 * settings and orders, synthesises a sample for each instrument, then copies the patterns and
 * writes channel panning into them. Instruments are added in list order, because cells refer to
 * them by 1-based number. composeModule chains parsing, building and writing.
 */
#include "arrange.h"

#include "voices.h"

namespace compose {

xmw::module buildModule(const songSpec& song, const std::string& fileName) {
    xmw::module m;
    m.name = song.name;
    m.tracker = "zanthopia-compose";
    m.channels = song.channels;
    m.restart = song.restart;
    m.speed = song.speed;
    m.tempo = song.tempo;
    m.linear = true;
    for (int p : song.orders)
        m.orders.push_back(static_cast<std::uint8_t>(p));

    for (const instrumentSpec& spec : song.instruments) {
        xmw::sample s;
        if (!synthesiseVoice(spec.voice, s)) {
            std::string known;
            for (const std::string& v : voiceNames())
                known += " " + v;
            throw songError(fileName, 0,
                            "instrument '" + spec.name + "' has the unknown voice '" + spec.voice +
                                "' (voices:" + known + ")");
        }
        s.volume = static_cast<std::uint8_t>(spec.volume);
        s.panning = static_cast<std::uint8_t>(spec.pan);
        xmw::instrument& ins = m.addInstrument(s, spec.name);
        xmw::envelope& e = ins.volumeEnvelope;
        e.points = spec.envelope;
        e.on = !spec.envelope.empty();
        // A negative sustain or loop start means that the point is not set. The flag records that,
        // and the stored index is raised to 0, since a cast of -1 would give 255.
        e.sustainOn = spec.sustain >= 0;
        e.sustain = static_cast<std::uint8_t>(std::max(0, spec.sustain));
        e.loopOn = spec.loopStart >= 0;
        e.loopStart = static_cast<std::uint8_t>(std::max(0, spec.loopStart));
        e.loopEnd = static_cast<std::uint8_t>(std::max(0, spec.loopEnd));
        ins.fadeout = static_cast<std::uint16_t>(spec.fadeout);
        ins.vibratoType = static_cast<std::uint8_t>(spec.vibratoType);
        ins.vibratoSweep = static_cast<std::uint8_t>(spec.vibratoSweep);
        ins.vibratoDepth = static_cast<std::uint8_t>(spec.vibratoDepth);
        ins.vibratoRate = static_cast<std::uint8_t>(spec.vibratoRate);
    }

    for (const xmw::pattern& source : song.patterns) {
        xmw::pattern& p = m.addPattern(source.rows);
        p.cells = source.cells;
        // A note that names its instrument takes the instrument's panning; a channel with its own
        // place in the stereo field moves it there with 8xx (when the effect column is free).
        for (int c = 0; c < song.channels; ++c) {
            int pan = song.channelList[static_cast<std::size_t>(c)].pan;
            if (pan < 0) continue;
            for (int r = 0; r < p.rows; ++r) {
                xmw::cell& cell = p.at(r, c);
                // Cells without an instrument must be skipped before the lookup below, which uses
                // cell.instrument - 1 as an index. An effect or a parameter already written in the
                // song also wins over the channel's pan.
                if (cell.instrument == 0 || cell.effect != 0 || cell.parameter != 0) continue;
                // No effect is spent where the instrument's pan already equals the channel's: with
                // both at 128 the cell stays as it is.
                if (song.instruments[static_cast<std::size_t>(cell.instrument - 1)].pan == pan) continue;
                cell.effect = 8;
                cell.parameter = static_cast<std::uint8_t>(pan);
            }
        }
    }
    return m;
}

std::vector<std::uint8_t> composeModule(const std::string& text, const std::string& fileName) {
    return xmw::writeXm(buildModule(parseSong(text, fileName), fileName));
}

} // namespace compose
