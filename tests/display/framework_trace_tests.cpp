// Textures, the text atlas and screen quads against the trace implementation: what reaches the
// locked memory, the draw calls and the state left behind.
#include "displaytest.h"

#include "d3d9/trace/trace.h"
#include "display/screenquads.h"
#include "display/texture.h"
#include "gdi/gdi.h"
#include "kernel/crtrand.h"
#include "shell/exception.h"
#include "texgen/textatlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the framework against a recorder instead of a real device. The recorder is a member, so it
// exists before SetUp opens the device and outlives the TearDown that closes it.
class frameworkTrace : public testing::Test {
  protected:
    void SetUp() override {
        resetDisplayState();
        d = openDisplay(directConfig(800, 600, 75, true));
        // Drops the calls made while the device was created, so that the counts in a test start
        // from zero.
        trace.clearCalls();
    }
    void TearDown() override { closeDisplay(d); }

    // Gives one string per recorded call in calling order, its arguments joined by commas, such as
    // "4, 0, 100". Tests can then compare whole argument lists at once.
    std::vector<std::string> callTexts(const std::string& method) const {
        std::vector<std::string> result;
        for (const d3d9trace::call& c : trace.callsOf(method)) {
            std::string t;
            for (std::size_t i = 0; i < c.arguments.size(); ++i)
                t += (i ? ", " : "") + c.arguments[i];
            result.push_back(t);
        }
        return result;
    }

    d3d9trace::recorder trace;
    logCapture log;
    device* d = nullptr;
};

// [SECTION] Textures
TEST_F(frameworkTrace, halveImageAveragesWholeWordsWithoutCarries) {
    struct halveCase {
        std::uint32_t a, b, c, d, expected;
    };
    // Each channel is halved before it is added, so low bits are lost and nothing spills into the
    // next channel. Four 0xFF give 127 + 127 = 0xFE, not 0xFF. In the last case 0x80 becomes 0x40,
    // then 0x20, and the second pair adds nothing.
    const halveCase cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFEFEFEFE},
        {0x01010101, 0x01010101, 0x01010101, 0x01010101, 0x00000000},
        {0x01010101, 0x03030303, 0x01010101, 0x03030303, 0x00000000}, // 1, 3, 1, 3 give 0
        {0x000000FF, 0x000000FF, 0x00000000, 0x00000000, 0x0000007F}, // no carry into green
        {0x80402010, 0x00000000, 0x00000000, 0x00000000, 0x20100804},
    };
    // halveImage takes its row length from the texture's size, so a 2 x 2 texture is built just to
    // call it: level 1 of that is a single pixel.
    const std::uint32_t blank[4] = {};
    texture t(d, blank, 2, 2, 1, 0);
    for (const halveCase& c : cases)
        EXPECT_EQ(t.halveImage({c.a, c.b, c.c, c.d}, 1).at(0), c.expected) << std::hex << c.a;
}

TEST_F(frameworkTrace, textureKeepsItsImageAndFillsEveryLevel) {
    std::vector<std::uint32_t> image(256 * 256);
    // The multiplier is odd, so the 65536 products differ from each other in 32 bits. A pixel
    // copied to the wrong place therefore shows up.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint32_t>(i * 2654435761u);
    // Indices 0, 1, 256 and 257 form the top left 2 x 2 block, which becomes pixel (0, 0) of level
    // 1 and is worked out by hand below.
    image[0] = 0x10203040, image[1] = 0x20304050, image[256] = 0x30405060, image[257] = 0x40506070;
    auto t = std::make_unique<texture>(d, image.data(), 256, 256, -1, 0);
    const std::vector<std::uint32_t> original = image;
    std::fill(image.begin(), image.end(), 0); // the caller's buffer is free after construction
    EXPECT_EQ(t->image, original);
    ASSERT_EQ(callTexts("CreateTexture").size(), 1u);
    // rfind with position 0 tests for a prefix, leaving the later arguments open. The values are
    // width, height, eight levels, no usage flags, format 22 (X8R8G8B8) and pool 1 (managed).
    EXPECT_EQ(callTexts("CreateTexture")[0].rfind("256, 256, 8, 0, 22, 1", 0), 0u);
    // One lock and one unlock for each of the eight levels.
    EXPECT_EQ(trace.count("LockRect"), 8);
    EXPECT_EQ(trace.count("UnlockRect"), 8);

    std::vector<std::uint32_t> expected = original;
    for (UINT level = 0; level < 8; ++level) {
        SCOPED_TRACE(level);
        const int w = 256 >> level;
        // Each level is halved from the level before it and not from the original. The truncation
        // adds up along the chain, so the order of halving is part of the expected result.
        if (level > 0) expected = t->halveImage(expected, static_cast<int>(level));
        ASSERT_EQ(expected.size(), std::size_t(w) * w);
        int pitch = 0;
        const std::vector<std::uint8_t>* bytes = d3d9trace::levelBytes(t->d3dTexture, level, &pitch);
        ASSERT_NE(bytes, nullptr);
        // Rows are compared one at a time because the locked rows lie pitch bytes apart, which
        // need not equal w * 4.
        for (int y = 0; y < w; ++y)
            ASSERT_EQ(std::memcmp(bytes->data() + y * pitch, expected.data() + y * w, w * 4), 0)
                << "row " << y;
    }
    // Level 1 pixel (0, 0) from source pixels (0,0), (1,0), (0,1), (1,1).
    const std::vector<std::uint8_t>* level1 = d3d9trace::levelBytes(t->d3dTexture, 1);
    std::uint32_t first;
    std::memcpy(&first, level1->data(), 4);
    // In the blue byte 0x40 and 0x50 give (0x20 + 0x28) >> 1 = 0x24, 0x60 and 0x70 give 0x34, and
    // together they make 0x58.
    EXPECT_EQ(first, 0x28384858u); // per channel (((a>>1)+(b>>1))>>1) + (((c>>1)+(d>>1))>>1)

    log.clear();
    // Destroys the texture now, so that the log holds just what the destructor writes.
    t.reset();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"entering ~texture..", "leaving ~texture.."}));
}

TEST_F(frameworkTrace, nonSquareImagesHalveWithTheirOwnRowLength) {
    std::vector<std::uint32_t> image(8 * 4);
    // Blue encodes the column and green the row, so a wrong row length shows up as a wrong green
    // value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            image[y * 8 + x] = static_cast<std::uint32_t>((x * 16) | (y * 16) << 8);
    texture t(d, image.data(), 8, 4, 3, 0);
    const std::vector<std::uint32_t> level1 = t.halveImage(image, 1);
    ASSERT_EQ(level1.size(), 8u); // 4 x 2
    // Output (x, y) from (2x, 2y), (2x+1, 2y), (2x, 2y+1), (2x+1, 2y+1) of rows 8 pixels apart.
    EXPECT_EQ(level1[0], 0x00000808u);         // blue 0, 16, 0, 16 and green 0, 0, 16, 16 -> 8
    // Index 5 is column 1 of row 1 in an image 4 pixels wide.
    EXPECT_EQ(level1[5] & 0xFF, 0x28u);        // x = 1: 32, 48 -> (16 + 24) / 2 twice = 40
    EXPECT_EQ((level1[5] >> 8) & 0xFF, 0x28u); // y = 1: rows 2 and 3 of 8 pixels each
    // The input is now 4 x 2. halveImage is told the level it produces, not the width, and has to
    // derive the source row length from that: 8 >> 1 = 4.
    const std::vector<std::uint32_t> level2 = t.halveImage(level1, 2);
    ASSERT_EQ(level2.size(), 2u); // 2 x 1
}

TEST_F(frameworkTrace, textureFailuresNameTheirFile) {
    const std::uint32_t pixels[4] = {};
    for (const char* method : {"CreateTexture", "LockRect"}) {
        SCOPED_TRACE(method);
        // Lives for one pass of the loop, so CreateTexture works again when the failing LockRect
        // is tried.
        failingCalls failing(trace, method, D3DERR_OUTOFVIDEOMEMORY);
        // The temporary throws from its constructor, so no texture object comes into being and its
        // destructor does not run.
        EXPECT_THROW(texture(d, pixels, 2, 2, 1, 0), vok_d3d::exception);
        EXPECT_EQ(lastFailure().message, "auto throw(d3d)");
        EXPECT_EQ(lastFailure().file, "dxtexture.cpp");
    }
}

// [SECTION] Text atlas
// The show never releases its atlas; tests do.
void releaseAtlas(textAtlas& atlas) {
    // Either pointer may be null, as after a build that failed halfway. Clearing both afterwards
    // makes a second call harmless.
    if (atlas.atlasTexture) atlas.atlasTexture->Release();
    if (atlas.glyphVertices) atlas.glyphVertices->Release();
    atlas.atlasTexture = nullptr;
    atlas.glyphVertices = nullptr;
}

TEST(roughen, addsNeighboursInTheGeneratorsOrder) {
    // srand(1) draws 41, 18467, 6334, 26500 (up and down added, right and left not), then
    // 19169 % 3 = 2 ends the row and 15724 % 3 = 1 the rows.
    std::uint32_t pixels[9] = {0, 0xFF, 0, 0x1000, 0x01, 0x2000, 0, 0x00010000, 0};
    textAtlas::roughen(pixels, 3, 3);
    // Whole words are added: 0x01 + 0xFF from above + 0x00010000 from below = 0x00010100, with the
    // carry passing from blue into green. Had the left or right neighbour been added, 0x1000 or
    // 0x2000 would show. The border pixels keep their values.
    const std::uint32_t expected[9] = {0, 0xFF, 0, 0x1000, 0x00010100, 0x2000, 0, 0x00010000, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pixels[i], expected[i]) << i;
    EXPECT_EQ(crtRand::state(), [] {
        crtRand::srand(1);
        for (int i = 0; i < 6; ++i)
            crtRand::rand();
        return crtRand::state();
    }()) << "six draws in all";
}

// Adds a built atlas to the recorded device. The calls made by the build are cleared, so a test
// sees just those of its own drawText.
class textTrace : public frameworkTrace {
  protected:
    void SetUp() override {
        frameworkTrace::SetUp();
        atlas = std::make_unique<textAtlas>(d);
        ASSERT_EQ(atlas->build(), D3D_OK);
        trace.clearCalls();
    }
    void TearDown() override {
        // The atlas's resources go before the base class closes the device that created them.
        if (atlas) releaseAtlas(*atlas);
        frameworkTrace::TearDown();
    }
    // Copies the first vertices out of the atlas's buffer, six for each drawn character. If the
    // buffer is smaller than asked for, the result stays zeroed.
    std::vector<quadVertex> vertices(std::size_t count) const {
        const std::vector<std::uint8_t>* bytes = d3d9trace::bufferBytes(atlas->glyphVertices);
        std::vector<quadVertex> result(count);
        if (bytes && bytes->size() >= count * sizeof(quadVertex))
            std::memcpy(result.data(), bytes->data(), count * sizeof(quadVertex));
        return result;
    }
    // The width of a character's cell in texels; c must lie in 32 to 126, the range the cells
    // cover.
    float cellWidth(char c) const {
        const glyphCell& g = atlas->glyphs[c - 32];
        return (g.u1 - g.u0) * 512;
    }
    std::unique_ptr<textAtlas> atlas;
};

TEST_F(textTrace, buildMakesTheAtlasAndItsBuffer) {
    // (rebuilt here to see its calls)
    textAtlas fresh(d);
    trace.clearCalls();
    EXPECT_EQ(fresh.build(), D3D_OK);
    // Declared after fresh, so it is destroyed first. It also releases the atlas when one of the
    // ASSERTs below leaves the test early.
    struct releaser {
        textAtlas& a;
        ~releaser() { releaseAtlas(a); }
    } release{fresh};
    EXPECT_EQ(fresh.fontScale, 1.0f);
    // A 512 x 512 texture with one level in format 26, A4R4G4B4.
    EXPECT_EQ(callTexts("CreateTexture").at(0).rfind("512, 512, 1, 0, 26, 1", 0), 0u);
    // 8400 bytes hold 50 characters of 6 vertices with 28 bytes each. 520 is 0x208, the usage
    // flags for dynamic and write-only.
    EXPECT_EQ(callTexts("CreateVertexBuffer").at(0).rfind("8400, 520, 0, 0", 0), 0u);
    int pitch = 0;
    const std::vector<std::uint8_t>* texels = d3d9trace::levelBytes(fresh.atlasTexture, 0, &pitch);
    ASSERT_NE(texels, nullptr);
    // 512 texels of two bytes, with no padding at the end of a row.
    ASSERT_EQ(pitch, 1024);
    int opaque = 0, clear = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            std::uint16_t t;
            std::memcpy(&t, texels->data() + y * pitch + x * 2, 2);
            // The low twelve bits are red, green and blue at full strength. The glyph's shape is
            // in the top four bits alone, so the vertex colour can tint the text.
            ASSERT_EQ(t & 0x0FFF, 0x0FFF) << "always white";
            opaque += (t >> 12) == 15;
            clear += (t >> 12) == 0;
        }
    // Both counts are needed: one rules out an empty atlas, the other an atlas filled all over.
    EXPECT_GT(opaque, 5000);
    EXPECT_GT(clear, 512 * 512 / 2);
    // The space's cell is blank.
    const glyphCell& space = fresh.glyphs[0];
    for (int y = int(space.v0 * 512); y < int(space.v1 * 512); ++y)
        for (int x = int(space.u0 * 512); x < int(space.u1 * 512); ++x) {
            std::uint16_t t;
            std::memcpy(&t, texels->data() + y * pitch + x * 2, 2);
            ASSERT_EQ(t >> 12, 0) << x << "," << y;
        }
}

TEST_F(textTrace, glyphCellsFillRowsLeftToRightInsideTheAtlas) {
    // The cell size is compared with what GDI reports for the same font, not with fixed numbers,
    // so the test follows whichever font is installed.
    const float cellH = (atlas->glyphs[0].v1 - atlas->glyphs[0].v0) * 512;
    // At 96 dots per inch the font is asked for with height -48: its cell height is the cells'.
    HDC context = CreateCompatibleDC(nullptr);
    HFONT font =
        CreateFontA(-48, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
    SelectObject(context, font);
    SIZE space{}, a{};
    GetTextExtentPoint32A(context, " ", 1, &space);
    GetTextExtentPoint32A(context, "A", 1, &a);
    // The context goes first: GDI does not delete a font that is still selected into one.
    DeleteDC(context);
    DeleteObject(font);
    EXPECT_EQ(cellH, float(space.cy));
    EXPECT_EQ((atlas->glyphs[0].u1 - atlas->glyphs[0].u0) * 512, float(space.cx));
    EXPECT_EQ((atlas->glyphs['A' - 32].u1 - atlas->glyphs['A' - 32].u0) * 512, float(a.cx));
    int rows = 1;
    // 95 cells, for the character codes 32 to 126.
    for (int g = 0; g < 95; ++g) {
        SCOPED_TRACE(g);
        const glyphCell& c = atlas->glyphs[g];
        EXPECT_GE(c.u0, 0.0f);
        EXPECT_LE(c.u1 * 512 + 1, 512.0f) << "the glyph drawn one pixel right still fits";
        EXPECT_GT(c.u1, c.u0);
        EXPECT_LE(c.v1, 1.0f);
        EXPECT_EQ((c.v1 - c.v0) * 512, cellH) << "every cell has the font's line height";
        if (g == 0) {
            EXPECT_EQ(c.u0, 0.0f);
            EXPECT_EQ(c.v0, 0.0f);
            continue;
        }
        const glyphCell& previous = atlas->glyphs[g - 1];
        if (c.v0 == previous.v0) {
            // Neighbouring cells in a row are three texels apart, which leaves room for the glyph
            // being drawn one pixel to the right.
            EXPECT_EQ(c.u0 * 512, previous.u1 * 512 + 3);
        } else {
            ++rows;
            EXPECT_EQ(c.u0, 0.0f);
            // A new row starts at the left edge, one texel below the cells of the row before.
            EXPECT_EQ(c.v0 * 512, previous.v0 * 512 + cellH + 1);
            // Puts the first cell of the new row, with its gap of 3 and margin of 1, at the end of
            // the previous row and checks that it would have run past 512.
            EXPECT_GT(previous.u1 * 512 + 3 + (c.u1 - c.u0) * 512 + 1, 512.0f)
                << "a row breaks only when full";
        }
    }
    EXPECT_GE(rows, 4);
    EXPECT_LE(rows, 8);
}

TEST_F(textTrace, fiftyOneCharactersTakeTwoDrawCalls) {
    const std::string text(51, 'x');
    // One character more than the buffer's 50. The first draw takes 100 triangles, the second the
    // two of the last character.
    EXPECT_EQ(atlas->drawText(0.1f, 0.5f, 0.25f, 0.05f, 0.05f, 0, 0xFF00FF00, text.c_str(), false), 0);
    // The arguments are the primitive type (4 is a triangle list), the first vertex and the number
    // of triangles.
    EXPECT_EQ(callTexts("DrawPrimitive"), (std::vector<std::string>{"4, 0, 100", "4, 0, 2"}));
    EXPECT_EQ(trace.count("Lock"), 2);
    EXPECT_EQ(trace.count("Unlock"), 2);
    // Discarding hands out fresh memory, so filling the second batch does not disturb vertices
    // that the first draw may still be reading.
    for (const d3d9trace::call& c : trace.callsOf("Lock"))
        EXPECT_EQ(c.arguments.back(), argumentText(D3DLOCK_DISCARD));

    trace.clearCalls();
    atlas->drawText(0.1f, 0.5f, 0.25f, 0.05f, 0.05f, 0, 0xFF00FF00, "", false);
    // The buffer is locked before the text is looked at, so an empty string still costs a lock and
    // an unlock, but nothing is drawn.
    EXPECT_EQ(trace.count("Lock"), 1);
    EXPECT_EQ(trace.count("Unlock"), 1);
    EXPECT_EQ(trace.count("DrawPrimitive"), 0);

    trace.clearCalls();
    // The limit itself: 50 characters fill the buffer, and the end of the text must not add a draw
    // of zero triangles.
    atlas->drawText(0.1f, 0.5f, 0.25f, 0.05f, 0.05f, 0, 0xFF00FF00, std::string(50, 'x').c_str(), false);
    EXPECT_EQ(callTexts("DrawPrimitive"), std::vector<std::string>{"4, 0, 100"})
        << "exactly full: no empty draw";
}

TEST_F(textTrace, quadsOfALine) {
    const float W = 800, H = 600, x = 0.25f, y = 0.5f, scale = 0.1f, lineHeight = 0.08f;
    atlas->drawText(x, y, 0.75f, scale, lineHeight, 0, 0x80FFFFFF, "AB", false);
    const std::vector<quadVertex> v = vertices(12);
    const glyphCell& a = atlas->glyphs['A' - 32];
    const float cellH = (atlas->glyphs[0].v1 - atlas->glyphs[0].v0) * 512;
    const float lineH = H * lineHeight;
    // In numbers, left is 200 - 0.5 = 199.5, the line is 48 pixels high and top is 300 - 0.5 -
    // 28.8 = 270.7. The half pixel lines texels up with Direct3D 9's integer pixel centres.
    const float left = W * x - 0.5f, top = static_cast<float>(H * y - 0.5 - 0.6 * lineH);
    // Width follows scale and height follows lineHeight, each on its own. Both are measured
    // against the screen height, here 60 pixels of scale over cellH texels.
    const float qw = cellWidth('A') * (H * scale / cellH);
    // (left, bottom), (left, top), (right, bottom), (right, top), (right, bottom), (left, top)
    EXPECT_FLOAT_EQ(v[0].x, left);
    EXPECT_FLOAT_EQ(v[0].y, top + lineH);
    EXPECT_FLOAT_EQ(v[1].y, top);
    EXPECT_FLOAT_EQ(v[2].x, left + qw);
    EXPECT_EQ(v[0].u, a.u0);
    EXPECT_EQ(v[0].v, a.v1);
    EXPECT_EQ(v[3].u, a.u1);
    EXPECT_EQ(v[3].v, a.v0);
    // The two triangles of a character share the corners right bottom and left top, so those
    // vertices are repeated.
    EXPECT_EQ(v[4].x, v[2].x);
    EXPECT_EQ(v[5].y, v[1].y);
    for (const quadVertex& q : v) {
        EXPECT_EQ(q.z, 0.75f);
        EXPECT_EQ(q.rhw, 1.0f);
        EXPECT_EQ(q.diffuse, 0x80FFFFFFu);
    }
    EXPECT_FLOAT_EQ(v[6].x, v[2].x) << "spacing 0: the cells touch";

    // Control codes and codes above 126 neither draw nor advance.
    const std::vector<quadVertex> plain = v;
    trace.clearCalls();
    // The literal is split before the B because a hex escape takes all the hex digits that follow,
    // and \xE9B would be read as one escape.
    atlas->drawText(x, y, 0.75f, scale, lineHeight, 0, 0x80FFFFFF,
                    "A\t\x01\xE9"
                    "B",
                    false);
    // Four triangles, so just A and B were drawn. The byte comparison below then shows that B
    // stands exactly where it stood without the skipped codes.
    EXPECT_EQ(callTexts("DrawPrimitive"), std::vector<std::string>{"4, 0, 4"});
    const std::vector<quadVertex> skipped = vertices(12);
    EXPECT_EQ(std::memcmp(plain.data(), skipped.data(), 12 * sizeof(quadVertex)), 0);

    // Spacing adds scale x width x spacing after each character.
    atlas->drawText(x, y, 0.75f, scale, lineHeight, 0.5f, 0x80FFFFFF, "AB", false);
    // Vertex 6 is the first of the B. It moves right by 800 x 0.1 x 0.5 = 40 pixels.
    EXPECT_FLOAT_EQ(vertices(12)[6].x, v[2].x + W * scale * 0.5f);
}

TEST_F(textTrace, centredLinesStartTogetherShiftedByHalfTheWidest) {
    const float W = 800, H = 600, scale = 0.1f, lineHeight = 0.1f;
    atlas->drawText(0.5f, 0.5f, 0, scale, lineHeight, 0, 0xFFFFFFFF, "WWW\nW", true);
    // Four letters make 24 vertices, as the line break takes none. The W of the second line begins
    // at vertex 18, and vertex 19 is its top left corner.
    const std::vector<quadVertex> v = vertices(24);
    const float cellH = (atlas->glyphs[0].v1 - atlas->glyphs[0].v0) * 512;
    // The widest line is the block's width. Lines are not centred one by one: the shorter line
    // keeps the left edge of the longer.
    const float widest = 3 * cellWidth('W') * (H * scale / cellH);
    EXPECT_NEAR(v[0].x, W * 0.5f - 0.5f - widest / 2, 1e-3);
    EXPECT_EQ(v[18].x, v[0].x) << "the second line starts at the same x";
    EXPECT_FLOAT_EQ(v[19].y, v[1].y + H * lineHeight);

    // The widest line decides wherever it stands.
    atlas->drawText(0.5f, 0.5f, 0, scale, lineHeight, 0, 0xFFFFFFFF, "W\nWWW", true);
    // Here the longer line comes second, so the width has to be known before the first line is
    // placed.
    EXPECT_NEAR(vertices(1)[0].x, W * 0.5f - 0.5f - widest / 2, 1e-3);
}

TEST_F(textTrace, drawTextLeavesItsState) {
    // Blending, culling and depth test are first put to the opposite of what drawText needs, so
    // the checks below cannot pass on leftover state.
    d->setAlphaBlend(false);
    d->cullCounterClockwise();
    d->setDepthTest(true);
    trace.clearCalls();
    atlas->drawText(0.5f, 0.5f, 0, 0.1f, 0.1f, 0, 0xFFFFFFFF, "state", false);
    EXPECT_EQ(trace.texture(0), atlas->atlasTexture);
    EXPECT_EQ(trace.renderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(trace.renderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(trace.renderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(trace.renderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(trace.renderState(D3DRS_ZENABLE), DWORD(FALSE));
    EXPECT_EQ(trace.renderState(D3DRS_FOGENABLE), DWORD(FALSE));
    EXPECT_EQ(trace.textureStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(trace.textureStageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(trace.textureStageState(0, D3DTSS_ALPHAARG2), D3DTA_DIFFUSE);
    // 0x144 is a transformed position (0x004), a diffuse colour (0x040) and one texture set
    // (0x100). That makes seven 4-byte values, the stride of 28 checked below.
    EXPECT_EQ(trace.fvf(), 0x144u);
    EXPECT_EQ(callTexts("SetStreamSource").at(0),
              "0, #" + std::to_string(trace.objectNumber(atlas->glyphVertices)) + ", 0, 28");
}

TEST_F(frameworkTrace, atlasFailuresAreReportedNotThrown) {
    struct failureCase {
        const char* method;
        HRESULT expected;
    };
    for (const failureCase& c : {failureCase{"CreateTexture", D3DERR_OUTOFVIDEOMEMORY},
                                 failureCase{"CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY}}) {
        SCOPED_TRACE(c.method);
        // Ends with each pass, so the buffer case runs with a working CreateTexture and fails at
        // its second resource.
        failingCalls failing(trace, c.method, c.expected);
        textAtlas atlas(d);
        EXPECT_EQ(atlas.build(), c.expected);
        // drawText is allowed after a failed build and must not throw, so a caller that ignores
        // build's result gets no exception from it.
        EXPECT_NO_THROW(atlas.drawText(0.5f, 0.5f, 0, 0.1f, 0.1f, 0, 0xFFFFFFFF, "no atlas", false));
        releaseAtlas(atlas);
    }
    // Taken before the font is made to fail, so the count after build shows whether its other GDI
    // objects were given back.
    const int objects = gdi::test::liveObjects();
    gdi::test::failFontCreation(true);
    textAtlas atlas(d);
    EXPECT_EQ(atlas.build(), E_FAIL);
    gdi::test::failFontCreation(false);
    EXPECT_EQ(gdi::test::liveObjects(), objects) << "the context and bitmap are let go";
    releaseAtlas(atlas);
}

// [SECTION] Screen quads
TEST_F(frameworkTrace, drawQuadStateAfterwards) {
    screenQuads quads(d);
    // Each state starts different from what drawQuad should leave, so the checks below prove that
    // it set them.
    d->setDepthWrite(false);
    d->setDepthCompare(false);
    d->cullClockwise();
    d->setLighting(true);
    trace.clearCalls();
    quads.drawQuad(0, 0, 10, 10, 0, 0, 1, 1, colour4{1, 0, 0, 0});
    EXPECT_EQ(callTexts("DrawPrimitiveUP").size(), 1u);
    // Type 6 is a triangle fan: two triangles from four vertices of 28 bytes, 112 bytes in all.
    EXPECT_EQ(callTexts("DrawPrimitiveUP")[0].rfind("6, 2, 112 bytes, 28", 0), 0u);
    EXPECT_EQ(trace.fvf(), 0x144u);
    EXPECT_EQ(trace.renderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(trace.renderState(D3DRS_ZFUNC), DWORD(D3DCMP_LESS));
    EXPECT_EQ(trace.renderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(trace.renderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(trace.renderState(D3DRS_LIGHTING), DWORD(FALSE));
    // Depth off, no culling, no lighting while it draws.
    std::vector<std::string> order;
    for (const d3d9trace::call& c : trace.calls())
        if (c.method == "SetRenderState" || c.method == "DrawPrimitiveUP")
            order.push_back(c.method == "DrawPrimitiveUP" ? "draw" : c.arguments[0] + "=" + c.arguments[1]);
    // The numbers are render states: 7 depth test, 22 culling, 137 lighting, 23 depth comparison,
    // 14 depth writing. Depth and culling are set again after the draw, while lighting stays off.
    EXPECT_EQ(order,
              (std::vector<std::string>{"7=0", "22=1", "137=0", "draw", "7=1", "23=2", "14=1", "22=3"}));
}

// Reads the vertices of the latest DrawPrimitiveUP from the bytes the recorder kept. The count is
// the byte size divided by the vertex size, so the type must match the draw. With no draw recorded
// the result is empty.
template <typename vertex> std::vector<vertex> lastUserVertices(const d3d9trace::recorder& trace) {
    const auto draws = trace.callsOf("DrawPrimitiveUP");
    std::vector<vertex> result;
    if (draws.empty()) return result;
    result.resize(draws.back().data.size() / sizeof(vertex));
    std::memcpy(result.data(), draws.back().data.data(), result.size() * sizeof(vertex));
    return result;
}

TEST_F(frameworkTrace, drawQuadCornersAndColours) {
    screenQuads quads(d);
    d->beginTarget(0, 0, 0);
    struct colourCase {
        colour4 colour;
        D3DCOLOR expected;
    };
    // Each component is multiplied by 255 and cut off: 0.5 gives 127.5, so 0x7F, and 0.25 gives
    // 63.75, so 0x3F.
    for (const colourCase& c : {colourCase{{1, 0, 0, 0}, 0xFF000000}, colourCase{{1, 1, 1, 1}, 0xFFFFFFFF},
                                colourCase{{0.5f, 1, 0.25f, 0}, 0x7FFF3F00}}) {
        quads.drawQuad(1, 2, 30, 40, 0.1f, 0.2f, 0.9f, 0.8f, c.colour);
        const std::vector<quadVertex> v = lastUserVertices<quadVertex>(trace);
        ASSERT_EQ(v.size(), 4u);
        // Corners in fan order: left top, right top, right bottom, left bottom, each as x, y, u,
        // v.
        const float expected[4][4] = {
            {1, 2, 0.1f, 0.2f}, {30, 2, 0.9f, 0.2f}, {30, 40, 0.9f, 0.8f}, {1, 40, 0.1f, 0.8f}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[k].x, expected[k][0]) << "no half-pixel shift";
            EXPECT_EQ(v[k].y, expected[k][1]);
            EXPECT_EQ(v[k].u, expected[k][2]);
            EXPECT_EQ(v[k].v, expected[k][3]);
            EXPECT_EQ(v[k].z, 1.0f);
            EXPECT_EQ(v[k].rhw, 1.0f);
            EXPECT_EQ(v[k].diffuse, c.expected) << std::hex << v[k].diffuse;
        }
    }
    d->endScene();
}

TEST_F(frameworkTrace, warpedQuadWindows) {
    screenQuads quads(d);
    d->beginTarget(0, 0, 0);
    const float halfPi = static_cast<float>(std::acos(0.0));
    struct warpCase {
        float left, right, top, bottom, angle, cx, cy;
        float corners[4][2]; // second texture set, corners in fan order
    };
    // The expected insets follow 1 - 1/(1 + e) + 0.0035. For the third case left = 1 gives 0.5035,
    // and bottom = 3 gives 0.7535 from the far edge, so 0.2465. A quarter turn takes an offset
    // (dx, dy) from the centre to (-dy, dx). In the last case that sends the bottom right corner
    // to 0.0035 - 0.993 = -0.9895, so coordinates may leave the 0 to 1 range.
    const warpCase cases[] = {
        {0,
         0,
         0,
         0,
         0,
         0.5f,
         0.5f,
         {{0.0035f, 0.0035f}, {0.9965f, 0.0035f}, {0.9965f, 0.9965f}, {0.0035f, 0.9965f}}},
        {0,
         0,
         0,
         0,
         halfPi,
         0.5f,
         0.5f,
         {{0.9965f, 0.0035f}, {0.9965f, 0.9965f}, {0.0035f, 0.9965f}, {0.0035f, 0.0035f}}},
        // e = 1 insets an edge by 1 - 1/2 + 0.0035 from its own side
        {1,
         0,
         0,
         3,
         0,
         0.5f,
         0.5f,
         {{0.5035f, 0.0035f}, {0.9965f, 0.0035f}, {0.9965f, 0.2465f}, {0.5035f, 0.2465f}}},
        // a quarter turn about the window's own corner
        {0,
         0,
         0,
         0,
         halfPi,
         0.0035f,
         0.0035f,
         {{0.0035f, 0.0035f}, {0.0035f, 0.9965f}, {-0.9895f, 0.9965f}, {-0.9895f, 0.0035f}}},
    };
    for (const warpCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.angle << " " << c.cx);
        trace.clearCalls();
        quads.drawWarpedQuad(0x80112233, c.left, c.right, c.top, c.bottom, c.angle, c.cx, c.cy, 320, 200);
        // 0x244 differs from drawQuad's format in having two texture sets (0x200) instead of one.
        EXPECT_EQ(trace.fvf(), 0x244u);
        // Depth, culling and lighting are left to the caller, unlike in drawQuad.
        EXPECT_EQ(trace.count("SetRenderState"), 0) << "no render state changes";
        const std::vector<warpVertex> v = lastUserVertices<warpVertex>(trace);
        ASSERT_EQ(v.size(), 4u);
        // The quad starts at (0, 0) and takes its size from the last two arguments, here 320 x 200
        // on a back buffer of 800 x 600.
        const float position[4][2] = {{0, 0}, {320, 0}, {320, 200}, {0, 200}};
        const float first[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[k].x, position[k][0]);
            EXPECT_EQ(v[k].y, position[k][1]);
            EXPECT_EQ(v[k].z, 0.0f);
            EXPECT_EQ(v[k].rhw, 1.0f);
            EXPECT_EQ(v[k].diffuse, 0x80112233u);
            EXPECT_EQ(v[k].u0, first[k][0]) << "the first set spans the whole texture";
            EXPECT_EQ(v[k].v0, first[k][1]);
            // The second set goes through a sine and a cosine, so it is compared with a small
            // tolerance; the other values are passed on unchanged and compared exactly.
            EXPECT_NEAR(v[k].u1, c.corners[k][0], 2e-6) << k;
            EXPECT_NEAR(v[k].v1, c.corners[k][1], 2e-6) << k;
        }
    }
    d->endScene();
}

} // namespace
