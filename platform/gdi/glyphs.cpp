// The metric rules both rasterisers share.
#include "gdi/glyphs.h"

#include <algorithm>

namespace gdi {

namespace {
// Rounds up for a >= 0 and b > 0: 7 / 2 gives 4, 6 / 2 stays 3.
int ceilDiv(long a, long b) {
    return static_cast<int>((a + b - 1) / b);
}

// A cell height is scaled down to its em, truncating: height 20 with 2048 units and a cell of 2400
// gives 17, and never less than 1.
int emPixels(const faceRequest& request, long unitsPerEm, long winCell) {
    if (request.height < 0) return -request.height;
    if (request.height > 0) return std::max(1, static_cast<int>(long(request.height) * unitsPerEm / winCell));
    return 16;
}

// Without an average width, half the em stands in: width 8 then gives an em of 16.
int emWidthPixels(const faceRequest& request, long unitsPerEm, long averageWidth, int em) {
    if (request.width <= 0) return em;
    const long average = averageWidth > 0 ? averageWidth : unitsPerEm / 2;
    return std::max(1, static_cast<int>(long(request.width) * unitsPerEm / average));
}
} // namespace

faceSize sizeFor(const faceRequest& request, long unitsPerEm, long winAscent, long winDescent,
                 long averageWidth) {
    faceSize size{};
    // Computed first, since the other three values derive from it.
    size.em = emPixels(request, unitsPerEm, winAscent + winDescent);
    size.emWidth = emWidthPixels(request, unitsPerEm, averageWidth, size.em);
    size.ascent = ceilDiv(winAscent * size.em, unitsPerEm);
    size.descent = ceilDiv(winDescent * size.em, unitsPerEm);
    return size;
}

} // namespace gdi
