/*
 * Turns pictures in memory into PNG files and back through libpng's simplified API. Both file
 * writers go through writeNamed, which opens, calls write, closes and removes what a failure left
 * behind; writeFileAtomically only points it at a temporary name and renames afterwards. Reasons
 * travel up as plain text, and the outer functions put the path in front.
 */
#include "png/pngfile.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pngfile {

namespace {
int bytesPerPixel(layout l) {
    switch (l) {
    case layout::grey:
        return 1;
    case layout::rgb:
        return 3;
    case layout::rgba:
    case layout::bgra:
    case layout::bgrx:
        return 4;
    }
    return 4;
}

// The format describes the bytes handed to libpng, not the caller's: bgrx maps to RGB because
// write repacks it first.
png_uint_32 formatOf(layout l) {
    switch (l) {
    case layout::grey:
        return PNG_FORMAT_GRAY;
    case layout::rgb:
    case layout::bgrx: // handed over as packed R, G, B
        return PNG_FORMAT_RGB;
    case layout::rgba:
        return PNG_FORMAT_RGBA;
    case layout::bgra:
        return PNG_FORMAT_BGRA;
    }
    return PNG_FORMAT_RGBA;
}
} // namespace

bool write(std::FILE* file, const picture& image, std::string& error, speed how) {
    if (image.width <= 0 || image.height <= 0 || !image.data) {
        error = "empty picture";
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::size_t height = static_cast<std::size_t>(image.height);
    // An explicit rowBytes allows padding after each row; 0 means packed, so a bgra picture 10
    // pixels wide gets 40.
    const std::size_t rowBytes = image.rowBytes ? image.rowBytes : width * bytesPerPixel(image.pixels);
    const std::uint8_t* rows = image.data;
    std::size_t stride = rowBytes;
    std::vector<std::uint8_t> packed;
    if (image.pixels == layout::bgrx) {
        // The simplified API has no padded layout: the colours are repacked as R, G, B.
        packed.resize(width * height * 3);
        for (std::size_t y = 0; y < height; ++y) {
            // Source rows advance by the caller's rowBytes, target rows by width * 3. Pixel x = 2
            // is read from bytes 8 to 10 and lands in bytes 6 to 8 with red and blue swapped.
            const std::uint8_t* source = image.data + y * rowBytes;
            std::uint8_t* target = &packed[y * width * 3];
            for (std::size_t x = 0; x < width; ++x) {
                target[3 * x + 0] = source[4 * x + 2];
                target[3 * x + 1] = source[4 * x + 1];
                target[3 * x + 2] = source[4 * x + 0];
            }
        }
        rows = packed.data();
        stride = width * 3;
    }
    // libpng needs the structure zeroed and its version set before the first call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = formatOf(image.pixels);
    if (how == speed::fast) png.flags |= PNG_IMAGE_FLAG_FAST;
    // The row stride is counted in components, which are bytes here.
    errno = 0;
    // errno was cleared just before, so a nonzero value afterwards comes from this call and not
    // from something earlier.
    const bool ok =
        png_image_write_to_stdio(&png, file, 0, rows, static_cast<png_int_32>(stride), nullptr) != 0;
    // Saved at once, since later library calls may change errno.
    const int writeErrno = errno;
    if (!ok && std::ferror(file))
        error = std::strerror(writeErrno ? writeErrno : EIO); // the file refused the bytes (a full disk)
    else if (!ok)
        error = png.message[0] ? png.message : "PNG encoding failed";
    png_image_free(&png);
    return ok;
}

namespace {
// Creates (or replaces) the file `name` and writes the picture into it; false with a reason, and
// the file removed.
bool writeNamed(const std::string& name, const picture& image, std::string& reason, speed how) {
    // Opening with "wb" empties an existing file straight away, so a later failure cannot bring
    // the old contents back. When the open itself fails, nothing is removed.
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) {
        reason = std::strerror(errno);
        return false;
    }
    bool ok = write(file, image, reason, how);
    errno = 0;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here. The close
    // comes first in the condition so that it happens even after a failed write, whose reason is
    // then kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        reason = std::strerror(errno ? errno : EIO);
    }
    if (!ok) std::remove(name.c_str());
    return ok;
}
} // namespace

bool writeFile(const std::string& path, const picture& image, std::string& error, speed how) {
    std::string reason;
    if (writeNamed(path, image, reason, how)) return true;
    error = "cannot write " + path + ": " + reason;
    return false;
}

bool writeFileAtomically(const std::string& path, const picture& image, std::string& error, speed how) {
    // The temporary lies beside the target, which keeps the rename within one folder.
    const std::string temporary = path + ".partial";
    std::string reason;
    bool ok = writeNamed(temporary, image, reason, how);
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        // The reason is taken before std::remove, which may overwrite errno.
        reason = std::strerror(errno);
        std::remove(temporary.c_str());
    }
    if (!ok) error = "cannot write " + path + ": " + reason;
    return ok;
}

// Reads in two steps: the begin call fills in size and format from the file's header, then the
// format is adjusted and the finish call decodes into a buffer sized for it. If the first step
// fails, image is left untouched.
bool readFile(const std::string& path, decoded& image, std::string& error, readAs as) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = "cannot read " + path + ": " + png.message;
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // Must come before the format is changed below, or it would report the requested channels
    // instead of the file's.
    image.storedChannels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(png.format));
    // Colour-mapped files are read as their colours.
    if (as == readAs::rgb) png.format = PNG_FORMAT_RGB;
    if (as == readAs::rgba) png.format = PNG_FORMAT_RGBA;
    // With this flag left set, libpng would deliver palette indices and demand a colour map
    // buffer, and none is passed below.
    png.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_COLORMAP);
    image.channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(png.format));
    // The size follows from the final format, so this stays after the adjustments: 10 x 4 pixels
    // as RGBA take 160 bytes.
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = "cannot read " + path + ": " + png.message;
        // No half-decoded pixels are handed out, though the size and channel fields keep their
        // values.
        image.pixels.clear();
        png_image_free(&png);
        return false;
    }
    return true;
}

} // namespace pngfile
