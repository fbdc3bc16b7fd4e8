// Native builds draw text with FreeType.
#include "gdi/glyphs.h"

const gdi::rasteriser gdi::defaultRasteriser = gdi::openFreeTypeFace;
