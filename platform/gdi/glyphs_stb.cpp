// Glyphs through stb_truetype (unhinted outlines, antialiased by exact area coverage) over the
// embedded DejaVu Sans Condensed: the rasteriser of the browser build, also built natively so
// that the two can be compared.
#include "gdi/glyphs.h"

#include "embedded/dejavuSansCondensed.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#endif
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include <cmath>

namespace {

// Font tables store numbers high byte first. Reading byte by byte works on any host and at any
// alignment: 0x08, 0x00 gives 2048.
std::uint16_t bigEndian16(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Draws by scaling font units to pixels, separately for each axis. The info structure points into
// the embedded font data and does not copy it, so that data must outlive the face.
class stbFace final : public gdi::glyphFace {
  public:
    stbtt_fontinfo info{};
    float scaleX = 1, scaleY = 1;
    bool antialiased = true;

    int advance(std::uint32_t codePoint) override {
        const int glyph =
            stbtt_FindGlyphIndex(&info, static_cast<int>(codePoint)); // 0: the missing-glyph box
        int advanceWidth = 0, leftBearing = 0;
        stbtt_GetGlyphHMetrics(&info, glyph, &advanceWidth, &leftBearing);
        // With 2048 units to the em and an em width of 16, an advance of 1229 units is 9.6 pixels
        // and rounds to 10.
        return static_cast<int>(std::lround(advanceWidth * scaleX)); // whole pixels, as hinted advances are
    }

    bool render(std::uint32_t codePoint, gdi::glyphImage& image) override {
        const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(codePoint));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The box is relative to the glyph origin, with y0 negative above the baseline: y0 = -12
        // and y1 = 3 give 15 rows and a top of 12.
        stbtt_GetGlyphBitmapBox(&info, glyph, scaleX, scaleY, &x0, &y0, &x1, &y1);
        // A glyph without an outline, such as a space, ends up with zero width and rows; render
        // still succeeds, with empty coverage.
        image.width = x1 > x0 ? x1 - x0 : 0;
        image.rows = y1 > y0 ? y1 - y0 : 0;
        image.left = x0;
        image.top = -y0; // stb measures y downwards from the baseline
        image.coverage.assign(std::size_t(image.width) * image.rows, 0);
        if (image.width && image.rows)
            stbtt_MakeGlyphBitmap(&info, image.coverage.data(), image.width, image.rows, image.width, scaleX,
                                  scaleY, glyph);
        // Without antialiasing each pixel is cut at half coverage: 127 becomes 0 and 128 becomes
        // 255.
        if (!antialiased)
            for (auto& c : image.coverage)
                c = c >= 128 ? 255 : 0;
        return true;
    }
};

} // namespace

namespace gdi {

std::unique_ptr<glyphFace> openStbFace(const faceRequest& request) {
    auto font = std::make_unique<stbFace>();
    const int offset = stbtt_GetFontOffsetForIndex(dejavuSansCondensed, 0);
    // stbtt_InitFont has to come first: it locates the tables, including the head offset read just
    // below.
    if (offset < 0 || !stbtt_InitFont(&font->info, dejavuSansCondensed, offset)) return nullptr;
    const unsigned char* data = dejavuSansCondensed;
    const long unitsPerEm = bigEndian16(data + font->info.head + 18);
    // Zero would otherwise become the divisor of both scales.
    if (unitsPerEm <= 0) return nullptr;
    int ascender = 0, descender = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&font->info, &ascender, &descender, &lineGap);
    // Fallback for a font without an OS/2 table; the descender is negative below the baseline, so
    // it is negated.
    long winAscent = ascender, winDescent = -descender, average = 0;
    // OS/2: xAvgCharWidth at byte 2, usWinAscent at 74, usWinDescent at 76.
    if (const stbtt_uint32 os2 =
            stbtt__find_table(font->info.data, static_cast<stbtt_uint32>(offset), "OS/2")) {
        // The average width is a signed field: the cast makes 0xFFFE read as -2, not 65534. The
        // two Win metrics are unsigned and stay as read.
        average = static_cast<std::int16_t>(bigEndian16(data + os2 + 2));
        winAscent = bigEndian16(data + os2 + 74);
        winDescent = bigEndian16(data + os2 + 76);
    }
    const faceSize size = sizeFor(request, unitsPerEm, winAscent, winDescent, average);
    // Each scale is pixels per font unit: an em of 16 over 2048 units gives 0.0078125.
    font->scaleY = static_cast<float>(size.em) / static_cast<float>(unitsPerEm);
    font->scaleX = static_cast<float>(size.emWidth) / static_cast<float>(unitsPerEm);
    font->ascent = size.ascent;
    font->descent = size.descent;
    font->antialiased = request.antialiased;
    return font;
}

} // namespace gdi
