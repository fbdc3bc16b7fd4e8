// The song notation: what each construct writes into the cells, and one clear error per fault.
#include "arrange.h"
#include "songtext.h"

#include <gtest/gtest.h>

namespace {

// The expected line numbers in faultsNameTheirLine depend on this count. In an instrument line the
// name comes before the voice, hence kick kick and lead lead.
const std::string header = "module test\n"
                           "channels 2\n"
                           "rows 16\n"
                           "speed 3\n"
                           "tempo 136\n"
                           "order 0 1\n"
                           "channel 0 drums\n"
                           "channel 1 tone pan 40\n"
                           "instrument 1 kick kick volume 60\n"
                           "instrument 2 lead lead envelope 0:64,10:32 sustain 1 fadeout 900\n"; // 10 lines

const std::string body = "phrase beat step 2 kick s=lead\n"
                         "    x . s:32 .\n"
                         "phrase line step 2 lead\n"
                         "    C-4 ~D#4 ^ .!A04 | Db4:+3 .*2 x@kick\n"
                         "phrase vols step 1\n"
                         "    . .:10 . .:-2\n"
                         "pattern 0\n"
                         "    drums beat*2 & vols\n"
                         "    tone  line+12\n"
                         "pattern 1 from 0\n"
                         "    tone  line:32\n";

// Arguments follow the cell's field order; a field left at 0 is expected to be empty.
xmw::cell cell(int note, int instrument, int volume = 0, int effect = 0, int parameter = 0) {
    return {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(instrument),
            static_cast<std::uint8_t>(volume), static_cast<std::uint8_t>(effect),
            static_cast<std::uint8_t>(parameter)};
}

// Compares field by field without stopping, so one wrong cell reports each differing field with
// its place.
void expectCell(const xmw::pattern& p, int row, int channel, const xmw::cell& want) {
    const xmw::cell& c = p.at(row, channel);
    EXPECT_EQ(c.note, want.note) << "row " << row << " channel " << channel;
    EXPECT_EQ(c.instrument, want.instrument) << "row " << row << " channel " << channel;
    EXPECT_EQ(c.volume, want.volume) << "row " << row << " channel " << channel;
    EXPECT_EQ(c.effect, want.effect) << "row " << row << " channel " << channel;
    EXPECT_EQ(c.parameter, want.parameter) << "row " << row << " channel " << channel;
}

TEST(notation, phrasesPatternsAndLayersWriteTheExpectedCells) {
    compose::songSpec song = compose::parseSong(header + body, "t.song");
    ASSERT_EQ(song.patterns.size(), 2u);
    ASSERT_EQ(song.instruments.size(), 2u);
    EXPECT_EQ(song.instruments[1].sustain, 1);
    EXPECT_EQ(song.instruments[1].fadeout, 900);

    const xmw::pattern& p0 = song.patterns[0];
    // Notes count from C-0 = 1, so C-4 is 4 * 12 + 1 = 49.
    const int c4 = 49, kick = 1, lead = 2;
    // drums: x on 0 and 8, the kit letter on 4 and 12, the volume layer on rows 1 and 3.
    for (int r = 0; r < 16; r += 8) {
        expectCell(p0, r, 0, cell(c4, kick));
        // The volume column sets a volume as 0x10 plus the value: s:32 becomes 0x30.
        expectCell(p0, r + 4, 0, cell(c4, lead, 0x10 + 32));
    }
    expectCell(p0, 1, 0, cell(0, 0, 0x10 + 10));
    // 0x60 slides the volume down: .:-2 gives 0x62.
    expectCell(p0, 3, 0, cell(0, 0, 0x60 + 2));
    // vols is four rows long and not repeated, so row 5 stays empty.
    expectCell(p0, 5, 0, cell(0, 0));
    // tone, an octave up: note, legato note without instrument, key-off, effect only, slide, hit.
    expectCell(p0, 0, 1, cell(c4 + 12, lead));
    // D#4 is three semitones above C-4, and line+12 adds twelve: 49 + 15 = 64.
    expectCell(p0, 2, 1, cell(c4 + 15, 0));
    expectCell(p0, 4, 1, cell(xmw::keyOff, 0));
    expectCell(p0, 6, 1, cell(0, 0, 0, 0xA, 0x04));
    // Db4 plus twelve is 62; :+3 becomes 0x73, an upward volume slide.
    expectCell(p0, 8, 1, cell(c4 + 13, lead, 0x73));
    expectCell(p0, 10, 1, cell(0, 0));
    expectCell(p0, 14, 1, cell(c4, kick)); // a hit is not transposed
    // pattern 1 keeps the drums of pattern 0 and scales the tone's volumes to half.
    const xmw::pattern& p1 = song.patterns[1];
    expectCell(p1, 4, 0, cell(c4, lead, 0x10 + 32));
    // line:32 scales by 32/64: a note without a volume of its own counts as 64 and gets 32.
    // Pattern 1 does not transpose, so C-4 is 49 again.
    expectCell(p1, 0, 1, cell(c4, lead, 0x10 + 32));
    expectCell(p1, 2, 1, cell(c4 + 3, 0, 0x10 + 32));
    expectCell(p1, 4, 1, cell(xmw::keyOff, 0));
    expectCell(p1, 8, 1, cell(c4 + 1, lead, 0x73)); // slides are not scaled

    // The channel's panning reaches the notes that name an instrument, where the effect is free.
    xmw::module m = compose::buildModule(song, "t.song");
    // buildModule adds the panning as effect 8 with parameter 40; the parsed cell above had none.
    // The legato note on row 2 names no instrument and stays as it was, and channel 0 sets no
    // panning.
    expectCell(m.patterns[0], 0, 1, cell(c4 + 12, lead, 0, 8, 40));
    expectCell(m.patterns[0], 2, 1, cell(c4 + 15, 0));
    expectCell(m.patterns[0], 0, 0, cell(c4, kick));
    EXPECT_EQ(m.instruments[0].samples[0].volume, 60);
    EXPECT_TRUE(m.instruments[1].volumeEnvelope.on && m.instruments[1].volumeEnvelope.sustainOn);
    EXPECT_EQ(m.orders, (std::vector<std::uint8_t>{0, 1}));
}

struct badCase {
    const char* text; // appended to the header and body (lines 11 to 21)
    int line;
    const char* message;
};

TEST(notation, faultsNameTheirLine) {
    // 257 entries, one more than allowed. The string must outlive cases, which keeps its c_str
    // pointer.
    std::string longOrder = "order";
    for (int i = 0; i < 257; ++i)
        longOrder += " 0";
    longOrder += "\n";
    const badCase cases[] = {
        {"tempi 120\n", 22, "unknown statement 'tempi'"},
        {"phrase p step 2 lead\n    C-4 H-4\n", 23, "'H-4' is not a token"},
        {"phrase p step 2 lead\n    C-4!F06\n", 23, "effect F06 is not allowed"},
        {"phrase p step 2 lead\n    .!B00\n", 23, "effect B00 is not allowed"},
        {"phrase p step 2 lead\n    .!E60\n", 23, "effect E60 is not allowed"},
        {"phrase p step 2 lead\n    x:65\n", 23, "volume 65 is outside 0..64"},
        {"phrase p step 2 lead\n    q\n", 23, "no kit letter 'q'"},
        {"phrase p step 2\n    x\n", 23, "the phrase has no instrument"},
        {"phrase beat step 1 kick\n", 22, "phrase 'beat' is defined twice"},
        {"pattern 2\n    tone line*2\n", 23, "runs past row 15 of pattern 2"},
        {"pattern 2\n    tone nothing\n", 23, "no phrase named 'nothing'"},
        {"pattern 2\n    bells line\n", 23, "no channel named 'bells'"},
        {"pattern 2\n    tone line & line\n", 23, "collide at row 0"},
        {"pattern 2\n    tone line+60\n", 23, "transposes a note outside C-0..B-7"},
        {"pattern 3 from 2\n", 22, "pattern 2 is not defined yet"},
        {"pattern 1\n", 22, "pattern 1 is defined twice"},
        {"instrument 4 x kick\n", 22, "should be number 3"},
        {"order 5\n", 22, "plays pattern 5, which is not defined"},
        {longOrder.c_str(), 22, "the order list holds at most 256 entries"},
        {"speed 3\n    x x\n", 23, "indented line belongs to a phrase or a pattern"},
    };
    for (const badCase& c : cases) {
        std::string text = header + body + c.text;
        // Reaching ADD_FAILURE means the fault was accepted; it records that and lets the
        // remaining cases run.
        try {
            compose::parseSong(text, "t.song");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const compose::songError& e) {
            EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.text << " -> " << e.what();
            // rfind with position 0 can match just at the start, so this tests for the file name
            // as prefix.
            EXPECT_EQ(std::string(e.what()).rfind("t.song:", 0), 0u) << e.what();
        }
    }
}

TEST(notation, unknownVoiceNamesTheKnownOnes) {
    std::string text = header + body;
    // Changes just the voice of instrument 2; its name stays, so the phrases still resolve and
    // parseSong accepts the text. The voice is looked up in buildModule.
    text.replace(text.find("lead lead"), 9, "lead lute");
    compose::songSpec song = compose::parseSong(text, "t.song");
    try {
        compose::buildModule(song, "t.song");
        ADD_FAILURE() << "built an instrument with an unknown voice";
    } catch (const compose::songError& e) {
        EXPECT_NE(std::string(e.what()).find("unknown voice 'lute'"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(" pad"), std::string::npos) << e.what();
    }
}

} // namespace
