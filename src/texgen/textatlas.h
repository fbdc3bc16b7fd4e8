// textAtlas: the show's one font texture and its text drawing. build() rasterises the 95
// printable ASCII characters (32 to 126) through GDI in a 36-point "Tahoma" into a 512 x 512
// bitmap, roughens it with the shared crtRand generator seeded with 1, and converts it to a white
// A4R4G4B4 texture whose alpha carries the glyphs. drawText() draws a string as screen-space
// quads, two triangles per character, through a dynamic buffer of 300 vertices (50 characters
// per draw call).
//
// Coordinates: x, y are fractions of the back buffer's width and height; scale is the glyph
// width factor relative to the back-buffer height; lineHeight the glyph and line height as a
// fraction of it; spacing the extra advance after each character, in units of scale x width.
// Equal scale and lineHeight keep the font's proportions. Main thread only; drawText between
// beginTarget and endScene.
#pragma once

#include "d3d9/d3d9.h"

#include <cstdint>

class device;

struct glyphCell {
    float u0, v0, u1, v1; // the character's cell in atlas texture coordinates
};

class textAtlas {
  public:
    static constexpr int atlasSize = 512;      // texels, both ways
    static constexpr int firstCharacter = 32;  // glyph g is character 32 + g
    static constexpr int glyphCount = 95;      // up to 126
    static constexpr int vertexCapacity = 300; // quadVertex entries of glyphVertices

    explicit textAtlas(::device* owner); // empty until build
    textAtlas(const textAtlas&) = delete;
    textAtlas& operator=(const textAtlas&) = delete;

    // 0, the failing Direct3D result, or E_FAIL when the font (or the bitmap it is drawn into)
    // cannot be made. Never throws.
    HRESULT build();
    // The random pass over an a x b bitmap (pixel (r, k) is word r x a + k): neighbours are added
    // on whole words, with carries, in the order of the shared generator's draws.
    static void roughen(std::uint32_t* pixels, int a, int b);
    // Returns 0. Without a built atlas (build failed) it draws nothing and sets no state. Leaves alpha
    // blending (SRCALPHA, INVSRCALPHA), no culling, no depth test, no fog, stage 0 modulating texture by
    // diffuse (colour and alpha) and the atlas on stage 0 set.
    int drawText(float x, float y, float z, float scale, float lineHeight, float spacing, D3DCOLOR colour,
                 const char* text, bool centred);

    // Fields in the framework's order.
    IDirect3DTexture9* atlasTexture;       // 512 x 512, one level, A4R4G4B4, managed
    IDirect3DVertexBuffer9* glyphVertices; // dynamic, write-only, 300 x 28 bytes
    float fontScale;                       // multiplies the screen's vertical resolution for the font height
    glyphCell glyphs[glyphCount];
    ::device* device;
};
