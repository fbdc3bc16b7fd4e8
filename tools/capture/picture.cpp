#include "picture.h"

#include "geometry/parallel.h"

#include <algorithm>

namespace {
// Rows in bands on the show's own work-sharing threads (the caller is the main thread, between
// two show frames, so the pool is free); every row is computed alone, so the result does not
// depend on the number of bands.
template <typename F> void forRowBands(int rows, F fn) {
    parallelWork::forRange(rows, 16, [&](int first, int last, int) { fn(first, last); });
}
} // namespace

frameFilter::frameFilter(int outputWidth, int outputHeight, int supersample, int subframes)
    : width(outputWidth), height(outputHeight), k(supersample), subframes(subframes) {
    // Render pixel s = K*o + t has its centre (t + 0.5 - K/2) / K output pixels from the centre of
    // output pixel o; the tent weighs it 1 - |distance|, here in units of 1 / 2K.
    for (int t = -k; t < 2 * k; ++t) {
        const int weight = 2 * k - std::abs(2 * t + 1 - k);
        if (weight <= 0) continue;
        if (taps.empty()) firstTap = t;
        taps.push_back(weight);
    }
}

void frameFilter::add(const std::vector<std::uint32_t>& render) {
    const std::size_t pixels = static_cast<std::size_t>(width) * k * height * k;
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(render.data());
    const std::size_t n = std::min(pixels, render.size()) * 4;
    if (sum.empty()) sum.assign(pixels * 4, 0); // on first use: a capture without filtering needs none
    if (count == 0) {
        std::copy(bytes, bytes + n, sum.begin());
    } else {
        forRowBands(height * k, [&](int first, int last) {
            const std::size_t row = static_cast<std::size_t>(width) * k * 4;
            for (std::size_t i = first * row; i < std::min(n, last * row); ++i)
                sum[i] = static_cast<std::uint16_t>(sum[i] + bytes[i]);
        });
    }
    ++count;
}

void frameFilter::take(std::vector<std::uint32_t>& out) {
    out.assign(static_cast<std::size_t>(width) * height, 0);
    const int renderWidth = width * k, renderHeight = height * k;
    const int tapCount = static_cast<int>(taps.size());
    std::uint32_t tapSum = 0;
    for (int w : taps)
        tapSum += static_cast<std::uint32_t>(w);
    const std::uint32_t total = tapSum * tapSum * static_cast<std::uint32_t>(std::max(count, 1));
    forRowBands(height, [&](int first, int last) {
        std::vector<std::uint32_t> column(static_cast<std::size_t>(renderWidth) * 4);
        for (int y = first; y < last; ++y) {
            // The tent down the rows, edges repeated...
            std::fill(column.begin(), column.end(), 0u);
            for (int t = 0; t < tapCount; ++t) {
                const int sy = std::clamp(y * k + firstTap + t, 0, renderHeight - 1);
                const std::uint16_t* source = sum.data() + static_cast<std::size_t>(sy) * renderWidth * 4;
                const std::uint32_t w = static_cast<std::uint32_t>(taps[t]);
                for (int i = 0; i < renderWidth * 4; ++i)
                    column[i] += w * source[i];
            }
            // ...then across, and the mean rounded to the nearest byte.
            std::uint32_t* target = out.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                std::uint32_t channel[4] = {0, 0, 0, 0};
                for (int t = 0; t < tapCount; ++t) {
                    const int sx = std::clamp(x * k + firstTap + t, 0, renderWidth - 1);
                    const std::uint32_t w = static_cast<std::uint32_t>(taps[t]);
                    for (int c = 0; c < 4; ++c)
                        channel[c] += w * column[4 * sx + c];
                }
                std::uint32_t word = 0;
                for (int c = 0; c < 4; ++c)
                    word |= std::min<std::uint32_t>(255, (channel[c] + total / 2) / total) << (8 * c);
                target[x] = word;
            }
        }
    });
    count = 0;
}
