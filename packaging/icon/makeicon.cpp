// zanthopia-icon SIZE OUT.png: the show's window icon (win/showicon.h) drawn at SIZE x SIZE and
// written as an RGBA PNG, for the desktop entry's icon theme. Run by the build; not installed.
#include "win/showicon.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool writePng(const char* path, int size, const std::vector<std::uint32_t>& pixels) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::fprintf(stderr, "zanthopia-icon: cannot create %s: %s\n", path, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<unsigned char> row(static_cast<std::size_t>(size) * 4);
    bool written = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * size + x];
                row[4 * x + 0] = static_cast<unsigned char>(p >> 16);
                row[4 * x + 1] = static_cast<unsigned char>(p >> 8);
                row[4 * x + 2] = static_cast<unsigned char>(p);
                row[4 * x + 3] = static_cast<unsigned char>(p >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "zanthopia-icon: cannot write %s\n", path);
        std::remove(path);
    }
    return written;
}

} // namespace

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
    return writePng(argv[2], static_cast<int>(size), win::showIconPixels(static_cast<int>(size))) ? 0 : 1;
}
