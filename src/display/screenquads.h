// screenQuads: rectangles in screen pixels, drawn from memory as two-triangle fans of
// pre-transformed vertices. drawQuad: coloured, textured, depth and lighting off. drawWarpedQuad:
// the whole target with a second texture set that is a non-linearly inset, rotated window of the
// texture (feedback zooms and blurs). Both between beginTarget and endScene. Main thread only.
#pragma once

#include "d3d9/d3d9.h"
#include "geometry/vecmath.h"

class device;

// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28 bytes.
struct quadVertex {
    float x, y, z; // screen pixels, depth
    float rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(quadVertex) == 28);
constexpr DWORD quadVertexFvf = 0x144;

// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2, 36 bytes.
struct warpVertex {
    float x, y, z;
    float rhw;
    D3DCOLOR diffuse;
    float u0, v0; // first set: the whole texture
    float u1, v1; // second set: the warped window
};
static_assert(sizeof(warpVertex) == 36);
constexpr DWORD warpVertexFvf = 0x244;

class screenQuads {
  public:
    explicit screenQuads(::device* owner) : device(owner) {}

    // Corners (x0, y0)-(x1, y1) with texture coordinates (u0, v0)-(u1, v1), used unchanged (no
    // half-pixel shift). Leaves depth test, LESS, depth writes and counter-clockwise culling on and
    // lighting off; blending and textures are the caller's.
    void drawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                  colour4 colour);
    // A width x height quad at the origin. Each window edge is inset by 1 - 1 / (e + 1) + 0.0035
    // from its own side (left, right, top, bottom), then the window is rotated by angle (radians)
    // about (centreX, centreY) in texture coordinates. Changes no render state.
    void drawWarpedQuad(D3DCOLOR colour, float left, float right, float top, float bottom, float angle,
                        float centreX, float centreY, float width, float height);

    ::device* device;
};
