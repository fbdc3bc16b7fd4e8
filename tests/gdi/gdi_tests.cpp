// The GDI stand-in: DIB sections, font metrics and text output into 32-bit pixels.
#include "gdi/gdi.h"
#include "gdi/glyphs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Drawing through context lands in bitmap, and pixels points straight into that bitmap's storage,
// so results can be read without a copy. The pointer dies with the bitmap, and the destructor
// deletes the handles, so a canvas must not be copied.
struct canvas {
    HDC context = nullptr;
    HBITMAP bitmap = nullptr;
    HFONT font = nullptr;
    std::uint32_t* pixels = nullptr;
    int width, height;

    canvas(int w, int h, bool topDown = true, DWORD quality = ANTIALIASED_QUALITY, int fontHeight = -48)
        : width(w), height(h) {
        context = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A negative height asks for a top-down bitmap, whose first row in memory is the top one;
        // a positive height stores the bottom row first.
        info.bmiHeader.biHeight = topDown ? -h : h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<std::uint32_t*>(bits);
        // A negative font height sets the em size in pixels, a positive one the whole cell height,
        // so the sign of fontHeight matters as much as its value.
        font = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, quality, VARIABLE_PITCH, "Tahoma");
        SelectObject(context, bitmap);
        SelectObject(context, font);
        SetTextColor(context, RGB(255, 255, 255));
        SetBkColor(context, RGB(0, 0, 0));
        SetTextAlign(context, TA_LEFT | TA_TOP);
    }
    ~canvas() {
        DeleteObject(bitmap); // still selected: freed with the context
        DeleteDC(context);
        // The font goes last: with the context deleted it is no longer selected anywhere.
        DeleteObject(font);
    }
    // Rows of 32-bit pixels need no padding, so the row step is exactly width. Nothing is
    // range-checked; x and y must lie inside the bitmap.
    std::uint32_t at(int x, int y) const { return pixels[y * width + x]; } // memory order

    // Bounding box of the non-zero pixels in memory order: {left, top, right, bottom} inclusive.
    bool inkBox(int box[4]) const {
        // The box starts inside out, so the first inked pixel sets all four sides: a single pixel
        // at (3, 5) gives {3, 5, 3, 5}. A blank bitmap leaves the right side at -1, which makes
        // the result false.
        box[0] = width, box[1] = height, box[2] = -1, box[3] = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y)) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
        return box[2] >= 0;
    }
};

TEST(gdi, fontMetricsOfThe36PointAtlasFont) {
    canvas c(64, 64);
    ASSERT_NE(c.font, nullptr);
    EXPECT_EQ(GetDeviceCaps(c.context, LOGPIXELSY), 96);
    // 36 points at 96 dots per inch are 36 * 96 / 72 = 48 pixels, the em height that canvas uses
    // by default.
    EXPECT_EQ(-MulDiv(36, GetDeviceCaps(c.context, LOGPIXELSY), 72), -48);
    SIZE space{}, a{}, ab{}, b{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.context, " ", 1, &space));
    ASSERT_TRUE(GetTextExtentPoint32A(c.context, "A", 1, &a));
    ASSERT_TRUE(GetTextExtentPoint32A(c.context, "B", 1, &b));
    ASSERT_TRUE(GetTextExtentPoint32A(c.context, "AB", 2, &ab));
    // A 48-pixel em: the cell is the face's ascent plus descent, the same for every character.
    EXPECT_GE(space.cy, 52);
    EXPECT_LE(space.cy, 60);
    EXPECT_EQ(a.cy, space.cy);
    EXPECT_GT(space.cx, 5);
    EXPECT_LT(space.cx, a.cx);
    EXPECT_EQ(ab.cx, a.cx + b.cx); // no kerning
    SIZE empty{};
    // An empty string has no width but still reports the full cell height.
    ASSERT_TRUE(GetTextExtentPoint32A(c.context, "", 0, &empty));
    EXPECT_EQ(empty.cx, 0);
    EXPECT_EQ(empty.cy, space.cy);
    // Every printable character has a width that a 512-pixel row can hold many times.
    for (int ch = 33; ch < 127; ++ch) {
        // The array has no terminating zero; the length of 1 passed along is what bounds the read.
        const char text[1] = {static_cast<char>(ch)};
        SIZE s{};
        GetTextExtentPoint32A(c.context, text, 1, &s);
        EXPECT_GT(s.cx, 0) << ch;
        EXPECT_LT(s.cx, 64) << ch;
    }
}

TEST(gdi, positiveHeightIsTheCellHeight) {
    canvas c(8, 8, true, ANTIALIASED_QUALITY, 40);
    SIZE s{};
    // Here ascent and descent together must fit the requested 40 pixels, give or take rounding,
    // whereas the 48-pixel em above yields a cell taller than 48.
    GetTextExtentPoint32A(c.context, "x", 1, &s);
    EXPECT_GE(s.cy, 38);
    EXPECT_LE(s.cy, 41);
}

TEST(gdi, textLandsInsideItsCellAntialiasedInWhite) {
    canvas c(128, 96);
    SIZE s{};
    GetTextExtentPoint32A(c.context, "W", 1, &s);
    // The background is black, so the filled cell stays zero and inkBox sees the glyph alone.
    ASSERT_TRUE(ExtTextOutA(c.context, 20, 10, ETO_OPAQUE | ETO_CLIPPED, nullptr, "W", 1, nullptr));
    int box[4];
    ASSERT_TRUE(c.inkBox(box));
    EXPECT_GE(box[0], 20 - 1);
    EXPECT_LE(box[2], 20 + s.cx);
    EXPECT_GE(box[1], 10);
    EXPECT_LT(box[3], 10 + s.cy);
    EXPECT_GT(box[3] - box[1], 25); // a capital of a 48-pixel em is about 35 pixels high
    int full = 0, partial = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t p = c.at(x, y);
            EXPECT_EQ(p >> 24, 0u);
            const std::uint32_t blue = p & 0xFF;
            // Multiplying by 0x010101 copies the blue byte into green and red, so a level of 0x80
            // must read 0x808080. Any tint would break the equality.
            EXPECT_EQ(p, blue * 0x010101u) << "grey levels of white text on black";
            if (blue == 255)
                ++full;
            else if (blue)
                ++partial;
        }
    EXPECT_GT(full, 50);
    EXPECT_GT(partial, 10);
}

TEST(gdi, withoutAntialiasingOnlyFullPixels) {
    canvas c(96, 80, true, NONANTIALIASED_QUALITY);
    ExtTextOutA(c.context, 4, 4, 0, nullptr, "Qg", 2, nullptr);
    int ink = 0;
    for (int i = 0; i < c.width * c.height; ++i) {
        EXPECT_TRUE(c.pixels[i] == 0 || c.pixels[i] == 0xFFFFFFu) << std::hex << c.pixels[i];
        ink += c.pixels[i] != 0;
    }
    EXPECT_GT(ink, 100);
}

TEST(gdi, bottomUpBitmapsStoreTheLastRowFirst) {
    canvas down(64, 64, true), up(64, 64, false);
    ExtTextOutA(down.context, 2, 0, 0, nullptr, "T", 1, nullptr);
    ExtTextOutA(up.context, 2, 0, 0, nullptr, "T", 1, nullptr);
    // Both bitmaps hold the same picture, so row 0 of the top-down one must equal memory row 63 of
    // the other.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(down.at(x, y), up.at(x, 63 - y));
    int box[4];
    ASSERT_TRUE(down.inkBox(box));
    EXPECT_LT(box[1], 20); // the bar of the T near the top
}

TEST(gdi, coloursAndBackgroundModes) {
    canvas c(96, 64);
    // RGB(0, 0, 255) is the COLORREF 0x00FF0000 but must arrive as pixel 0x000000FF. Pure blue and
    // pure red are used because a missing swap of the two channels would exchange text and
    // background.
    SetTextColor(c.context, RGB(0, 0, 255)); // blue
    SetBkColor(c.context, RGB(255, 0, 0));   // red
    SIZE s{};
    GetTextExtentPoint32A(c.context, "I", 1, &s);
    ExtTextOutA(c.context, 10, 0, 0, nullptr, "I", 1, nullptr);
    EXPECT_EQ(c.at(10, 1), 0x00FF0000u) << "the opaque cell takes the background colour";
    // The cell is half-open: it fills columns 10 to 10 + s.cx - 1, and column 10 + s.cx stays
    // untouched.
    EXPECT_EQ(c.at(10 + s.cx - 1, s.cy - 1), 0x00FF0000u);
    EXPECT_EQ(c.at(10 + s.cx, 1), 0u) << "nothing right of the cell";
    EXPECT_EQ(c.at(9, 1), 0u);
    bool blue = false;
    for (int i = 0; i < c.width * c.height; ++i)
        blue |= c.pixels[i] == 0x000000FFu;
    EXPECT_TRUE(blue) << "the text colour is a COLORREF (0x00BBGGRR), pixels are 0x00RRGGBB";

    canvas t(96, 64);
    // The text is still white, so its pixels carry equal red and blue. If the red background were
    // painted or blended in, red would exceed blue somewhere and the comparison below would fail.
    SetBkMode(t.context, TRANSPARENT);
    SetBkColor(t.context, RGB(255, 0, 0));
    ExtTextOutA(t.context, 10, 0, 0, nullptr, "I", 1, nullptr);
    for (int i = 0; i < t.width * t.height; ++i)
        ASSERT_EQ(t.pixels[i] & 0xFF0000, (t.pixels[i] & 0xFF) << 16);

    canvas r(32, 32);
    SetBkColor(r.context, RGB(0, 255, 0));
    // Right and bottom are exclusive, so the box covers columns 2 to 5 and rows 3 to 4, which is 8
    // pixels. The fill depends on neither the empty text nor the reference point, which lies
    // outside the bitmap.
    const RECT box{2, 3, 6, 5};
    ExtTextOutA(r.context, 40, 40, ETO_OPAQUE, &box, "", 0, nullptr);
    int green = 0;
    for (int i = 0; i < 32 * 32; ++i)
        green += r.pixels[i] == 0x0000FF00u;
    EXPECT_EQ(green, 4 * 2);
    EXPECT_EQ(r.at(2, 3), 0x0000FF00u);

    // Cells and boxes wholly outside the bitmap, or inverted, fill nothing.
    canvas outside(32, 32);
    SetBkColor(outside.context, RGB(0, 255, 0));
    // Without clipping, column 40 of row 3 would be word 3 * 32 + 40 = 136, which is column 8 of
    // row 4. The whole bitmap is therefore checked, not just the edge.
    const RECT inverted{20, 3, 10, 5}, rightOfIt{40, 3, 50, 5};
    ExtTextOutA(outside.context, 0, 0, ETO_OPAQUE, &inverted, "", 0, nullptr);
    ExtTextOutA(outside.context, 0, 0, ETO_OPAQUE, &rightOfIt, "", 0, nullptr);
    ExtTextOutA(outside.context, 40, 0, 0, nullptr, "I", 1, nullptr); // the opaque cell starts past the edge
    for (int i = 0; i < 32 * 32; ++i)
        ASSERT_EQ(outside.pixels[i], 0u) << "pixel " << i;
}

TEST(gdi, alignmentMovesTheReferencePoint) {
    canvas topLeft(200, 120), bottomRight(200, 120);
    SIZE s{};
    GetTextExtentPoint32A(topLeft.context, "Hi", 2, &s);
    ExtTextOutA(topLeft.context, 30, 20, 0, nullptr, "Hi", 2, nullptr);
    SetTextAlign(bottomRight.context, TA_RIGHT | TA_BOTTOM);
    // With right and bottom alignment the reference point is the opposite corner of the cell, so
    // moving it by the text extent must reproduce the first picture pixel for pixel.
    ExtTextOutA(bottomRight.context, 30 + s.cx, 20 + s.cy, 0, nullptr, "Hi", 2, nullptr);
    for (int i = 0; i < 200 * 120; ++i)
        ASSERT_EQ(topLeft.pixels[i], bottomRight.pixels[i]);
}

TEST(gdi, refusalsAndLifetimes) {
    const int before = gdi::test::liveObjects();
    {
        canvas c(16, 16);
        // The context, the bitmap and the font count as one object each.
        EXPECT_EQ(gdi::test::liveObjects(), before + 3);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, 16, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        // A non-null start value shows that the refused call itself clears the pointer.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(c.context, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_EQ(bits, nullptr);
        // The depth is made valid again so that the zero width is the only reason left for a
        // refusal.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biWidth = 0;
        EXPECT_EQ(CreateDIBSection(c.context, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
        EXPECT_FALSE(ExtTextOutA(nullptr, 0, 0, 0, nullptr, "a", 1, nullptr));
        // SetMapMode returns the previous mode, or 0 on failure. The second call returning MM_TEXT
        // also shows that the refused mode did not stick.
        EXPECT_EQ(SetMapMode(c.context, 2), 0);
        EXPECT_EQ(SetMapMode(c.context, MM_TEXT), MM_TEXT);
    }
    EXPECT_EQ(gdi::test::liveObjects(), before) << "a bitmap deleted while selected goes with its context";

    gdi::test::failFontCreation(true);
    EXPECT_EQ(CreateFontA(-48, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY,
                          VARIABLE_PITCH, "Tahoma"),
              nullptr);
    // The switch outlives this test, so it must be turned off again or later canvases would get no
    // font.
    gdi::test::failFontCreation(false);
}

} // namespace

// The embedded font holds what is drawn: every printable Latin-1 character (dialog texts such as
// adapter names and error messages) has its own glyph in both rasterisers, and other characters
// draw the missing glyph, an outlined box.
TEST(embeddedFont, latin1GlyphsAndTheMissingGlyphForTheRest) {
    for (gdi::rasteriser open : {gdi::openFreeTypeFace, gdi::openStbFace}) {
        const std::unique_ptr<gdi::glyphFace> face = open({-24, 0, true});
        ASSERT_NE(face, nullptr);
        gdi::glyphImage missing;
        ASSERT_TRUE(face->render(0x10FFFD, missing)); // a private-use code point no font maps
        EXPECT_FALSE(missing.coverage.empty()) << "the missing glyph keeps its outline";
        // A character counts as missing when its image equals the reference in width, rows and
        // coverage, so the check works the same for either rasteriser and needs no look into the
        // font's tables.
        auto drawsMissing = [&](std::uint32_t codePoint) {
            gdi::glyphImage image;
            return face->render(codePoint, image) && image.width == missing.width &&
                   image.rows == missing.rows && image.coverage == missing.coverage;
        };
        for (std::uint32_t c = 0x21; c <= 0xFF; ++c) {
            if (c >= 0x7F && c <= 0xA0) continue; // controls and the no-break space
            if (c == 0xAD) continue;              // the soft hyphen draws nothing
            EXPECT_FALSE(drawsMissing(c)) << "U+" << std::hex << c;
        }
        for (std::uint32_t c : {0x0100u, 0x0411u, 0x20ACu}) // Latin Extended-A, Cyrillic, the euro sign
            EXPECT_TRUE(drawsMissing(c)) << "U+" << std::hex << c;
    }
}
