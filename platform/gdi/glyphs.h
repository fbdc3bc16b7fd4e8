// Glyph rasterisers behind the GDI stand-in: one face of the embedded font at one size, giving the
// metrics GDI reports and 8-bit coverage images of single characters.
//
// [SECTION] Face         the interface ExtTextOutA and GetTextExtentPoint32A draw through
// [SECTION] Rasterisers  FreeType (native builds) and stb_truetype (every build); the build's default
//
// Metrics follow GDI's rule for the embedded TrueType face: the em height in pixels comes from the
// font's requested height, ascent and descent are the face's Windows ascent and descent at that
// size rounded up, and advances are whole pixels. Images are top row first; `left` is the offset
// of the first column from the pen, `top` the distance from the first row up to the baseline.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace gdi {

// [SECTION] Face
struct glyphImage {
    int width = 0, rows = 0;
    int left = 0, top = 0;
    std::vector<std::uint8_t> coverage; // rows x width, 0 (none) to 255 (full)
};

class glyphFace {
  public:
    virtual ~glyphFace() = default;
    int ascent = 0, descent = 0; // whole pixels above and below the baseline
    // Advance of a Unicode code point in whole pixels (0 for one the face cannot load).
    virtual int advance(std::uint32_t codePoint) = 0;
    // Coverage of a code point; false when the face cannot load it.
    virtual bool render(std::uint32_t codePoint, glyphImage& image) = 0;
};

// GDI's height rule: negative is the em height, positive the cell height (Windows ascent plus
// descent), 0 a default of 16. Width 0 keeps the face's proportions; otherwise it is the average
// character width. Without antialiasing coverage is only 0 or 255.
struct faceRequest {
    int height = 0;
    int width = 0;
    bool antialiased = true;
};

// [SECTION] Rasterisers
// Each returns nullptr when the embedded face cannot be loaded at that size.
using rasteriser = std::unique_ptr<glyphFace> (*)(const faceRequest& request);
std::unique_ptr<glyphFace> openFreeTypeFace(const faceRequest& request); // native builds only
std::unique_ptr<glyphFace> openStbFace(const faceRequest& request);
extern const rasteriser defaultRasteriser; // FreeType natively, stb_truetype in the browser

// Shared by both: a face's size in pixels for a request, from its units per em, its Windows
// ascent and descent and its average character width (0 when it has none), in font units.
struct faceSize {
    int em;              // the em height: -height as it stands, a cell height scaled, or 16 for height 0
    int emWidth;         // the horizontal em: em itself for width 0, else from the average width
    int ascent, descent; // rounded up
};
faceSize sizeFor(const faceRequest& request, long unitsPerEm, long winAscent, long winDescent,
                 long averageWidth);

} // namespace gdi
