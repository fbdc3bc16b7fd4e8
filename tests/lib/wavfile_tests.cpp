// The WAV header's fields, the sizes filled in at the end, the 4 GiB limit, and a round trip.
#include "wav/wavfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The tests check WAV output byte by byte, decoding its little-endian fields with u32 and u16
// independently of the library. Sizes reach the header in two ways: writer is opened, fed and
// finished, which fills them in afterwards, while wavfile::write knows the length beforehand and
// suits streams that cannot seek. Sound data starts after a 44-byte header. The last test closes
// the circle through readFile.
std::uint32_t u32(const std::uint8_t* p) {
    // The top byte is widened before the shift because a value of 128 or more moved up by 24 would
    // reach the sign bit of int.
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

TEST(WavFile, HeaderFieldsAndTheSizeLimit) {
    // data is the length passed in, with 64 bits so that it can exceed the format's limit;
    // dataField is what the header should then hold.
    struct headerCase {
        int channels, rate;
        std::uint64_t data;
        std::uint32_t dataField;
    } cases[] = {
        {2, 44100, 0, 0},
        {2, 44100, 176400, 176400},
        {1, 22050, 1000, 1000},
        {2, 48000, 0xFFFFFFFFu - 36, 0xFFFFFFFFu - 36},
        {2, 44100, 0xFFFFFFFFu, 0xFFFFFFFFu - 36}, // past the limit: held at the largest size
        {2, 44100, 1ull << 40, 0xFFFFFFFFu - 36},
    };
    for (const headerCase& c : cases) {
        SCOPED_TRACE(c.data);
        std::uint8_t h[wavfile::headerBytes];
        wavfile::header(h, {c.channels, c.rate}, c.data);
        EXPECT_EQ(std::string(h, h + 4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. With
        // the data held at 0xFFFFFFFF - 36 the sum is exactly 0xFFFFFFFF, so it does not wrap.
        EXPECT_EQ(u32(h + 4), 36 + c.dataField);
        EXPECT_EQ(std::string(h + 8, h + 16), "WAVEfmt ");
        EXPECT_EQ(u32(h + 16), 16u);
        EXPECT_EQ(u16(h + 20), 1);
        EXPECT_EQ(u16(h + 22), c.channels);
        EXPECT_EQ(u32(h + 24), static_cast<std::uint32_t>(c.rate));
        // Bytes per second: 44100 * 2 channels * 2 bytes gives 176400.
        EXPECT_EQ(u32(h + 28), static_cast<std::uint32_t>(c.rate * c.channels * 2));
        EXPECT_EQ(u16(h + 32), c.channels * 2);
        EXPECT_EQ(u16(h + 34), 16);
        EXPECT_EQ(std::string(h + 36, h + 40), "data");
        EXPECT_EQ(u32(h + 40), c.dataField);
    }
}

TEST(WavFile, StreamedSizesAreFilledInAtTheEnd) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    wavfile::writer w;
    ASSERT_TRUE(w.open(f, {2, 44100}));
    const std::int16_t samples[6] = {1, -1, 2, -2, 3, -3};
    // The count is in single samples, not stereo frames: 4 samples are 8 bytes, and the 4 raw
    // bytes that follow make 12.
    ASSERT_TRUE(w.writeSamples(samples, 4));
    ASSERT_TRUE(w.writeBytes(samples + 4, 4));
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(w.dataBytes(), 12u);
    // The stream is switched from writing to reading, which needs a reposition in between.
    std::rewind(f);
    // The buffer is larger than the expected 56 bytes, so surplus output would change the count.
    std::uint8_t bytes[64];
    ASSERT_EQ(std::fread(bytes, 1, sizeof bytes, f), 44u + 12u);
    std::fclose(f);
    EXPECT_EQ(u32(bytes + 4), 36u + 12u);
    EXPECT_EQ(u32(bytes + 40), 12u);
    // Offset 10 in the data is the sixth sample; u16 yields 65533, which the cast turns into -3.
    EXPECT_EQ(static_cast<std::int16_t>(u16(bytes + 44 + 10)), -3);
}

TEST(WavFile, AnnouncedSizesNeedNoSeekSoAPipeGetsThemRight) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* out = fdopen(ends[1], "wb");
    const std::vector<std::int16_t> samples(2 * 100, 7);
    std::string error;
    // Here the count is in frames: 100 stereo frames are 400 bytes. Nobody reads yet, so the
    // output must fit into the pipe's buffer or the call would block.
    ASSERT_TRUE(wavfile::write(out, {2, 44100}, samples.data(), 100, error)) << error;
    // The read loop below sees the end of the data only once the writing end is closed.
    std::fclose(out);
    std::vector<std::uint8_t> got(1024);
    std::size_t n = 0;
    for (ssize_t r; (r = read(ends[0], got.data() + n, got.size() - n)) > 0;)
        n += static_cast<std::size_t>(r);
    close(ends[0]);
    ASSERT_EQ(n, 44u + 400u);
    EXPECT_EQ(u32(got.data() + 4), 36u + 400u);
    EXPECT_EQ(u32(got.data() + 40), 400u);
}

TEST(WavFile, AFullDiskIsReportedByItsReason) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // 40,000 bytes exceed the usual stdio buffer, so the device is written to during the call.
    const std::vector<std::int16_t> samples(2 * 10000, 1);
    std::string error;
    EXPECT_FALSE(wavfile::write(full, {2, 44100}, samples.data(), 10000, error));
    // The function gets a stream and no path, so the message is the bare system reason.
    EXPECT_EQ(error, "No space left on device");
    std::fclose(full);
}

// The largest data size is 4294967259 bytes. The length used, 1073741815 frames of 4 bytes, is
// 4294967260, one byte too many.
TEST(WavFile, TooLongASoundIsRefused) {
    const std::int16_t sample[2] = {};
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string error;
    // Only the length is looked at: nothing is read from the samples when it is too long.
    EXPECT_FALSE(wavfile::write(f, {2, 44100}, sample, (0xFFFFFFFFull - 36) / 4 + 1, error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // The refusal comes before any output, the header included.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
}

TEST(WavFile, WrittenFileReadsBack) {
    const std::string path = (std::filesystem::temp_directory_path() / "wavfile-roundtrip.wav").string();
    std::vector<std::int16_t> samples;
    // The values climb from -30000 to 32667 at i = 297; the last two pass 32767 and wrap to
    // negative, so both signs and large jumps are covered.
    for (int i = 0; i < 300; ++i)
        samples.push_back(static_cast<std::int16_t>(i * 211 - 30000));
    std::string error;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(wavfile::write(file, {1, 8000}, samples.data(), samples.size(), error)) << error;
    // Buffered samples may reach the disk only on closing, so this must succeed before the file is
    // read.
    ASSERT_EQ(std::fclose(file), 0);
    std::vector<std::int16_t> back;
    wavfile::format f{};
    ASSERT_TRUE(wavfile::readFile(path, back, f, error)) << error;
    std::remove(path.c_str());
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.rate, 8000);
    EXPECT_EQ(back, samples);
    EXPECT_FALSE(wavfile::readFile("/nonexistent-folder/x.wav", back, f, error));
    EXPECT_EQ(error, "cannot read /nonexistent-folder/x.wav");
}

} // namespace
