/*
 * Parses the song notation into a songSpec and stops at the first mistake with a songError that
 * names the file and line. parseSong strips comments and splits lines into words; unindented lines
 * go to statement, indented ones to body, which adds to the phrase or pattern opened last. Phrases
 * are expanded into cells as they are read, and pattern lines lay transposed and scaled copies of
 * them into one channel. Channels, instruments and phrases must therefore be declared before the
 * lines that use them. finish then checks what can be known only at the end, such as gaps in the
 * pattern numbers.
 */
#include "songtext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace compose {
namespace {

// One phrase: `step`-spaced cells, and for each cell whether a pitch was written (transposable).
struct phrase {
    // Both vectors have the same length: phraseToken appends to them in pairs and layItem indexes
    // them together.
    std::vector<xmw::cell> cells;
    std::vector<bool> pitched;
};

bool isNameChar(char c) {
    // The cast matters because isalnum is undefined for negative char values, which bytes above
    // 127 can give. The characters '+', '-', ':' and '*' are left out so that they can end a name
    // and start a suffix.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

std::vector<std::string> splitWords(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Holds the song being built and the state of the open block. An error leaves through fail as an
// exception, so the methods need no error results and a half-built song is not returned.
class parser {
  public:
    parser(const std::string& file) : file(file) {}

    songSpec song;

    // The noreturn attribute lets lookups such as instrumentNumber end in a call to fail without a
    // return after it.
    [[noreturn]] void fail(const std::string& message) const { throw songError(file, line, message); }

    int number(const std::string& s, int low, int high, const char* what) const {
        std::size_t used = 0;
        long v = 0;
        try {
            // stol throws on an empty string and on a value too large for long, and both end in
            // the same message. Callers can therefore pass an empty run of digits without testing
            // for it.
            v = std::stol(s, &used, 10);
        } catch (...) {
            fail(std::string("expected a number for ") + what + ", found '" + s + "'");
        }
        // stol stops at the first character that is not a digit: "12a" sets used to 2 while the
        // size is 3, so it is refused.
        if (used != s.size()) fail(std::string("expected a number for ") + what + ", found '" + s + "'");
        if (v < low || v > high)
            fail(std::string(what) + " " + s + " is outside " + std::to_string(low) + ".." +
                 std::to_string(high));
        return static_cast<int>(v);
    }

    // Gives the 1-based number stored in cells, where 0 stands for no instrument; channelIndex
    // below counts from 0.
    int instrumentNumber(const std::string& name) const {
        for (const instrumentSpec& i : song.instruments)
            if (i.name == name) return i.number;
        fail("no instrument named '" + name + "'");
    }

    int channelIndex(const std::string& name) const {
        for (std::size_t i = 0; i < song.channelList.size(); ++i)
            if (song.channelList[i].name == name) return static_cast<int>(i);
        fail("no channel named '" + name + "'");
    }

    void statement(const std::vector<std::string>& w) {
        const std::string& key = w[0];
        auto needs = [&](std::size_t n) {
            if (w.size() != n) fail("'" + key + "' takes " + std::to_string(n - 1) + " value(s)");
        };
        // An unindented line closes the open block. phraseStatement and patternStatement open a
        // new one as their last step, so an indented line after, say, 'tempo' is refused by body.
        block = blockKind::none;
        if (key == "module") {
            needs(2);
            song.name = w[1];
        } else if (key == "channels") {
            needs(2);
            song.channels = number(w[1], 2, 32, "channels");
            // Starts with unnamed channels; an empty name marks a channel that no 'channel' line
            // has described yet.
            song.channelList.assign(static_cast<std::size_t>(song.channels), channelSpec{});
        } else if (key == "rows") {
            needs(2);
            song.rows = number(w[1], 1, 256, "rows");
        } else if (key == "speed") {
            needs(2);
            song.speed = number(w[1], 1, 31, "speed");
        } else if (key == "tempo") {
            needs(2);
            song.tempo = number(w[1], 32, 255, "tempo");
        } else if (key == "restart") {
            needs(2);
            song.restart = number(w[1], 0, 255, "restart");
        } else if (key == "order") {
            if (w.size() < 2) fail("'order' needs at least one pattern number");
            for (std::size_t i = 1; i < w.size(); ++i) {
                // Several 'order' lines add to one list, so the limit is checked against the total
                // before each entry.
                if (song.orders.size() == 256) fail("the order list holds at most 256 entries");
                song.orders.push_back(number(w[i], 0, 255, "pattern"));
            }
        } else if (key == "channel") {
            channelStatement(w);
        } else if (key == "instrument") {
            instrumentStatement(w);
        } else if (key == "phrase") {
            phraseStatement(w);
        } else if (key == "pattern") {
            patternStatement(w);
        } else {
            fail("unknown statement '" + key + "'");
        }
    }

    void body(const std::vector<std::string>& w) {
        if (block == blockKind::phrase) {
            for (const std::string& t : w)
                phraseToken(t);
        } else if (block == blockKind::pattern) {
            patternLine(w);
        } else {
            fail("an indented line belongs to a phrase or a pattern");
        }
    }

    void finish() {
        // Errors found at the end point to the last line with content, not to blank or comment
        // lines that follow it.
        line = lastLine;
        if (song.channels == 0) fail("the song names no 'channels'");
        for (std::size_t i = 0; i < song.channelList.size(); ++i)
            if (song.channelList[i].name.empty()) fail("channel " + std::to_string(i) + " has no name");
        if (song.orders.empty()) fail("the song has no 'order'");
        if (song.instruments.empty()) fail("the song has no instruments");
        // Defining patterns 0 and 2 also creates an empty pattern 1 through the resize in
        // patternStatement; defined tells such a gap from a real pattern.
        for (std::size_t i = 0; i < song.patterns.size(); ++i)
            if (!defined[i]) fail("pattern " + std::to_string(i) + " is not defined");
        for (int p : song.orders)
            if (p >= static_cast<int>(song.patterns.size()))
                fail("the order list plays pattern " + std::to_string(p) + ", which is not defined");
        // Restart counts positions in the order list from 0, so a list of 4 entries allows 0 to 3.
        if (song.restart >= static_cast<int>(song.orders.size()))
            fail("restart position " + std::to_string(song.restart) + " is past the order list");
    }

    int line = 0, lastLine = 0;

  private:
    enum class blockKind { none, phrase, pattern };
    std::string file;
    blockKind block = blockKind::none;
    std::map<std::string, phrase> phrases;
    std::vector<bool> defined; // per pattern number

    // current phrase
    std::string phraseName;
    int phraseStep = 1;
    // 0 means that the phrase has no default instrument; then 'x' and plain notes are refused in
    // it.
    int phraseInstrument = 0;
    std::map<char, int> kit;

    // current pattern
    int patternNumber = -1;
    // Reset for each pattern, so that a channel may be written once in a pattern.
    std::vector<bool> channelGiven;

    void channelStatement(const std::vector<std::string>& w) {
        if (song.channels == 0) fail("'channels' must come before 'channel'");
        if (w.size() != 3 && w.size() != 5) fail("usage: channel INDEX NAME [pan P]");
        int index = number(w[1], 0, song.channels - 1, "channel index");
        channelSpec& c = song.channelList[static_cast<std::size_t>(index)];
        // A name is set once; since channelStatement refuses duplicates too, channelIndex finds at
        // most one match.
        if (!c.name.empty()) fail("channel " + w[1] + " is named twice");
        for (const channelSpec& other : song.channelList)
            if (other.name == w[2]) fail("two channels are named '" + w[2] + "'");
        c.name = w[2];
        if (w.size() == 5) {
            if (w[3] != "pan") fail("usage: channel INDEX NAME [pan P]");
            c.pan = number(w[4], 0, 255, "pan");
        }
    }

    std::vector<std::string> commaList(const std::string& s) const {
        std::vector<std::string> parts;
        std::string part;
        std::istringstream in(s);
        // A comma at the end adds no empty part: "4," gives one part, so 'loop' refuses it for not
        // having two.
        while (std::getline(in, part, ','))
            parts.push_back(part);
        return parts;
    }

    void instrumentStatement(const std::vector<std::string>& w) {
        if (w.size() < 4) fail("usage: instrument NUMBER NAME VOICE [options]");
        instrumentSpec ins;
        ins.number = number(w[1], 1, 128, "instrument number");
        // Numbers must run 1, 2, 3 without gaps, which keeps instrument n at index n - 1 of the
        // list. buildModule relies on this when it looks up a cell's instrument.
        if (ins.number != static_cast<int>(song.instruments.size()) + 1)
            fail("instrument " + w[1] + " should be number " + std::to_string(song.instruments.size() + 1));
        ins.name = w[2];
        for (const instrumentSpec& other : song.instruments)
            if (other.name == ins.name) fail("two instruments are named '" + ins.name + "'");
        ins.voice = w[3];
        for (std::size_t i = 4; i < w.size(); i += 2) {
            if (i + 1 >= w.size()) fail("instrument option '" + w[i] + "' has no value");
            const std::string &key = w[i], &value = w[i + 1];
            if (key == "volume") {
                ins.volume = number(value, 0, 64, "volume");
            } else if (key == "pan") {
                ins.pan = number(value, 0, 255, "pan");
            } else if (key == "fadeout") {
                ins.fadeout = number(value, 0, 32767, "fadeout");
            } else if (key == "sustain") {
                ins.sustain = number(value, 0, 11, "sustain point");
            } else if (key == "loop") {
                std::vector<std::string> p = commaList(value);
                if (p.size() != 2) fail("loop takes START,END");
                ins.loopStart = number(p[0], 0, 11, "loop start");
                // The start serves as the lower bound, so a loop cannot end before it begins;
                // START and END may be the same point.
                ins.loopEnd = number(p[1], ins.loopStart, 11, "loop end");
            } else if (key == "vibrato") {
                std::vector<std::string> p = commaList(value);
                if (p.size() != 4) fail("vibrato takes TYPE,SWEEP,DEPTH,RATE");
                ins.vibratoType = number(p[0], 0, 3, "vibrato type");
                ins.vibratoSweep = number(p[1], 0, 255, "vibrato sweep");
                ins.vibratoDepth = number(p[2], 0, 15, "vibrato depth");
                ins.vibratoRate = number(p[3], 0, 63, "vibrato rate");
            } else if (key == "envelope") {
                for (const std::string& point : commaList(value)) {
                    std::size_t colon = point.find(':');
                    if (colon == std::string::npos)
                        fail("envelope points are TICK:VALUE, found '" + point + "'");
                    xmw::envelopePoint e;
                    e.tick =
                        static_cast<std::uint16_t>(number(point.substr(0, colon), 0, 65535, "envelope tick"));
                    e.value =
                        static_cast<std::uint16_t>(number(point.substr(colon + 1), 0, 64, "envelope value"));
                    // Equal ticks are refused as well: 0:64,10:32,10:0 fails at the third point.
                    if (!ins.envelope.empty() && e.tick <= ins.envelope.back().tick)
                        fail("envelope ticks must rise");
                    ins.envelope.push_back(e);
                }
                if (ins.envelope.size() < 2 || ins.envelope.size() > 12)
                    fail("an envelope has 2 to 12 points");
                if (ins.envelope.front().tick != 0) fail("an envelope starts at tick 0");
            } else {
                fail("unknown instrument option '" + key + "'");
            }
        }
        // Checked after all options are read, because 'sustain' and 'loop' may stand before
        // 'envelope'. An envelope of 4 points has points 0 to 3, so sustain 4 is refused.
        int points = static_cast<int>(ins.envelope.size());
        if ((ins.sustain >= 0 || ins.loopStart >= 0) && points == 0)
            fail("sustain and loop need an envelope");
        if (ins.sustain >= points || ins.loopEnd >= points)
            fail("sustain or loop point past the envelope's points");
        song.instruments.push_back(ins);
    }

    void phraseStatement(const std::vector<std::string>& w) {
        if (w.size() < 4 || w[2] != "step") fail("usage: phrase NAME step S [INSTRUMENT] [L=INSTRUMENT ...]");
        phraseName = w[1];
        for (char c : phraseName)
            if (!isNameChar(c)) fail("a phrase name has letters, digits, '_' and '.' only");
        if (phrases.count(phraseName)) fail("phrase '" + phraseName + "' is defined twice");
        phraseStep = number(w[3], 1, 256, "step");
        phraseInstrument = 0;
        kit.clear();
        for (std::size_t i = 4; i < w.size(); ++i) {
            std::size_t eq = w[i].find('=');
            if (eq == std::string::npos) {
                if (phraseInstrument != 0) fail("a phrase has one default instrument");
                phraseInstrument = instrumentNumber(w[i]);
                continue;
            }
            // phraseToken reads a kit hit as a single character, so a longer name could not be
            // used, and 'x' is taken by the default instrument. With '=' at index 1, the
            // instrument's name starts at index 2.
            if (eq != 1 || !std::islower(static_cast<unsigned char>(w[i][0])) || w[i][0] == 'x')
                fail("a kit letter is one lower-case letter other than 'x', as in k=kick");
            kit[w[i][0]] = instrumentNumber(w[i].substr(2));
        }
        // The entry is created at once, so a phrase without any indented lines exists and lays no
        // rows.
        phrases[phraseName] = phrase{};
        block = blockKind::phrase;
    }

    // Parses a pitch like C-4, C#4, Db4 at s[pos]; returns the note 1..96.
    std::optional<int> pitch(const std::string& s, std::size_t& pos) const {
        // Indexed by letter from A, with the values counted from C, since octaves begin at C.
        static const int semitone[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
        // Returns with pos unmoved when the text is not a pitch, so the caller can report the
        // whole token.
        if (pos + 3 > s.size() || s[pos] < 'A' || s[pos] > 'G') return std::nullopt;
        int n = semitone[s[pos] - 'A'];
        char accidental = s[pos + 1], octave = s[pos + 2];
        if (accidental == '#')
            ++n;
        else if (accidental == 'b')
            --n;
        else if (accidental != '-')
            return std::nullopt;
        if (octave < '0' || octave > '7') return std::nullopt;
        // C-4 gives 4 * 12 + 0 + 1 = 49, and C#4 and Db4 both give 50. An accidental can leave the
        // range at its ends: Cb0 gives 0 and B#7 gives 97, so the result is checked again.
        int note = (octave - '0') * 12 + n + 1;
        if (note < 1 || note > 96) fail("note '" + s.substr(pos, 3) + "' is outside C-0..B-7");
        pos += 3;
        return note;
    }

    void phraseToken(const std::string& t) {
        // Bar lines are for the reader and add no cells.
        if (t == "|") return;
        phrase& p = phrases[phraseName];
        xmw::cell c;
        bool pitched = false;
        std::size_t pos = 0;
        // A hit gets a fixed note and leaves pitched false, so transposing a phrase moves its
        // written notes but not its drum hits.
        auto hit = [&](int instrument) {
            if (instrument == 0) fail("'" + t + "': the phrase has no instrument");
            c.note = 49; // C-4
            c.instrument = static_cast<std::uint8_t>(instrument);
        };
        char first = t[0];
        if (first == '.') {
            pos = 1;
        } else if (first == '^') {
            c.note = xmw::keyOff;
            pos = 1;
        } else if (first == 'x') {
            hit(phraseInstrument);
            pos = 1;
        } else if (std::islower(static_cast<unsigned char>(first))) {
            if (!kit.count(first))
                fail("'" + t + "': no kit letter '" + std::string(1, first) + "' in this phrase");
            hit(kit[first]);
            pos = 1;
        } else {
            // A note after '~' is stored without an instrument, so it is accepted even in a phrase
            // that has no default one. A later '@' can still give it an instrument.
            bool legato = first == '~';
            if (legato) pos = 1;
            std::optional<int> note = pitch(t, pos);
            if (!note)
                fail("'" + t + "' is not a token (., ^, x, a kit letter or a note like C-4, C#4, Db4)");
            c.note = static_cast<std::uint8_t>(*note);
            pitched = true;
            if (!legato) {
                if (phraseInstrument == 0) fail("'" + t + "': the phrase has no instrument");
                c.instrument = static_cast<std::uint8_t>(phraseInstrument);
            }
        }
        int repeat = 1;
        // Suffixes are read from left to right. Those that set the volume, effect or instrument
        // overwrite an earlier one of the same kind, so in x:20:40 the volume is 40.
        while (pos < t.size()) {
            char s = t[pos++];
            if (s == ':') {
                char sign = pos < t.size() ? t[pos] : 0;
                if (sign == '+' || sign == '-') {
                    ++pos;
                    std::size_t end = pos;
                    while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end])))
                        ++end;
                    int d = number(t.substr(pos, end - pos), 1, 15, "volume slide");
                    // The sign picks the base of the volume column value: ":+3" gives 0x73 and
                    // ":-3" gives 0x63. The limit of 15 keeps the amount within the low four bits.
                    c.volume = static_cast<std::uint8_t>((sign == '+' ? 0x70 : 0x60) + d);
                    pos = end;
                } else {
                    std::size_t end = pos;
                    while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end])))
                        ++end;
                    // Set volumes are stored from 0x10 to 0x50, so ":0" becomes 0x10 and stays
                    // distinct from 0, an empty volume column; ":64" becomes 0x50.
                    c.volume =
                        static_cast<std::uint8_t>(0x10 + number(t.substr(pos, end - pos), 0, 64, "volume"));
                    pos = end;
                }
            } else if (s == '!') {
                // pos is already past the '!', so three more characters must exist before they are
                // read.
                if (pos + 3 > t.size())
                    fail("'" + t + "': an effect is a letter or digit and two hex digits");
                char e = static_cast<char>(std::toupper(static_cast<unsigned char>(t[pos])));
                // Letters go on after the digits, A as 10 up to Z as 35: "!C20" gives effect 12
                // with parameter 0x20, and G gives 16, the numbering that effectAllowed uses.
                int effect = std::isdigit(static_cast<unsigned char>(e)) ? e - '0'
                             : (e >= 'A' && e <= 'Z')                    ? e - 'A' + 10
                                                                         : -1;
                std::string hex = t.substr(pos + 1, 2);
                if (effect < 0 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(hex[1])))
                    fail("'" + t + "': an effect is a letter or digit and two hex digits");
                int parameter = std::stoi(hex, nullptr, 16);
                if (!effectAllowed(effect, parameter))
                    fail("'" + t + "': effect " + std::string(1, e) + hex +
                         " is not allowed (unplayed, or it would change the song's timing)");
                c.effect = static_cast<std::uint8_t>(effect);
                c.parameter = static_cast<std::uint8_t>(parameter);
                pos += 3;
            } else if (s == '@') {
                std::size_t end = pos;
                while (end < t.size() && isNameChar(t[end]))
                    ++end;
                // Empty cells and key-offs are refused, since the instrument is meant for
                // something that sounds.
                if (c.note == 0 || c.note == xmw::keyOff) fail("'" + t + "': '@' needs a note or a hit");
                c.instrument = static_cast<std::uint8_t>(instrumentNumber(t.substr(pos, end - pos)));
                pos = end;
            } else if (s == '*') {
                // The count takes the rest of the token, so '*' has to be the last suffix:
                // "x:40*4" lays four hits, while "x*4:40" fails because "4:40" is not a number.
                repeat = number(t.substr(pos), 1, 256, "repeat count");
                pos = t.size();
            } else {
                fail("'" + t + "': unexpected '" + std::string(1, s) + "'");
            }
        }
        for (int r = 0; r < repeat; ++r) {
            p.cells.push_back(c);
            p.pitched.push_back(pitched);
            // Fills up to the next step: with step 4, "x*3" adds 12 cells with hits in cells 0, 4
            // and 8.
            for (int k = 1; k < phraseStep; ++k) {
                p.cells.push_back(xmw::cell{});
                p.pitched.push_back(false);
            }
        }
    }

    void patternStatement(const std::vector<std::string>& w) {
        if (song.channels == 0) fail("'channels' must come before the patterns");
        if (w.size() != 2 && !(w.size() == 4 && w[2] == "from")) fail("usage: pattern N [from M]");
        patternNumber = number(w[1], 0, 255, "pattern number");
        if (static_cast<int>(song.patterns.size()) <= patternNumber) {
            song.patterns.resize(static_cast<std::size_t>(patternNumber + 1));
            defined.resize(static_cast<std::size_t>(patternNumber + 1), false);
        }
        if (defined[static_cast<std::size_t>(patternNumber)]) fail("pattern " + w[1] + " is defined twice");
        // Taken after the resize above, which may move the patterns and would leave an earlier
        // reference dangling.
        xmw::pattern& p = song.patterns[static_cast<std::size_t>(patternNumber)];
        if (w.size() == 4) {
            int from = number(w[3], 0, 255, "pattern number");
            // The pattern being defined is not marked yet, so "pattern 3 from 3" is refused here
            // as well.
            if (from >= static_cast<int>(defined.size()) || !defined[static_cast<std::size_t>(from)])
                fail("pattern " + w[3] + " is not defined yet");
            // The copy brings its source's row count along, so a 'rows' line given since then does
            // not affect it.
            p = song.patterns[static_cast<std::size_t>(from)];
        } else {
            p.rows = song.rows;
            p.channels = song.channels;
            p.cells.assign(static_cast<std::size_t>(song.rows * song.channels), xmw::cell{});
        }
        defined[static_cast<std::size_t>(patternNumber)] = true;
        channelGiven.assign(static_cast<std::size_t>(song.channels), false);
        block = blockKind::pattern;
    }

    void patternLine(const std::vector<std::string>& w) {
        int channel = channelIndex(w[0]);
        if (channelGiven[static_cast<std::size_t>(channel)]) fail("channel '" + w[0] + "' is given twice");
        channelGiven[static_cast<std::size_t>(channel)] = true;
        xmw::pattern& p = song.patterns[static_cast<std::size_t>(patternNumber)];
        // Starts empty and is written over the whole channel at the end. A channel line in a
        // pattern made with 'from' therefore replaces all the copied rows of that channel,
        // including those past its last item.
        std::vector<xmw::cell> merged(static_cast<std::size_t>(p.rows));
        // Layers separated by '&' are laid out from row 0 each and merged; they may not both fill
        // the same field of a cell.
        std::size_t i = 1;
        // For "drums a & b" (4 words) the first round lays word 1 and stops at the '&', the second
        // lays word 3, and i then becomes 5 and ends the loop. A line with just the channel's name
        // runs one round with an empty layer and so clears the channel.
        while (i <= w.size()) {
            std::vector<xmw::cell> layer;
            for (; i < w.size() && w[i] != "&"; ++i)
                layItem(w[i], w[0], p.rows, layer);
            for (std::size_t r = 0; r < layer.size(); ++r) {
                // r stays inside merged because layItem refuses to let a layer grow past p.rows.
                xmw::cell& m = merged[r];
                const xmw::cell& c = layer[r];
                // The fields are compared separately, so one layer may give a row its note and
                // another its volume. Effect and parameter count as one field, because effect 0
                // with a parameter, as in "!037", is a real effect.
                bool collide = (m.note && c.note) || (m.instrument && c.instrument) ||
                               (m.volume && c.volume) ||
                               ((m.effect || m.parameter) && (c.effect || c.parameter));
                if (collide) fail("the layers of channel '" + w[0] + "' collide at row " + std::to_string(r));
                if (c.note) m.note = c.note;
                if (c.instrument) m.instrument = c.instrument;
                if (c.volume) m.volume = c.volume;
                if (c.effect || c.parameter) m.effect = c.effect, m.parameter = c.parameter;
            }
            ++i; // past the '&'
        }
        for (int r = 0; r < p.rows; ++r)
            p.at(r, channel) = merged[static_cast<std::size_t>(r)];
    }

    void layItem(const std::string& item, const std::string& channelName, int rows,
                 std::vector<xmw::cell>& out) {
        // All rows of a layer pass through here, so this one test keeps empty rows, phrases and
        // repeats within the pattern.
        auto put = [&](const xmw::cell& c) {
            if (static_cast<int>(out.size()) >= rows)
                fail("channel '" + channelName + "' runs past row " + std::to_string(rows - 1) +
                     " of pattern " + std::to_string(patternNumber));
            out.push_back(c);
        };
        // In a pattern line '~' lays empty rows, "~8" being eight of them; within a phrase the
        // same sign marks a note without an instrument.
        if (item[0] == '~') {
            int empty = number(item.substr(1), 1, 256, "empty rows");
            for (int r = 0; r < empty; ++r)
                put(xmw::cell{});
            return;
        }
        std::size_t pos = 0;
        // The name ends at the first character that isNameChar refuses, so "bass.a+12:48*2" splits
        // into the phrase bass.a, transposition 12, volume 48 and two repeats.
        while (pos < item.size() && isNameChar(item[pos]))
            ++pos;
        std::string name = item.substr(0, pos);
        auto it = phrases.find(name);
        if (it == phrases.end()) fail("no phrase named '" + name + "'");
        int transpose = 0, scale = -1, repeat = 1;
        // Reads the digits at pos and moves past them. With no digits there, number gets an empty
        // string and reports the error.
        auto digits = [&](const char* what, int low, int high) {
            std::size_t end = pos;
            while (end < item.size() && std::isdigit(static_cast<unsigned char>(item[end])))
                ++end;
            int v = number(item.substr(pos, end - pos), low, high, what);
            pos = end;
            return v;
        };
        while (pos < item.size()) {
            char s = item[pos++];
            // Suffixes of one kind do not add up; the last one counts, so "+5+7" transposes by 7.
            if (s == '+')
                transpose = digits("transposition", 0, 95);
            else if (s == '-')
                transpose = -digits("transposition", 0, 95);
            else if (s == ':')
                scale = digits("volume", 0, 64);
            else if (s == '*')
                repeat = digits("repeat count", 1, 256);
            else
                fail("'" + item + "': unexpected '" + std::string(1, s) + "'");
        }
        const phrase& ph = it->second;
        for (int r = 0; r < repeat; ++r)
            for (std::size_t k = 0; k < ph.cells.size(); ++k) {
                xmw::cell c = ph.cells[k];
                // Hits, key-offs, empty cells and the filler between steps are not pitched and
                // keep their note. The range is checked after the shift, since note 90 with +12
                // would give 102, past the last note, 96.
                if (ph.pitched[k]) {
                    int note = c.note + transpose;
                    if (note < 1 || note > 96) fail("'" + item + "' transposes a note outside C-0..B-7");
                    c.note = static_cast<std::uint8_t>(note);
                }
                if (scale >= 0) {
                    // A note without a volume of its own is scaled from 64, the full volume. Empty
                    // cells, key-offs without a volume, and volume slides are left alone, since v
                    // stays -1 for them.
                    bool sounding = c.note != 0 && c.note != xmw::keyOff;
                    int v = -1;
                    if (c.volume >= 0x10 && c.volume <= 0x50)
                        v = c.volume - 0x10;
                    else if (sounding && c.volume == 0)
                        v = 64;
                    // Adding 32 before the division rounds to the nearest step: volume 45 scaled
                    // by 32 gives (1440 + 32) / 64 = 23, stored as 0x27. A scale of 64 leaves the
                    // volume unchanged.
                    if (v >= 0) c.volume = static_cast<std::uint8_t>(0x10 + (v * scale + 32) / 64);
                }
                put(c);
            }
    }
};

} // namespace

bool effectAllowed(int effect, int parameter) {
    // E and X carry a subcommand in the upper four bits: parameter 0x93 gives x = 9. Under E, the
    // values 6 and 14 are refused because they are the pattern loop and the pattern delay, which
    // would alter the song's timing.
    int x = parameter >> 4;
    switch (effect) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xC:
        return true;
    case 0xE: // fine slides, vibrato/tremolo control, panning, retrigger, fine volume, cut, delay
        return x == 0x1 || x == 0x2 || x == 0x4 || x == 0x7 || x == 0x8 || x == 0x9 || x == 0xA || x == 0xB ||
               x == 0xC || x == 0xD;
    case 16: // G global volume
    case 17: // H global volume slide
    case 20: // K key off
    case 21: // L envelope position
    case 25: // P panning slide
    case 27: // R multi retrigger
    case 29: // T tremor
        return true;
    case 33: // X extra fine portamento
        return x == 1 || x == 2;
    default: // B jump, D break, F speed/tempo change the timing; the rest is not played
        return false;
    }
}

songSpec parseSong(const std::string& text, const std::string& fileName) {
    parser p(fileName);
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        // Counted before blank lines are skipped, so error messages match the line numbers of the
        // text.
        ++p.line;
        // A comment starts at a '#' that begins the line or follows a blank (C#4 is a note).
        std::size_t hash = 0;
        // In "x C#4 # lead" the first '#' follows a 'C' and is passed over, and the second follows
        // a blank and cuts the line there. Without a comment hash ends as npos, and substr keeps
        // the whole line.
        while ((hash = raw.find('#', hash)) != std::string::npos && hash > 0 && raw[hash - 1] != ' ' &&
               raw[hash - 1] != '\t')
            ++hash;
        std::string s = raw.substr(0, hash);
        if (!s.empty() && s.back() == '\r') s.pop_back();
        std::vector<std::string> words = splitWords(s);
        // Blank lines and lines that hold just a comment stop here, so they do not close an open
        // phrase or pattern.
        if (words.empty()) continue;
        p.lastLine = p.line;
        // s has at least one character here, because words is not empty.
        bool indented = s[0] == ' ' || s[0] == '\t';
        if (indented)
            p.body(words);
        else
            p.statement(words);
    }
    p.finish();
    return p.song;
}

} // namespace compose
