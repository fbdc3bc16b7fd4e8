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

// Shared by both: the em height in pixels for a request, given the face's units per em and its
// Windows ascent plus descent in font units.
int emPixels(const faceRequest& request, long unitsPerEm, long winCell);
// The horizontal em in pixels: em itself for width 0, else from the face's average character
// width in font units (0 when the face has none).
int emWidthPixels(const faceRequest& request, long unitsPerEm, long averageWidth, int em);
int ceilDiv(long a, long b);

} // namespace gdi
