/*
 * Adds drawing and read-back helpers to a glDevice. A test sets render states, draws quads with or
 * without a texture, then takes the back buffer or a surface as an image that it can query,
 * compare through colourDistance or save. The drawing helpers all act on the one device, so states
 * and textures set before a call stay in force for it.
 */
#include "gl/glfixture.h"

#include "png/pngfile.h"

#include <cstdio>
#include <cstdlib>

namespace gltest {

bool image::savePng(const std::string& path) const {
    // The picture only points at pixels, without copying them. A 0xAARRGGBB word lies in
    // little-endian memory as B, G, R, A, hence the bgra layout.
    const pngfile::picture picture{static_cast<int>(width), static_cast<int>(height), pngfile::layout::bgra,
                                   reinterpret_cast<const std::uint8_t*>(pixels.data()), 0};
    std::string error;
    return pngfile::writeFile(path, picture, error);
}

// The options are filled by position, so these four must stay the first members of deviceOptions;
// the rest keep their defaults.
deviceFixture::deviceFixture(UINT width, UINT height, int clientWidth, int clientHeight)
    : glDevice(deviceOptions{width, height, clientWidth, clientHeight}) {}

image deviceFixture::backBuffer() const {
    image result;
    d3d9::readBackBuffer(device, result.pixels, result.width, result.height);
    return result;
}

image deviceFixture::surfacePixels(IDirect3DSurface9* surface) const {
    image result;
    d3d9::readSurface(surface, result.pixels, result.width, result.height);
    return result;
}

void deviceFixture::drawQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float u0, float v0,
                             float u1, float v1, float z) {
    // The corners run round the quad, so the fan's two triangles are 0-1-2 and 0-2-3.
    const tlVertex quad[4] = {
        {x0, y0, z, 1, colour, u0, v0},
        {x1, y0, z, 1, colour, u1, v0},
        {x1, y1, z, 1, colour, u1, v1},
        {x0, y1, z, 1, colour, u0, v1},
    };
    device->BeginScene();
    device->SetFVF(tlFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(tlVertex));
    device->EndScene();
}

IDirect3DTexture9* deviceFixture::makeTexture(UINT width, UINT height,
                                              const std::vector<std::uint32_t>& texels, D3DFORMAT format,
                                              UINT levels, const std::vector<std::uint32_t>& levelColour) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr)))
        return nullptr;
    for (UINT level = 0; level < levels; ++level) {
        D3DLOCKED_RECT locked;
        if (FAILED(t->LockRect(level, &locked, nullptr, 0))) continue;
        // Each level halves the size but never drops below 1: 8 x 2 at level 2 is 2 x 1.
        const UINT w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // With several levels, levelColour needs an entry for each index up to levels - 1;
                // entry 0 is not read.
                const std::uint32_t value = level == 0 ? texels[y * width + x] : levelColour[level];
                // Pitch counts bytes, so the row is found on a byte pointer before it is indexed
                // as 32-bit texels.
                auto* row = static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch;
                reinterpret_cast<std::uint32_t*>(row)[x] = value;
            }
        t->UnlockRect(level);
    }
    return t;
}

void deviceFixture::plainState() {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

int colourDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

} // namespace gltest
