// The show's icon: a ring shading from magenta at the top to cyan at the bottom, with a white dot
// in the middle, on transparent. The window gets it at 32 x 32; the desktop entry's PNGs are drawn
// from the same function at the sizes the icon theme asks for.
#pragma once

#include <cstdint>
#include <vector>

namespace win {

constexpr int showIconSize = 32; // the size the window gets

// size x size pixels, rows top to bottom, each 0xAARRGGBB.
std::vector<std::uint32_t> showIconPixels(int size);

} // namespace win
