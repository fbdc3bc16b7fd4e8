// The browser build has no FreeType: text is drawn with stb_truetype.
#include "gdi/glyphs.h"

const gdi::rasteriser gdi::defaultRasteriser = gdi::openStbFace;
