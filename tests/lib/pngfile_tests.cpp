// Each memory layout goes into the PNG file as the right pixels, and failures are reported.
#include "png/pngfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each test encodes small pictures held in memory with pngfile and compares what comes back with
// the bytes it began with. Files go into the system's temporary folder under names built by
// tempPath, and readBack decodes them as RGBA, so pictures of different layouts can share one
// table of expected values. A failed read is only recorded by readBack, which still returns its
// result, so callers check the size before they index pixels. Failure cases look at the returned
// error text as well as at the result.
pngfile::decoded readBack(const std::string& path) {
    pngfile::decoded d;
    std::string error;
    EXPECT_TRUE(pngfile::readFile(path, d, error, pngfile::readAs::rgba)) << error;
    return d;
}

std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("pngfile-") + name + ".png")).string();
}

TEST(PngFile, EveryLayoutKeepsItsPixels) {
    // Two pixels by two rows, the second row starting after a gap (rowBytes larger than the row).
    struct layoutCase {
        const char* name;
        pngfile::layout layout;
        int bytes;
        bool alpha, colour;
    } cases[] = {
        {"grey", pngfile::layout::grey, 1, false, false}, {"rgb", pngfile::layout::rgb, 3, false, true},
        {"rgba", pngfile::layout::rgba, 4, true, true},   {"bgra", pngfile::layout::bgra, 4, true, true},
        {"bgrx", pngfile::layout::bgrx, 4, false, true},
    };
    // The RGBA each of the four pixels should read back as; stored per layout below.
    const std::uint8_t want[4][4] = {
        {10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
    for (const layoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Three spare bytes per row make the stride differ from the row's width: 5 bytes for grey,
        // 9 for rgb, 11 for the four-byte layouts.
        const std::size_t rowBytes = 2 * c.bytes + 3;
        // The 0xEE filler stays in the gaps, so a writer that ignored rowBytes would put 238 into
        // the second row. For grey it would take that row from offset 2 instead of 5.
        std::vector<std::uint8_t> memory(2 * rowBytes, 0xEE);
        for (int i = 0; i < 4; ++i) {
            // Pixel i is in row i / 2 and column i % 2; for rgb, pixel 3 starts at 1 * 9 + 1 * 3 =
            // 12.
            std::uint8_t* p = &memory[(i / 2) * rowBytes + (i % 2) * c.bytes];
            const std::uint8_t* w = want[i];
            switch (c.layout) {
            case pngfile::layout::grey:
                p[0] = w[0];
                break;
            case pngfile::layout::rgb:
                p[0] = w[0], p[1] = w[1], p[2] = w[2];
                break;
            case pngfile::layout::rgba:
                p[0] = w[0], p[1] = w[1], p[2] = w[2], p[3] = w[3];
                break;
            case pngfile::layout::bgra:
                p[0] = w[2], p[1] = w[1], p[2] = w[0], p[3] = w[3];
                break;
            case pngfile::layout::bgrx:
                // The fourth byte gets a value that is neither 0 nor 255, so it shows up if it is
                // mistaken for alpha; this layout has to read back as opaque.
                p[0] = w[2], p[1] = w[1], p[2] = w[0], p[3] = 0x55;
                break;
            }
        }
        const std::string path = tempPath(c.name);
        std::string error;
        ASSERT_TRUE(pngfile::writeFile(path, {2, 2, c.layout, memory.data(), rowBytes}, error)) << error;
        const pngfile::decoded d = readBack(path);
        std::remove(path.c_str());
        ASSERT_EQ(d.width, 2);
        ASSERT_EQ(d.height, 2);
        // The file keeps no more channels than the layout needs: 1 for grey, 3 for rgb and bgrx, 4
        // for rgba and bgra.
        EXPECT_EQ(d.storedChannels, (c.colour ? 3 : 1) + (c.alpha ? 1 : 0));
        // Reading as RGBA gives 2 * 2 * 4 bytes whatever was stored. The loop below indexes up to
        // 15, so a wrong size must stop the test here.
        ASSERT_EQ(d.pixels.size(), 16u);
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* got = &d.pixels[4 * i];
            if (c.colour) {
                EXPECT_EQ(got[0], want[i][0]) << "pixel " << i;
                EXPECT_EQ(got[1], want[i][1]) << "pixel " << i;
                EXPECT_EQ(got[2], want[i][2]) << "pixel " << i;
            } else {
                EXPECT_EQ(got[0], want[i][0]) << "pixel " << i;
            }
            EXPECT_EQ(got[3], c.alpha ? want[i][3] : 255) << "pixel " << i;
        }
    }
}

TEST(PngFile, FastSpeedWritesTheSamePixels) {
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    // One row is 256 bytes, and 256 * 7 is 0 modulo 256, so i * 7 alone would make all rows equal.
    // Adding i / 256 shifts each row by one, which exposes swapped or repeated rows.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const std::string normal = tempPath("normal"), fast = tempPath("fast");
    std::string error;
    // A rowBytes of 0 means rows without gaps, here 64 * 4 = 256 bytes.
    ASSERT_TRUE(pngfile::writeFile(normal, {64, 64, pngfile::layout::rgba, pixels.data(), 0}, error));
    ASSERT_TRUE(pngfile::writeFile(fast, {64, 64, pngfile::layout::rgba, pixels.data(), 0}, error,
                                   pngfile::speed::fast));
    const pngfile::decoded a = readBack(normal), b = readBack(fast);
    std::remove(normal.c_str());
    std::remove(fast.c_str());
    // Both files are compared with the source, not with each other, so an error common to the two
    // speeds is still caught.
    EXPECT_EQ(a.pixels, pixels);
    EXPECT_EQ(b.pixels, pixels);
}

TEST(PngFile, FailuresNameTheReason) {
    const std::uint8_t pixel[4] = {};
    std::string error;
    EXPECT_FALSE(
        pngfile::writeFile("/nonexistent-folder/x.png", {1, 1, pngfile::layout::rgba, pixel, 0}, error));
    EXPECT_EQ(error, "cannot write /nonexistent-folder/x.png: No such file or directory");
    // On Linux this device accepts the open and fails writes for lack of space. Where it does not
    // exist, this part is passed over.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        // The message from the failed open above would otherwise satisfy the check that error is
        // not empty.
        error.clear();
        // Without buffering the failure happens inside write(); with it, a small picture could sit
        // in the buffer until fclose. The call has to come before any other use of the stream.
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_FALSE(pngfile::write(full, {1, 1, pngfile::layout::rgba, pixel, 0}, error));
        EXPECT_FALSE(error.empty());
        std::fclose(full);
    }
    EXPECT_FALSE(pngfile::writeFile(tempPath("empty"), {0, 0, pngfile::layout::rgba, pixel, 0}, error));
    pngfile::decoded nothing;
    EXPECT_FALSE(pngfile::readFile("/nonexistent-folder/x.png", nothing, error));
    // rfind with position 0 tests for a prefix only, leaving the reason after the colon open.
    EXPECT_EQ(error.rfind("cannot read /nonexistent-folder/x.png: ", 0), 0u) << error;
}

// A file written atomically is whole or as it was, and no temporary file stays behind.
TEST(PngFile, AtomicWriteReplacesOnlyWhenComplete) {
    // The process number keeps test runs going on at the same time from replacing each other's
    // file.
    const std::string path = tempPath(("atomic-" + std::to_string(getpid())).c_str());
    // This must match the name writeFileAtomically gives its temporary file, or the checks for its
    // absence prove nothing.
    const std::string temporary = path + ".partial";
    const std::uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    std::string error;
    ASSERT_TRUE(pngfile::writeFileAtomically(path, {1, 1, pngfile::layout::rgba, red, 0}, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(readBack(path).pixels, std::vector<std::uint8_t>(red, red + 4));

    // An empty picture cannot be encoded: the earlier file stays, the error names the file.
    EXPECT_FALSE(pngfile::writeFileAtomically(path, {0, 0, pngfile::layout::rgba, blue, 0}, error));
    EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(readBack(path).pixels, std::vector<std::uint8_t>(red, red + 4));

    // This time the target already exists, so success means the red pixel is replaced by the blue
    // one.
    ASSERT_TRUE(pngfile::writeFileAtomically(path, {1, 1, pngfile::layout::rgba, blue, 0}, error)) << error;
    EXPECT_EQ(readBack(path).pixels, std::vector<std::uint8_t>(blue, blue + 4));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    std::filesystem::remove(path);

    EXPECT_FALSE(pngfile::writeFileAtomically("/nonexistent-folder/x.png",
                                              {1, 1, pngfile::layout::rgba, red, 0}, error));
    // The message names the requested path, without the .partial ending.
    EXPECT_EQ(error, "cannot write /nonexistent-folder/x.png: No such file or directory");
}

} // namespace
