// GDI32 stand-in: memory contexts, 32-bit DIB sections and text output over the embedded DejaVu
// Sans Condensed, through the build's glyph rasteriser (glyphs.h).
#include "gdi/gdi.h"

#include "gdi/glyphs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// [SECTION] Objects
enum class objectKind { bitmap, font, context };

// Every handle the calls give out is the address of one of these objects, and lookups cast it
// straight back to gdiObject, so this must stay the first base of each derived type. The virtual
// destructor lets destroy delete any kind through the base pointer.
struct gdiObject {
    objectKind kind;
    bool stock = false;         // never freed
    bool deletePending = false; // deleted while selected: freed when the context lets it go
    int selections = 0;         // contexts that have it selected
    explicit gdiObject(objectKind k) : kind(k) {}
    virtual ~gdiObject() = default;
};

// The defaults describe the 1 x 1 stock bitmap. The address of `pixels` is handed to the caller of
// CreateDIBSection, so the vector must not be resized afterwards.
struct bitmapObject : gdiObject {
    int width = 1, height = 1;
    bool topDown = true;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB words, rows of `width` words
    bitmapObject() : gdiObject(objectKind::bitmap) {}
    // y counts from the top of the image in both layouts: with height 4 and bottom-up rows, y 0 is
    // stored row 3. There is no range check, so callers clip y first.
    std::uint32_t* row(int y) { return pixels.data() + std::size_t(topDown ? y : height - 1 - y) * width; }
};

// `known` tells a cached advance of 0 from one not measured yet.
struct glyphMetrics {
    bool known = false;
    int advance = 0;
};

// The cache is indexed by the character's byte, not its code point, so 256 entries cover every
// char value.
struct fontObject : gdiObject {
    std::unique_ptr<gdi::glyphFace> face;
    glyphMetrics metrics[256];
    fontObject() : gdiObject(objectKind::font) {}
};

// The two pointers don't own their objects; each is counted in the object's `selections`. `font`
// is null when the stock font could not be made, so text calls check it, while `bitmap` is always
// set.
struct contextObject : gdiObject {
    gdiObject* bitmap;
    gdiObject* font;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF backgroundColour = RGB(255, 255, 255);
    int backgroundMode = OPAQUE;
    UINT align = TA_LEFT | TA_TOP;
    contextObject(gdiObject* b, gdiObject* f) : gdiObject(objectKind::context), bitmap(b), font(f) {}
};

// Read only by CreateFontA; the stock font is made through makeFont directly and is not affected.
bool fontCreationFails = false;

// Registry of the objects whose handles are valid. A handle is checked for membership here before
// anything behind it is read.
std::unordered_set<gdiObject*>& liveSet() {
    static std::unordered_set<gdiObject*> objects;
    return objects;
}

// The order of the tests matters: an unknown or already freed pointer fails the set lookup before
// `kind` is dereferenced. The kind test then makes the downcast to T valid.
template <typename T> T* lookUp(void* handle, objectKind kind) {
    auto* object = static_cast<gdiObject*>(handle);
    if (!object || !liveSet().count(object) || object->kind != kind) return nullptr;
    return static_cast<T*>(object);
}

gdiObject* anyObject(void* handle) {
    auto* object = static_cast<gdiObject*>(handle);
    return object && liveSet().count(object) ? object : nullptr;
}

// Frees the object alone. A context's selections must be released before this, as DeleteDC does.
void destroy(gdiObject* object) {
    liveSet().erase(object);
    delete object;
}

// Drops one selection and completes a deferred delete: a bitmap selected once and then deleted has
// selections 1 and deletePending set, so this call brings it to 0 and frees it. Stock objects
// never get deletePending, so they survive.
void release(gdiObject* object) {
    if (--object->selections == 0 && object->deletePending) destroy(object);
}

// [SECTION] Fonts
gdi::rasteriser activeRasteriser = nullptr; // nullptr: the build's default

// The result is not registered yet; the caller inserts it in liveSet, after marking it as stock if
// needed.
fontObject* makeFont(int height, int width, bool antialiased) {
    const gdi::rasteriser open = activeRasteriser ? activeRasteriser : gdi::defaultRasteriser;
    std::unique_ptr<gdi::glyphFace> face = open(gdi::faceRequest{height, width, antialiased});
    if (!face) return nullptr;
    auto* font = new fontObject;
    font->face = std::move(face);
    return font;
}

// Windows-1252 0x80..0x9F; the five unassigned codes keep their value.
const std::uint16_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The cast keeps bytes from 0x80 up from turning negative where char is signed. Byte 0x80 takes
// table entry 0, 0x20AC; 0xE9 lies past the table and is its own code point.
std::uint32_t codePoint(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte < 0xA0 ? windows1252[byte - 0x80] : byte;
}

// Asks the face once per character and font; a 0 for a character the face cannot load is cached
// too.
int advanceOf(fontObject& font, char c) {
    glyphMetrics& m = font.metrics[static_cast<unsigned char>(c)];
    if (!m.known) {
        m.known = true;
        m.advance = font.face->advance(codePoint(c));
    }
    return m.advance;
}

// The stock objects every context starts with.
gdiObject* stockBitmap() {
    // Built on the first call and shared by all contexts. It is registered so that a caller can
    // select it back through the handle SelectObject returned.
    static bitmapObject* bitmap = [] {
        auto* b = new bitmapObject;
        b->stock = true;
        b->pixels.assign(1, 0);
        liveSet().insert(b);
        return b;
    }();
    return bitmap;
}

gdiObject* stockFont() {
    // The initialiser runs once, so a failure leaves null for the rest of the process, and the
    // rasteriser active at the first context stays in use for this font.
    static fontObject* font = [] {
        fontObject* f = makeFont(0, 0, true);
        if (f) {
            f->stock = true;
            liveSet().insert(f);
        }
        return f;
    }();
    return font;
}

// [SECTION] Drawing
std::uint32_t pixelOf(COLORREF colour) { // 0x00BBGGRR -> 0x00RRGGBB
    // Swaps red and blue and drops the top byte: 0x00332211 becomes 0x00112233.
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

struct clipBox {
    int left, top, right, bottom; // right and bottom exclusive
};

// `box` is a copy, narrowed here to its overlap with `clip`; `clip` itself must lie within the
// bitmap.
void fill(bitmapObject& bitmap, clipBox box, const clipBox& clip, std::uint32_t value) {
    box.left = std::max(box.left, clip.left);
    box.top = std::max(box.top, clip.top);
    box.right = std::min(box.right, clip.right);
    box.bottom = std::min(box.bottom, clip.bottom);
    // std::fill needs its start not to pass its end, so this case must leave early. An empty or
    // inverted height needs no test, as the loop then does not run.
    if (box.left >= box.right) return; // outside the clip, or an inverted box
    for (int y = box.top; y < box.bottom; ++y)
        std::fill(bitmap.row(y) + box.left, bitmap.row(y) + box.right, value);
}

// Mixes each 8-bit channel separately; adding 127 rounds to the nearest value. Under 0, over 255
// and coverage 128 give (32640 + 127) / 255 = 128. Coverage 255 yields exactly `over`, and the top
// byte of the result is 0.
std::uint32_t blend(std::uint32_t under, std::uint32_t over, unsigned coverage) {
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        result |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return result;
}

// left and top may be negative or past the edge; each pixel is tested against `clip`, which must
// lie within the bitmap because row does not check.
void drawGlyph(bitmapObject& bitmap, const gdi::glyphImage& glyph, int left, int top, const clipBox& clip,
               std::uint32_t colour) {
    for (int gy = 0; gy < glyph.rows; ++gy) {
        const int y = top + gy;
        if (y < clip.top || y >= clip.bottom) continue;
        const std::uint8_t* source = glyph.coverage.data() + std::size_t(gy) * glyph.width;
        std::uint32_t* row = bitmap.row(y);
        for (int gx = 0; gx < glyph.width; ++gx) {
            const int x = left + gx;
            if (x < clip.left || x >= clip.right) continue;
            const unsigned coverage = source[gx];
            // An uncovered pixel is not written at all, so even its top byte stays as it was.
            if (coverage == 0) continue;
            row[x] = blend(row[x] & 0xFFFFFF, colour, coverage);
        }
    }
}

} // namespace

// [SECTION] Calls
HDC CreateCompatibleDC(HDC) {
    // Both selections are counted from the start, so that the release in SelectObject or DeleteDC
    // balances them.
    auto* context = new contextObject(stockBitmap(), stockFont());
    ++context->bitmap->selections;
    if (context->font) ++context->font->selections;
    liveSet().insert(context);
    return reinterpret_cast<HDC>(context);
}

BOOL DeleteDC(HDC handle) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    if (!context) return FALSE;
    // Releasing before destroy frees a bitmap or font that was deleted while selected here.
    release(context->bitmap);
    if (context->font) release(context->font);
    destroy(context);
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared before any check, so that each failure leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS) {
        SetLastError(EINVAL);
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // The sign of biHeight only chooses the row order: -200 means 200 rows, top-down.
    const long width = header.biWidth,
               height = header.biHeight < 0 ? -long(header.biHeight) : header.biHeight;
    // The side limit bounds the allocation: 16384 x 16384 pixels of 4 bytes are 1 GiB.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biBitCount != 32 ||
        header.biCompression != BI_RGB || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        SetLastError(EINVAL);
        return nullptr;
    }
    auto* bitmap = new bitmapObject;
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->topDown = header.biHeight < 0;
    bitmap->pixels.assign(std::size_t(width) * std::size_t(height), 0);
    liveSet().insert(bitmap);
    if (bits) *bits = bitmap->pixels.data();
    return reinterpret_cast<HBITMAP>(bitmap);
}

// Nothing is stored: MM_TEXT is the only mode accepted, so it is also the previous one.
int SetMapMode(HDC handle, int mode) {
    if (!lookUp<contextObject>(handle, objectKind::context) || mode != MM_TEXT) return 0;
    return MM_TEXT;
}

int GetDeviceCaps(HDC handle, int index) {
    if (!lookUp<contextObject>(handle, objectKind::context)) return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

HFONT CreateFontA(int height, int width, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD quality, DWORD, const char*) {
    if (fontCreationFails) return nullptr;
    // Every quality except NONANTIALIASED_QUALITY gives smooth glyphs, DEFAULT_QUALITY included.
    fontObject* font = makeFont(height, width, quality != NONANTIALIASED_QUALITY);
    if (!font) return nullptr;
    liveSet().insert(font);
    return reinterpret_cast<HFONT>(font);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ objectHandle) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    gdiObject* object = anyObject(objectHandle);
    // An object awaiting deletion is refused, even by the context that still holds it.
    if (!context || !object || object->deletePending || object->kind == objectKind::context) return nullptr;
    gdiObject*& slot = object->kind == objectKind::bitmap ? context->bitmap : context->font;
    gdiObject* previous = slot;
    // Must precede the one-context test below, which would otherwise refuse a bitmap already
    // selected here.
    if (previous == object) return reinterpret_cast<HGDIOBJ>(previous);
    // A bitmap is selected into one context at a time.
    if (object->kind == objectKind::bitmap && !object->stock && object->selections > 0) return nullptr;
    ++object->selections;
    slot = object;
    // The previous object is handed back to the caller, so it stays alive even when it was deleted.
    if (previous) release(previous);
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ handle) {
    gdiObject* object = anyObject(handle);
    // Contexts are refused because only DeleteDC releases their selections.
    if (!object || object->kind == objectKind::context) return FALSE;
    if (object->stock) return TRUE;
    if (object->selections > 0)
        object->deletePending = true; // freed when its context lets it go
    else
        destroy(object);
    return TRUE;
}

COLORREF SetTextColor(HDC handle, COLORREF colour) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    if (!context) return CLR_INVALID;
    // The mask keeps a stored colour from ever equalling CLR_INVALID, so the returned previous
    // colour cannot look like a failure.
    return std::exchange(context->textColour, colour & 0xFFFFFF);
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    if (!context) return CLR_INVALID;
    return std::exchange(context->backgroundColour, colour & 0xFFFFFF);
}

int SetBkMode(HDC handle, int mode) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    if (!context || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    return std::exchange(context->backgroundMode, mode);
}

UINT SetTextAlign(HDC handle, UINT align) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    if (!context) return GDI_ERROR;
    // Stored unchecked; ExtTextOutA looks only at the horizontal and vertical bits.
    return std::exchange(context->align, align);
}

// A count of 0 is valid even with null text and gives width 0 with the full cell height. The
// advances are those ExtTextOutA uses without dx.
BOOL GetTextExtentPoint32A(HDC handle, const char* text, int count, SIZE* size) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    if (!context || !context->font || count < 0 || (count > 0 && !text) || !size) return FALSE;
    auto& font = static_cast<fontObject&>(*context->font);
    long width = 0;
    for (int i = 0; i < count; ++i)
        width += advanceOf(font, text[i]);
    size->cx = static_cast<LONG>(width);
    size->cy = font.face->ascent + font.face->descent;
    return TRUE;
}

// Paints in layers: the opaque rectangle, the text cell, then the glyphs blended over both. With
// count 0 only the rectangle can be painted.
BOOL ExtTextOutA(HDC handle, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                 const int* dx) {
    auto* context = lookUp<contextObject>(handle, objectKind::context);
    if (!context || !context->font || (count > 0 && !text)) return FALSE;
    auto& bitmap = static_cast<bitmapObject&>(*context->bitmap);
    auto& font = static_cast<fontObject&>(*context->font);

    // Starting from the bitmap's bounds and only shrinking keeps all later row accesses in range,
    // whatever rectangle is passed.
    clipBox clip{0, 0, bitmap.width, bitmap.height};
    if (rect && (options & ETO_CLIPPED)) {
        clip.left = std::max<int>(clip.left, rect->left);
        clip.top = std::max<int>(clip.top, rect->top);
        clip.right = std::min<int>(clip.right, rect->right);
        clip.bottom = std::min<int>(clip.bottom, rect->bottom);
    }
    const std::uint32_t background = pixelOf(context->backgroundColour);
    if (rect && (options & ETO_OPAQUE))
        fill(bitmap, {rect->left, rect->top, rect->right, rect->bottom}, clip, background);

    // The whole width is needed before drawing, for right and centre alignment and for the cell
    // background.
    long width = 0;
    for (UINT i = 0; i < count; ++i)
        width += dx ? dx[i] : advanceOf(font, text[i]);
    // Reference point -> left end of the baseline.
    const UINT horizontal = context->align & TA_CENTER;
    // The alignment values share bits (TA_CENTER 6 contains TA_RIGHT 2, TA_BASELINE 24 contains
    // TA_BOTTOM 8), so the masked value is compared whole, not bit by bit.
    const UINT vertical = context->align & TA_BASELINE;
    // With x 100 and width 31, right alignment starts the pen at 69 and centre alignment at 85.
    int penX = x;
    if (horizontal == TA_RIGHT)
        penX = x - static_cast<int>(width);
    else if (horizontal == TA_CENTER)
        penX = x - static_cast<int>(width / 2);
    // With y 50, ascent 12 and descent 4, the baseline is 62 for top, 46 for bottom and 50 for
    // baseline alignment.
    int baseline = y + font.face->ascent;
    if (vertical == TA_BOTTOM)
        baseline = y - font.face->descent;
    else if (vertical == TA_BASELINE)
        baseline = y;

    // Filled once for the whole string, so a glyph reaching into its neighbour's cell is not
    // erased.
    if (context->backgroundMode == OPAQUE)
        fill(bitmap,
             {penX, baseline - font.face->ascent, penX + static_cast<int>(width),
              baseline + font.face->descent},
             clip, background);

    const std::uint32_t colour = pixelOf(context->textColour);
    gdi::glyphImage glyph;
    for (UINT i = 0; i < count; ++i) {
        if (font.face->render(codePoint(text[i]), glyph))
            drawGlyph(bitmap, glyph, penX + glyph.left, baseline - glyph.top, clip, colour);
        // The pen moves on even when the character could not be rendered, which keeps the drawn
        // text in step with the width summed above.
        penX += dx ? dx[i] : advanceOf(font, text[i]);
    }
    return TRUE;
}

// [SECTION] Platform
namespace gdi::test {
void failFontCreation(bool fail) {
    fontCreationFails = fail;
}
// Affects later makeFont calls only; existing fonts keep their face.
void useRasteriser(gdi::rasteriser open) {
    activeRasteriser = open;
}
int liveObjects() {
    int count = 0;
    // Stock objects are left out because they are never freed. One deleted while selected still
    // counts until its context lets it go.
    for (const gdiObject* object : liveSet())
        if (!object->stock) ++count;
    return count;
}
} // namespace gdi::test
