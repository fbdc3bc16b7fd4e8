// The show's icon at the window's size and at the desktop entry's sizes: the same picture scaled.
#include "win/showicon.h"

#include <gtest/gtest.h>

namespace {

// Draws the icon at several sizes and probes the same relative points in each, so one set of
// expectations serves them all. A pixel is one 32-bit number with alpha in the top byte, then red,
// green and blue; at() picks it from the row-by-row array and splits it into this struct.
struct argb {
    unsigned a, r, g, b;
};

// The product is cut down to a whole pixel: at size 48, 0.99 gives 47, the last one. Fractions
// must stay below 1, or the index leaves the row.
argb at(const std::vector<std::uint32_t>& pixels, int size, float fx, float fy) {
    const int x = static_cast<int>(fx * size), y = static_cast<int>(fy * size);
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * size + x];
    return {p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
}

class ShowIcon : public testing::TestWithParam<int> {};

TEST_P(ShowIcon, RingFromMagentaToCyanAroundAWhiteDotOnTransparent) {
    const int size = GetParam();
    const std::vector<std::uint32_t> pixels = win::showIconPixels(size);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size) * size);

    for (auto [fx, fy] : {std::pair{0.0f, 0.0f}, {0.99f, 0.0f}, {0.0f, 0.99f}, {0.99f, 0.99f}, {0.5f, 0.65f}})
        EXPECT_EQ(at(pixels, size, fx, fy).a, 0u) << "transparent at " << fx << "," << fy;

    const argb centre = at(pixels, size, 0.5f, 0.5f);
    EXPECT_EQ(centre.a, 255u);
    // No channel exceeds 255, so this sum means all three are full.
    EXPECT_EQ(centre.r + centre.g + centre.b, 3 * 255u);

    const argb top = at(pixels, size, 0.5f, 0.1f), bottom = at(pixels, size, 0.5f, 0.9f);
    EXPECT_EQ(top.a, 255u);
    EXPECT_EQ(bottom.a, 255u);
    EXPECT_GT(top.r, 200u) << "magenta at the top";
    EXPECT_LT(top.g, 55u);
    EXPECT_LT(bottom.r, 55u) << "cyan at the bottom";
    EXPECT_GT(bottom.g, 200u);
    EXPECT_EQ(top.b, 255u);
    EXPECT_EQ(bottom.b, 255u);

    for (int y = 0; y < size; ++y) // left-right symmetric
        for (int x = 0; x < size; ++x)
            ASSERT_EQ(pixels[y * size + x], pixels[y * size + (size - 1 - x)]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(WindowAndThemeSizes, ShowIcon, testing::Values(win::showIconSize, 48, 256));

} // namespace
