/*
 * Renders a run of characters with GDI into one alpha texture, then draws strings as textured
 * quads in screen space. build has to run first: it creates the texture, draws each glyph into a
 * GDI bitmap, records its cell as texture coordinates, roughens the bitmap, copies it into the
 * texture and creates the vertex buffer. drawText takes glyph sizes from those recorded cells, so
 * the same table drives both layout and texture lookup. It returns without drawing while the
 * texture or the buffer is null.
 */
#include "texgen/textatlas.h"

#include "display/device.h"
#include "display/screenquads.h"
#include "gdi/gdi.h"
#include "kernel/crtrand.h"

namespace {
constexpr float atlasPixels = static_cast<float>(textAtlas::atlasSize);
constexpr UINT vertexBytes = textAtlas::vertexCapacity * sizeof(quadVertex); // 8400

// The GDI objects of one rasterisation, let go in the order the atlas frees them.
struct rasteriser {
    HDC context = nullptr;
    HBITMAP bitmap = nullptr;
    HFONT font = nullptr;
    // Points into the bitmap's own memory, so it is valid only while bitmap exists and is not
    // freed separately.
    std::uint32_t* pixels = nullptr;
    ~rasteriser() {
        if (bitmap) DeleteObject(bitmap);
        if (context) DeleteDC(context);
        if (font) DeleteObject(font);
    }
};
} // namespace

// Creates no resources; the null pointers make drawText return early until build has succeeded in
// creating them.
textAtlas::textAtlas(::device* owner)
    : atlasTexture(nullptr), glyphVertices(nullptr), fontScale(0), glyphs{}, device(owner) {}

HRESULT textAtlas::build() {
    fontScale = 1.0f;
    IDirect3DDevice9* d3d = device->d3dDevice;
    if (HRESULT result = d3d->CreateTexture(atlasSize, atlasSize, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                            &atlasTexture, nullptr);
        result != D3D_OK)
        return result;

    HRESULT lockResult;
    {
        rasteriser gdi;
        gdi.context = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = atlasSize;
        info.bmiHeader.biHeight = -atlasSize; // top-down rows
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a row needs no padding, so pixel (x, y) is simply pixels[y * atlasSize + x].
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        gdi.bitmap = CreateDIBSection(gdi.context, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        gdi.pixels = static_cast<std::uint32_t*>(bits);
        // bits stays null when the bitmap could not be created, so testing pixels covers that
        // failure too. The destructor releases whatever was made.
        if (!gdi.context || !gdi.pixels) return E_FAIL;
        SetMapMode(gdi.context, MM_TEXT);

        // 36 points at the context's vertical resolution: -48 at 96 dots per inch.
        const int height =
            -MulDiv(36, static_cast<int>(GetDeviceCaps(gdi.context, LOGPIXELSY) * fontScale), 72);
        gdi.font =
            CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
        if (!gdi.font) return E_FAIL;

        // Bitmap and font must be selected before the loop, since both measuring and drawing go
        // through the context.
        SelectObject(gdi.context, gdi.bitmap);
        SelectObject(gdi.context, gdi.font);
        // White on black makes the blue byte the glyph's antialiased coverage, which later becomes
        // the texel's alpha.
        SetTextColor(gdi.context, 0xFFFFFF);
        SetBkColor(gdi.context, 0);
        SetTextAlign(gdi.context, TA_LEFT | TA_TOP);

        // Each glyph is drawn one pixel right of its cell's left edge; cells are 3 pixels apart and
        // rows cy + 1 pixels apart.
        int penX = 0, penY = 0;
        for (int c = firstCharacter; c < firstCharacter + glyphCount; ++c) {
            const char character = static_cast<char>(c);
            SIZE extent{};
            GetTextExtentPoint32A(gdi.context, &character, 1, &extent);
            // Starts a new row when the glyph, with its one-pixel shift, would cross the right
            // edge.
            if (extent.cx + penX + 1 > atlasSize) {
                penX = 0;
                penY = penY + extent.cy + 1;
            }
            ExtTextOutA(gdi.context, penX + 1, penY, ETO_OPAQUE | ETO_CLIPPED, nullptr, &character, 1,
                        nullptr);
            // Stored as fractions of the atlas; drawText multiplies by atlasPixels to get texel
            // sizes back.
            glyphs[c - firstCharacter] = {penX / atlasPixels, penY / atlasPixels,
                                          (penX + extent.cx) / atlasPixels, (penY + extent.cy) / atlasPixels};
            penX = penX + extent.cx + 3;
        }

        D3DLOCKED_RECT locked{};
        lockResult = atlasTexture->LockRect(0, &locked, nullptr, 0);
        // Has to follow the drawing and precede the copy, because it changes the GDI pixels in
        // place.
        roughen(gdi.pixels, atlasSize, atlasSize);
        // A failed lock leaves the atlas blank instead of writing through no memory.
        if (lockResult == D3D_OK && locked.pBits) {
            for (int y = 0; y < atlasSize; ++y) {
                const std::uint32_t* source = gdi.pixels + y * atlasSize;
                // Pitch counts bytes, so the row address is computed on a byte pointer before the
                // cast. A source blue byte of 0xB7 becomes the texel 0xBFFF.
                auto* texel = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                               y * locked.Pitch);
                // Alpha: the upper half of the blue byte as roughen left it; colour always white.
                for (int x = 0; x < atlasSize; ++x)
                    texel[x] = static_cast<std::uint16_t>((((source[x] >> 4) & 0xF) << 12) | 0x0FFF);
            }
        }
        atlasTexture->UnlockRect(0);
    } // the rasteriser deletes the bitmap, the context and the font

    if (HRESULT result = d3d->CreateVertexBuffer(vertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                                 D3DPOOL_DEFAULT, &glyphVertices, nullptr);
        result != D3D_OK)
        return result;
    // A failed lock is reported only here, after both Direct3D objects exist; a failed buffer
    // creation takes precedence over it.
    return lockResult;
}

// Adds randomly chosen neighbours to randomly chosen pixels. The fixed seed restarts the sequence,
// so equal input gives equal output. Sums are of whole 32-bit values: blue is the lowest byte, so
// it wraps modulo 256 and its carry goes into green. For example 0x80 + 0x80 leaves blue at 0,
// while 0xFF + 0xFF leaves 0xFE.
void textAtlas::roughen(std::uint32_t* pixels, int a, int b) {
    crtRand::srand(1);
    // Steps of 0 visit a row or pixel again; pixels already changed are used as they are now.
    for (int r = 1; r < a - 1; r += crtRand::rand() % 3) {
        for (int k = 1; k < b - 1; k += crtRand::rand() % 3) {
            // Both loops skip the outermost rows and columns, so the four neighbours read below
            // stay inside the bitmap.
            std::uint32_t& p = pixels[r * a + k];
            if (crtRand::rand() & 1) p += pixels[(r - 1) * a + k];
            if (crtRand::rand() & 1) p += pixels[(r + 1) * a + k];
            if (crtRand::rand() & 1) p += pixels[r * a + k + 1];
            if (crtRand::rand() & 1) p += pixels[r * a + k - 1];
        }
    }
}

// x and y are fractions of the screen size; scale sets glyph width and lineHeight sets glyph
// height, both relative to screen height. The result is 0 on every path.
int textAtlas::drawText(float x, float y, float z, float scale, float lineHeight, float spacing,
                        D3DCOLOR colour, const char* text, bool centred) {
    IDirect3DDevice9* d3d = device->d3dDevice;
    // A failed build leaves nothing to draw with.
    if (!atlasTexture || !glyphVertices || !text) return 0;
    // These states are left set on return. The texture is white, so modulation yields the vertex
    // colour, with its alpha multiplied by the glyph's coverage.
    d3d->SetTexture(0, atlasTexture);
    d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d3d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d3d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d3d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d3d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d3d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d3d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d3d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d3d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d3d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d3d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d3d->SetFVF(quadVertexFvf);
    d3d->SetStreamSource(0, glyphVertices, 0, sizeof(quadVertex));

    const float W = static_cast<float>(device->width()), H = static_cast<float>(device->height());
    const float cellH =
        (glyphs[0].v1 - glyphs[0].v0) * atlasPixels; // the space's cell: the font's line height
    // With H 600, scale 0.05 and a 60-texel cell, sx is 0.5, so a 20-texel glyph is 10 pixels
    // wide.
    const float sx = H * scale / cellH;
    const float lineH = H * lineHeight;
    const float sy = lineH / cellH;
    const float gap = W * scale * spacing;
    // The half pixel lines texels up with Direct3D 9 pixel centres.
    float penX = W * x - 0.5f;
    float lineStart = penX;
    // Raises the first line by 0.6 of its height: H 600, y 0.5 and lineH 30 give 281.5.
    float penY = static_cast<float>(double(H) * y - 0.5 - 0.6 * double(lineH));

    // Guards the index c - firstCharacter into glyphs.
    auto printable = [](unsigned char c) { return c >= firstCharacter && c < firstCharacter + glyphCount; };

    void* locked = nullptr;
    glyphVertices->Lock(0, 0, &locked, D3DLOCK_DISCARD);

    // Centring uses the widest line, so every line starts at the same x.
    float running = 0, widest = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n')
            running = 0;
        else if (printable(c)) {
            const glyphCell& g = glyphs[c - firstCharacter];
            // Must match the pen advance in the drawing loop, including the gap after the last
            // glyph.
            running += (g.u1 - g.u0) * atlasPixels * sx + gap;
            if (running > widest) widest = running;
        }
    }
    if (centred) {
        penX -= widest / 2;
        // Newlines return the pen to lineStart, so it needs the same shift.
        lineStart -= widest / 2;
    }

    auto* out = static_cast<quadVertex*>(locked);
    UINT triangles = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            penY += lineH;
            penX = lineStart;
            continue;
        }
        if (!printable(c)) continue; // control codes and codes above 126 neither draw nor advance
        const glyphCell& g = glyphs[c - firstCharacter];
        const float qw = (g.u1 - g.u0) * atlasPixels * sx;
        const float qh = (g.v1 - g.v0) * atlasPixels * sy;
        const float left = penX, right = penX + qw, top = penY, bottom = penY + qh;
        if (out) {
            // Two triangles sharing the diagonal from top left to bottom right, six vertices per
            // glyph.
            quadVertex* v = out + triangles * 3;
            v[0] = {left, bottom, z, 1.0f, colour, g.u0, g.v1};
            v[1] = {left, top, z, 1.0f, colour, g.u0, g.v0};
            v[2] = {right, bottom, z, 1.0f, colour, g.u1, g.v1};
            v[3] = {right, top, z, 1.0f, colour, g.u1, g.v0};
            v[4] = {right, bottom, z, 1.0f, colour, g.u1, g.v1};
            v[5] = {left, top, z, 1.0f, colour, g.u0, g.v0};
        }
        triangles += 2;
        // After 49 glyphs the count is 294 and one more still fits; the 50th makes 300 and
        // triggers the draw.
        if (3 * triangles > 294) { // the buffer's 300 vertices are full
            glyphVertices->Unlock();
            d3d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
            locked = nullptr;
            // Discarding supplies fresh memory, so the batch just submitted is not overwritten.
            glyphVertices->Lock(0, 0, &locked, D3DLOCK_DISCARD);
            out = static_cast<quadVertex*>(locked);
            triangles = 0;
        }
        penX = penX + gap + qw;
    }
    glyphVertices->Unlock();
    // Nothing is pending when the text had no printable characters or its last glyph filled a
    // batch.
    if (triangles > 0) d3d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
    return 0;
}
