// Glyphs through FreeType, hinted, over the embedded DejaVu Sans Condensed.
#include "gdi/glyphs.h"

#include "embedded/dejavuSansCondensed.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>

namespace {

// Owns the FreeType library for the process. A failed start leaves the pointer null, which the
// destructor skips and openFreeTypeFace answers with a null face.
struct freeTypeLibrary {
    FT_Library library = nullptr;
    freeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~freeTypeLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

// The local static starts FreeType on the first call and shuts it down at process exit. Faces have
// to be destroyed before that, because FT_Done_FreeType also discards those still open.
FT_Library freeType() {
    static freeTypeLibrary instance;
    return instance.library;
}

class freeTypeFace final : public gdi::glyphFace {
  public:
    FT_Face face = nullptr;
    bool antialiased = true;

    ~freeTypeFace() override {
        if (face) FT_Done_Face(face);
    }

    // Shared by advance and render, so that a glyph is measured with the same hinting it is drawn
    // with.
    FT_Int32 loadFlags() const { return antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO; }

    int advance(std::uint32_t codePoint) override {
        if (FT_Load_Char(face, codePoint, loadFlags()) != 0) return 0;
        // The advance is in 1/64 pixel, and adding 32 rounds it to the nearest whole one: 480 (7.5
        // pixels) becomes 512 >> 6 = 8.
        return static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }

    bool render(std::uint32_t codePoint, gdi::glyphImage& image) override {
        // The next load on this face overwrites the glyph slot, so the pixels are copied into the
        // image below.
        if (FT_Load_Char(face, codePoint, FT_LOAD_RENDER | loadFlags()) != 0) return false;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        image.width = static_cast<int>(bitmap.width);
        image.rows = static_cast<int>(bitmap.rows);
        image.left = slot->bitmap_left;
        image.top = slot->bitmap_top;
        image.coverage.assign(std::size_t(image.width) * image.rows, 0);
        for (int y = 0; y < image.rows; ++y) {
            // Rows lie pitch bytes apart, which need not equal the width: a mono row packs eight
            // pixels into a byte.
            const unsigned char* source = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
            std::uint8_t* out = image.coverage.data() + std::size_t(y) * image.width;
            // Mono pixels start at the top bit: x = 10 reads byte 1, bit 7 - 2 = 5, and becomes 0
            // or 255 like full coverage.
            for (int x = 0; x < image.width; ++x)
                out[x] = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                             ? ((source[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                             : source[x];
        }
        return true;
    }
};

} // namespace

namespace gdi {

std::unique_ptr<glyphFace> openFreeTypeFace(const faceRequest& request) {
    FT_Library library = freeType();
    if (!library) return nullptr;
    auto font = std::make_unique<freeTypeFace>();
    if (FT_New_Memory_Face(library, dejavuSansCondensed, static_cast<FT_Long>(dejavuSansCondensed_size), 0,
                           &font->face) != 0) {
        // Keeps the destructor from handing an unopened face to FT_Done_Face.
        font->face = nullptr;
        return nullptr;
    }
    FT_Face face = font->face;
    const long unitsPerEm = face->units_per_EM;
    // Used when the font has no OS/2 table. FreeType's descender is negative below the baseline,
    // so it is negated to match usWinDescent, which counts downwards as positive.
    long winAscent = face->ascender, winDescent = -face->descender, average = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
        average = os2->xAvgCharWidth;
    }
    const faceSize size = sizeFor(request, unitsPerEm, winAscent, winDescent, average);
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(size.emWidth), static_cast<FT_UInt>(size.em)) != 0)
        return nullptr;
    font->ascent = size.ascent;
    font->descent = size.descent;
    font->antialiased = request.antialiased;
    return font;
}

} // namespace gdi
