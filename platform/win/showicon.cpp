/*
 * Computes the icon from each pixel's distance to the centre, so one formula serves every size.
 */
#include "win/showicon.h"

#include <cmath>

std::vector<std::uint32_t> win::showIconPixels(int size) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);
    // The radii below are for 32 pixels; at 64 the scale is 2 and the ring spans 12 to 30.
    const float scale = static_cast<float>(size) / showIconSize;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = x + 0.5f - size / 2.0f, dy = y + 0.5f - size / 2.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            std::uint32_t pixel = 0;
            if (r < 15.0f * scale && r > 6.0f * scale) {
                // Stays within 0 to 254: at size 32 the top row gives 3, the bottom row 251.
                const int t = static_cast<int>(255.0f * (y + 0.5f) / size);
                pixel = 0xFF000000u | (static_cast<std::uint32_t>(255 - t) << 16) |
                        (static_cast<std::uint32_t>(t) << 8) | 0xFFu;
            } else if (r <= 3.0f * scale) {
                pixel = 0xFFFFFFFFu;
            }
            pixels[static_cast<std::size_t>(y) * size + x] = pixel;
        }
    return pixels;
}
