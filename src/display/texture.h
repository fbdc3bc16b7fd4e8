// texture: a managed Direct3D texture with a full chain of mip levels, filled from the texture's
// own copy of a 32-bit image (A8R8G8B8 words: bytes B, G, R, A; rows top to bottom). Each level
// is the level above halved by a 2 x 2 average on whole words (four channels at once).
// Failures throw "auto throw(d3d)" (CreateTexture, LockRect). Main thread only.
#pragma once

#include "d3d9/d3d9.h"

#include <cstdint>
#include <vector>

class device;

class texture {
  public:
    // image: width x height pixels, copied at once. levels: the number of mip levels, -1 for 8.
    // flag: accepted and not used. The texture's format is the back buffer's.
    texture(::device* owner, const std::uint32_t* image, int width, int height, int levels, DWORD flag);
    ~texture(); // releases the Direct3D texture
    texture(const texture&) = delete;
    texture& operator=(const texture&) = delete;

    void uploadLevels(); // every level of d3dTexture from the kept image
    // The image of `level` from `source`, the image of level - 1 (width >> (level - 1) by
    // height >> (level - 1) pixels): per channel (((a >> 1) + (b >> 1)) >> 1) + (((c >> 1) + (d >> 1)) >> 1).
    std::vector<std::uint32_t> halveImage(const std::vector<std::uint32_t>& source, int level) const;

    // Fields in the framework's order.
    ::device* device;
    IDirect3DTexture9* d3dTexture;
    std::vector<std::uint32_t> image; // the texture's own copy, width x height
    int width;
    int height;
};
