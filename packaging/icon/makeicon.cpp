// zanthopia-icon SIZE OUT.png: the show's window icon (win/showicon.h) drawn at SIZE x SIZE and
// written as an RGBA PNG, for the desktop entry's icon theme. Run by the build; not installed.
#include "png/pngfile.h"
#include "win/showicon.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zanthopia-icon SIZE OUT.png\n");
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || size < 16 || size > 1024) {
        std::fprintf(stderr, "zanthopia-icon: SIZE must be a number of pixels from 16 to 1024, not %s\n",
                     argv[1]);
        return 2;
    }
    const std::vector<std::uint32_t> pixels = win::showIconPixels(static_cast<int>(size));
    pngfile::picture image;
    image.width = image.height = static_cast<int>(size);
    image.pixels = pngfile::layout::bgra; // 0xAARRGGBB words
    image.data = reinterpret_cast<const std::uint8_t*>(pixels.data());
    std::string error;
    if (!pngfile::writeFile(argv[2], image, error)) {
        std::fprintf(stderr, "zanthopia-icon: cannot write %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
