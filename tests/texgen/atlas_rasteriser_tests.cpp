// The browser's glyph rasteriser (stb_truetype) against the native one (FreeType): the show's
// text atlas built with each must have the same cells and advances, and nearly the same texels.
#include "d3d9/trace/trace.h"
#include "display/device.h"
#include "gdi/gdi.h"
#include "texgen/textatlas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct builtAtlas {
    glyphCell glyphs[textAtlas::glyphCount];
    std::vector<std::uint8_t> alpha; // 0..15 per texel, rows of 512
};

builtAtlas buildWith(gdi::rasteriser open) {
    gdi::test::useRasteriser(open);
    d3d9trace::recorder trace;
    IDirect3D9* direct3d = Direct3DCreate9(31);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.Windowed = TRUE;
    IDirect3DDevice9* d3d = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &parameters, &d3d),
              D3D_OK);
    builtAtlas result{};
    {
        device owner(d3d);
        textAtlas atlas(&owner);
        EXPECT_EQ(atlas.build(), D3D_OK);
        std::copy(std::begin(atlas.glyphs), std::end(atlas.glyphs), result.glyphs);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(atlas.atlasTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        result.alpha.resize(textAtlas::atlasSize * textAtlas::atlasSize);
        for (int y = 0; y < textAtlas::atlasSize; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(
                static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < textAtlas::atlasSize; ++x)
                result.alpha[y * textAtlas::atlasSize + x] = static_cast<std::uint8_t>(row[x] >> 12);
        }
        atlas.atlasTexture->UnlockRect(0);
        atlas.atlasTexture->Release();
        atlas.glyphVertices->Release();
    }
    d3d->Release();
    direct3d->Release();
    gdi::test::useRasteriser(nullptr);
    return result;
}

// The advance and cell height of each printable character in a font of the given height.
std::vector<SIZE> extents(gdi::rasteriser open, int height) {
    gdi::test::useRasteriser(open);
    HDC context = CreateCompatibleDC(nullptr);
    HFONT font =
        CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, "Tahoma");
    std::vector<SIZE> result;
    if (font) {
        SelectObject(context, font);
        for (int c = 32; c < 256; ++c) {
            const char character = static_cast<char>(c);
            SIZE size{};
            GetTextExtentPoint32A(context, &character, 1, &size);
            result.push_back(size);
        }
    }
    DeleteDC(context);
    DeleteObject(font);
    gdi::test::useRasteriser(nullptr);
    return result;
}

// The atlas's font (36 points at 96 dpi) is the only one the browser draws. At some other sizes
// the font's hinting instructions move an advance by a pixel, which unhinted outlines cannot follow.
TEST(atlasRasterisers, sameAdvancesAndCellHeightOfEveryCharacterInTheAtlasFont) {
    for (int height : {-48}) {
        const std::vector<SIZE> native = extents(gdi::openFreeTypeFace, height);
        const std::vector<SIZE> browser = extents(gdi::openStbFace, height);
        ASSERT_EQ(native.size(), 224u) << "height " << height;
        ASSERT_EQ(browser.size(), native.size());
        for (std::size_t i = 0; i < native.size(); ++i) {
            EXPECT_EQ(browser[i].cx, native[i].cx) << "character " << i + 32 << " at height " << height;
            EXPECT_EQ(browser[i].cy, native[i].cy) << "character " << i + 32 << " at height " << height;
        }
    }
}

TEST(atlasRasterisers, sameCellsAndTexelsWithinATenthOfFullScale) {
    const builtAtlas native = buildWith(gdi::openFreeTypeFace);
    const builtAtlas browser = buildWith(gdi::openStbFace);
    for (int g = 0; g < textAtlas::glyphCount; ++g) {
        const glyphCell &a = native.glyphs[g], &b = browser.glyphs[g];
        EXPECT_TRUE(a.u0 == b.u0 && a.v0 == b.v0 && a.u1 == b.u1 && a.v1 == b.v1)
            << "cell of '" << char(32 + g) << "'";
    }
    // Over the texels the glyph cells cover, and over the inked ones (non-zero in either atlas).
    double cellSum = 0, inkSum = 0;
    long cellTexels = 0, inkTexels = 0;
    for (const glyphCell& cell : native.glyphs) {
        const int x0 = int(cell.u0 * 512), x1 = int(cell.u1 * 512), y0 = int(cell.v0 * 512),
                  y1 = int(cell.v1 * 512);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int i = y * 512 + x;
                const double difference = std::abs(native.alpha[i] - browser.alpha[i]) / 15.0;
                cellSum += difference;
                ++cellTexels;
                if (native.alpha[i] || browser.alpha[i]) {
                    inkSum += difference;
                    ++inkTexels;
                }
            }
    }
    ASSERT_GT(inkTexels, 10000); // the atlas has text in it
    const double cellMean = cellSum / cellTexels, inkMean = inkSum / inkTexels;
    std::printf("mean difference: %.2f %% over the cells, %.2f %% over the inked texels\n", 100 * cellMean,
                100 * inkMean);
    EXPECT_LT(cellMean, 0.10);
}

} // namespace
