// A hidden window with a windowed device of our Direct3D 9 stand-in, for tests that render small
// scenes and read the pixels back.
#pragma once

#include "d3d9/d3d9.h"
#include "d3d9/implementation.h"
#include "gl/glcontext.h"
#include "win/window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gltest {

// Pre-transformed vertex with diffuse colour and one or two texture sets (FVF 0x144 / 0x244).
struct tlVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD tlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
struct tl2Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
};
constexpr DWORD tl2Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

struct image {
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, top row first
    std::uint32_t at(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool savePng(const std::string& path) const;
};

// The device's window, d3d, device, error and ok() are the glDevice's own.
class deviceFixture : public glDevice {
  public:
    // A window whose client area is clientWidth x clientHeight (0: the back buffer's size) and a
    // windowed device with a width x height back buffer and a D24S8 depth surface.
    deviceFixture(UINT width, UINT height, int clientWidth = 0, int clientHeight = 0);

    image backBuffer() const;
    image surfacePixels(IDirect3DSurface9* surface) const;

    // A quad from (x0, y0) to (x1, y1) in pixels with texture coordinates (u0, v0)-(u1, v1), as
    // a triangle fan with FVF 0x144, inside BeginScene / EndScene.
    void drawQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float u0 = 0, float v0 = 0,
                  float u1 = 1, float v1 = 1, float z = 0.5f);
    // A texture of the given texels (0xAARRGGBB, top row first); one level unless levels > 1
    // (each further level then filled with levelColour[level]).
    IDirect3DTexture9* makeTexture(UINT width, UINT height, const std::vector<std::uint32_t>& texels,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8, UINT levels = 1,
                                   const std::vector<std::uint32_t>& levelColour = {});
    // Lighting off, no culling, no depth, one stage passing the diffuse colour.
    void plainState();
};

// Channel difference of two colours, the largest over A, R, G, B.
int colourDistance(std::uint32_t a, std::uint32_t b);

} // namespace gltest
