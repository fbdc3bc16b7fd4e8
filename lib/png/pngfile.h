// PNG files of 8-bit pictures, written through libpng's simplified API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pngfile {

// How the bytes of one pixel lie in memory, and what the file holds.
enum class layout {
    grey, // 1 byte; a grey picture
    rgb,  // R, G, B; an RGB picture
    rgba, // R, G, B, A; an RGBA picture
    bgra, // B, G, R, A (a 0xAARRGGBB word on a little-endian machine); an RGBA picture
    bgrx, // B, G, R and an unused byte; an RGB picture
};

struct picture {
    int width = 0;
    int height = 0;
    layout pixels = layout::rgba;
    const std::uint8_t* data = nullptr; // top row first
    std::size_t rowBytes = 0;           // distance between rows; 0: rows are packed
};

// Fast: less compression, for pictures written by the thousand.
enum class speed { normal, fast };

// Writes the picture to an open file (left open); false with libpng's reason.
bool write(std::FILE* file, const picture& image, std::string& error, speed how = speed::normal);
// Creates (or replaces) the file at path and writes the picture into it.
bool writeFile(const std::string& path, const picture& image, std::string& error, speed how = speed::normal);
// The same through the temporary file `path`.partial, renamed over path when complete: the file
// at path is whole or as it was. For a regular file in a folder the program may write in (not a
// device or pipe).
bool writeFileAtomically(const std::string& path, const picture& image, std::string& error,
                         speed how = speed::normal);

// A PNG file's pixels, read back (by tests, and tools that compare pictures): 8 bits a channel,
// top row first, in the file's own channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA) or, when
// asked for, as RGB or RGBA.
struct decoded {
    int width = 0;
    int height = 0;
    int storedChannels = 0; // what the file holds
    int channels = 0;       // what `pixels` holds
    std::vector<std::uint8_t> pixels;
};
enum class readAs { stored, rgb, rgba };
bool readFile(const std::string& path, decoded& image, std::string& error, readAs as = readAs::stored);

} // namespace pngfile
