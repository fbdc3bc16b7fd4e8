// Mip-mapped textures from generated images. Failures here are reported with this file's name.
#include "display/texture.h"

#include "display/device.h"
#include "shell/debuglog.h"
#include "shell/exception.h"

#include <cstring>

namespace {
// Halves each of the four 8-bit channels of a word, dropping its lowest bit: no carry between channels.
constexpr std::uint32_t halve(std::uint32_t v) {
    return (v >> 1) & 0x7F7F7F7Fu;
}
} // namespace

texture::texture(::device* owner, const std::uint32_t* source, int w, int h, int levels, DWORD)
    : device(owner), d3dTexture(nullptr), image(source, source + std::size_t(w) * std::size_t(h)), width(w),
      height(h) {
    if (levels == -1) levels = 8;
    // The back buffer's format: X8R8G8B8 in the show, so the fourth byte is kept but not sampled.
    vok_d3d::checkD3d(device->d3dDevice->CreateTexture(width, height, levels, 0,
                                                       device->presentParameters.BackBufferFormat,
                                                       D3DPOOL_MANAGED, &d3dTexture, nullptr));
    try {
        uploadLevels();
    } catch (...) {
        d3dTexture->Release(); // no destructor runs for a texture that failed in construction
        throw;
    }
}

texture::~texture() {
    debugLog("entering ~texture..");
    if (d3dTexture) d3dTexture->Release();
    debugLog("leaving ~texture..");
}

void texture::uploadLevels() {
    std::vector<std::uint32_t> working = image;
    for (UINT i = 0; i < d3dTexture->GetLevelCount(); ++i) {
        D3DLOCKED_RECT locked;
        vok_d3d::checkD3d(d3dTexture->LockRect(i, &locked, nullptr, 0));
        if (i > 0) working = halveImage(working, static_cast<int>(i));
        const int levelWidth = width >> i, levelHeight = height >> i;
        auto* destination = static_cast<std::uint8_t*>(locked.pBits);
        for (int y = 0; y < levelHeight; ++y)
            std::memcpy(destination + std::size_t(y) * locked.Pitch,
                        working.data() + std::size_t(y) * levelWidth, std::size_t(levelWidth) * 4);
        d3dTexture->UnlockRect(i);
    }
}

std::vector<std::uint32_t> texture::halveImage(const std::vector<std::uint32_t>& source, int level) const {
    const int sourceWidth = width >> (level - 1), sourceHeight = height >> (level - 1);
    const int w = sourceWidth / 2, h = sourceHeight / 2;
    std::vector<std::uint32_t> result(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* upper = source.data() + std::size_t(2 * y) * sourceWidth;
        const std::uint32_t* lower = upper + sourceWidth;
        std::uint32_t* out = result.data() + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t top = halve(upper[2 * x]) + halve(upper[2 * x + 1]);
            const std::uint32_t bottom = halve(lower[2 * x]) + halve(lower[2 * x + 1]);
            out[x] = halve(bottom) + halve(top);
        }
    }
    return result;
}
