// The interpreter: stream format, cache and references, channel layout, pitch, the checking pass,
// and the show's four programs pinned by checksum.
#include <gtest/gtest.h>

#include <vector>

#include "texgen/showprograms.h"
#include "texgen/texops.h"
#include "texplanes.h"

namespace {

using bytes = std::vector<std::uint8_t>;

std::vector<std::uint8_t> run(const bytes& program, int pitch = 1024, std::uint8_t fill = 0xCD) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(pitch) * 256, fill);
    EXPECT_FALSE(checkTexProgram(program)) << checkTexProgram(program)->reason;
    EXPECT_EQ(runTexProgram(program.data(), image.data(), pitch), 1);
    return image;
}

// One channel of an image (byte offset 2 red, 1 green, 0 blue, 3 alpha) as a plane.
std::unique_ptr<channelPlane> channel(const std::vector<std::uint8_t>& image, int offset, int pitch = 1024) {
    auto p = newPlane();
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            p->at(x, y) = image[static_cast<std::size_t>(y) * pitch + 4 * x + offset];
    return p;
}

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

TEST(TexOpTable, ShapeOfTheTable) {
    EXPECT_EQ(texOpTable[19].routine, nullptr);
    const int parameters[34] = {0, 1, 2, 4, 1, 2, 3, 4, 2, 5, 4, 3, 3, 3, 4, 1, 2,
                                3, 1, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1, 1, 2, 0, 0, 1};
    const int inputs[34] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                            1, 1, 0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 0};
    for (int op = 0; op < texOpCount; ++op) {
        EXPECT_EQ(texOpTable[op].parameters, parameters[op]) << op;
        EXPECT_EQ(texOpTable[op].inputs, inputs[op]) << op;
        if (op != 19) {
            EXPECT_NE(texOpTable[op].routine, nullptr) << op;
        }
    }
}

TEST(TexProgram, ChannelOffsetsAndPitch) {
    // red 10, green 20, blue 30, alpha 40
    const bytes program = {0x01, 10, 0x01, 20, 0x01, 30, 0x01, 40};
    const int pitch = 1024 + 12;
    const auto image = run(program, pitch);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t* p = &image[static_cast<std::size_t>(y) * pitch + 4 * x];
            ASSERT_EQ(p[0], 30); // blue
            ASSERT_EQ(p[1], 20); // green
            ASSERT_EQ(p[2], 10); // red
            ASSERT_EQ(p[3], 40); // alpha
        }
        for (int i = 1024; i < pitch; ++i)
            ASSERT_EQ(image[static_cast<std::size_t>(y) * pitch + i], 0xCD) << "padding";
    }
    // With a pitch of 1024 the four planes fill the buffer completely.
    const auto tight = run(bytes{0x00, 0x00, 0x00, 0x00}, 1024, 0xCD);
    EXPECT_TRUE(std::all_of(tight.begin(), tight.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(TexProgram, ReferencesCopyStoredSlots) {
    // red: texXorPattern stored in slot 0; green: slot 0; blue: texInvert of slot 0; alpha: 0
    const auto image = run(bytes{0x48, 0x00, 0x00, 0x80, 0x15, 0x80, 0x00});
    auto xorPlane = planeOf([](int x, int y) { return x ^ y; });
    EXPECT_TRUE(samePlane(*channel(image, 2), *xorPlane));
    EXPECT_TRUE(samePlane(*channel(image, 1), *xorPlane));
    EXPECT_TRUE(allSamples(*channel(image, 0), [](int x, int y, int s) { return s == 255 - (x ^ y); }));
    EXPECT_TRUE(allSamples(*channel(image, 3), [](int, int, int s) { return s == 0; }));
}

TEST(TexProgram, NestedStoresAndTheShowsDisplacementProgram) {
    // Program 4: the outer blur is slot 0, the inner blur slot 1, and slot 1 is referenced by the
    // later siblings of its parent (the two maps of the displacement).
    const bytes program(displacementTexProgram, displacementTexProgram + sizeof displacementTexProgram);
    const auto image = run(program);
    auto plasma = newPlane(), inner = newPlane(), displaced = newPlane(), outer = newPlane();
    texPlasma(*plasma, 166, 1);
    texBlur(*inner, 4, *plasma, nullptr);
    texDisplace(*displaced, 0x99, 158, 107, *inner, inner.get(), inner.get());
    texBlur(*outer, 6, *displaced, nullptr);
    EXPECT_TRUE(samePlane(*channel(image, 2), *outer));
    EXPECT_TRUE(samePlane(*channel(image, 1), *outer));
    EXPECT_TRUE(samePlane(*channel(image, 0), *outer));
    EXPECT_TRUE(allSamples(*channel(image, 3), [](int, int, int s) { return s == 0; }));
}

TEST(TexProgram, OptionalInputsAndExtraBytes) {
    auto xorPlane = planeOf([](int x, int y) { return x ^ y; });
    // Opcode 20 mode 4 reads an extra byte (the factor) before its inputs; mode 8 does not.
    {
        const auto image = run(
            bytes{0x14, 0x04, 0x40, 0x01, 200, 0x01, 100, 0x14, 0x08, 0x01, 7, 0x08, 0x00, 0x00, 0x00, 0x00});
        EXPECT_TRUE(allSamples(*channel(image, 2),
                               [](int, int, int s) { return s == ((200 * 64) >> 8) + ((100 * 191) >> 8); }));
        EXPECT_TRUE(
            allSamples(*channel(image, 1), [](int x, int y, int s) { return s == std::max(7, x ^ y); }));
    }
    // Opcode 24 with parameter 0 reads a second (amount) node; with any other parameter it does not.
    {
        auto blurred3 = newPlane();
        texBlur(*blurred3, 3, *xorPlane, nullptr);
        const auto image =
            run(bytes{0x18, 0x00, 0x08, 0x00, 0x00, 0x01, 96, 0x18, 0x03, 0x08, 0x00, 0x00, 0x00, 0x00});
        EXPECT_TRUE(samePlane(*channel(image, 2), *blurred3));
        EXPECT_TRUE(samePlane(*channel(image, 1), *blurred3));
        EXPECT_TRUE(allSamples(*channel(image, 0), [](int, int, int s) { return s == 0; }));
    }
    // Opcode 13 reads an x map only with bit 7, a y map only with bit 3; opcode 20 mode 6 a mask;
    // opcode 27 an angle map when its angle is 0.
    for (const bytes& p : {bytes{0x0D, 0x80, 1, 1, 0x00, 0x00, 0x00, 0x00, 0x00},
                           bytes{0x0D, 0x08, 1, 1, 0x00, 0x00, 0x00, 0x00, 0x00},
                           bytes{0x0D, 0x88, 1, 1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                           bytes{0x14, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                           bytes{0x1B, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                           bytes{0x1B, 0x03, 0x05, 0x00, 0x00, 0x00, 0x00}})
        run(p); // the check passes, and the run reads exactly what the check accepted
}

TEST(TexProgram, EachTreeStartsFromAClearedPlane) {
    // A green tree that writes nothing (texPattern kind 3) gives 0, not the red tree's plane.
    const auto image = run(bytes{0x01, 99, 0x09, 3, 1, 2, 0x11, 0, 0x00, 0x00});
    EXPECT_TRUE(allSamples(*channel(image, 1), [](int, int, int s) { return s == 0; }));
}

struct badCase {
    bytes program;
    std::size_t position;
    const char* reason;
};

TEST(TexProgramCheck, RejectsMalformedStreams) {
    // Four trees of n nested store-flagged inverts over a texClear each.
    auto storedChains = [](int n) {
        bytes b;
        for (int tree = 0; tree < 4; ++tree) {
            b.insert(b.end(), static_cast<std::size_t>(n), 0x55);
            b.push_back(0x00);
        }
        return b;
    };
    const bytes tooManyStores = storedChains(33); // slot 128 is the 30th node of the alpha tree
    bytes tooDeep(64, 0x15);                      // 64 nested inverts: the texClear is level 65
    tooDeep.insert(tooDeep.end(), {0x00, 0x00, 0x00, 0x00});
    const badCase cases[] = {
        {{0x13, 0x00, 0x00, 0x00}, 0, "opcode 19 is not an operator"},
        {{0x00, 0x22, 0x00, 0x00}, 1, "opcode 34 is not an operator"},
        {{0x00, 0x00, 0x00, 0x7F}, 3, "opcode 63 is not an operator"},
        {{0x80, 0x00, 0x00, 0x00}, 0, "reference to cache slot 0, not stored yet"},
        {{0x55, 0x81, 0x00, 0x00, 0x00}, 1, "reference to cache slot 1, not stored yet"},
        {{0x55, 0x80, 0x00, 0x00, 0x00}, 1, "reference to cache slot 0, not stored yet"}, // its own slot
        {{0x42, 0x01, 0x80, 0x81, 0x00}, 3, "reference to cache slot 1, not stored yet"},
        {tooManyStores, 3 * 34 + 29, "more than 128 stored results"},
        {tooDeep, 64, "nodes nested deeper than 64 levels"},
        {{}, 0, "the program ends before the red tree"},
        {{0x00, 0x00, 0x00}, 3, "the program ends before the alpha tree"},
        {{0x0C, 0x18}, 2, "the program ends inside the red tree (node at byte 0)"},
        {{0x00, 0x14, 0x04}, 3, "the program ends inside the green tree (node at byte 1)"}, // no extra byte
        {{0x00, 0x00, 0x00, 0x15}, 4, "the program ends inside the alpha tree"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 4, "2 byte(s) after the alpha tree"},
    };
    for (const auto& c : cases) {
        const auto error = checkTexProgram(c.program);
        ASSERT_TRUE(error) << c.reason;
        EXPECT_EQ(error->position, c.position) << c.reason;
        EXPECT_EQ(error->reason, c.reason);
        std::vector<std::uint8_t> image(1024 * 256, 0xAB);
        texProgramError reported;
        EXPECT_FALSE(runCheckedTexProgram(c.program, image.data(), 1024, &reported));
        EXPECT_EQ(reported.reason, c.reason);
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0xAB; }))
            << "written";
    }
    // Just within the limits: 128 stores, 64 levels.
    EXPECT_FALSE(checkTexProgram(storedChains(32)));
    bytes deep64(63, 0x15);
    deep64.insert(deep64.end(), {0x00, 0x00, 0x00, 0x00});
    EXPECT_FALSE(checkTexProgram(deep64));
}

struct showProgram {
    const char* name;
    const std::uint8_t* bytes;
    std::size_t size;
    std::uint64_t checksum; // FNV-1a of the 262144-byte image at pitch 1024
};

const showProgram showPrograms[] = {
    {"surface", surfaceTexProgram, sizeof surfaceTexProgram, 0x364b4e9e90afed30ull},
    {"blob detail", blobDetailTexProgram, sizeof blobDetailTexProgram, 0x01af930f8ad4183eull},
    {"sprite", spriteTexProgram, sizeof spriteTexProgram, 0x7bdbf04a2a530cfcull},
    {"displacement", displacementTexProgram, sizeof displacementTexProgram, 0x006b2050b96ca94aull},
};

TEST(ShowPrograms, PassTheCheckAndKeepTheirPixels) {
    for (const auto& p : showPrograms) {
        const bytes program(p.bytes, p.bytes + p.size);
        const auto image = run(program);
        EXPECT_EQ(fnv1a(image.data(), image.size()), p.checksum)
            << p.name << std::hex << " 0x" << fnv1a(image.data(), image.size());
        EXPECT_TRUE(allSamples(*channel(image, 3), [](int, int, int s) { return s == 0; })) << p.name;
    }
}

TEST(ShowPrograms, LevelledPlanesShareOneSource) {
    // Programs 2 and 3 colour one stored grey plane three times: green and blue are levels of it.
    const bytes program(blobDetailTexProgram, blobDetailTexProgram + sizeof blobDetailTexProgram);
    const auto image = run(program);
    auto cells = newPlane(), level = newPlane();
    texCells(*cells, 219, 3, 23);
    for (auto [offset, high] : {std::pair{2, 69u}, std::pair{1, 153u}, std::pair{0, 163u}}) {
        texLevel(*level, 0, high, *cells);
        EXPECT_TRUE(samePlane(*channel(image, offset), *level)) << high;
    }
}

} // namespace
