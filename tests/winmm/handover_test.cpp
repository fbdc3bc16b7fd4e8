// The SDL device playing a looping buffer that the caller rewrites as it is played, the way the
// music's mixer thread uses it: every part is rewritten once the position says it has been
// played, and the device must play each round's new contents, never the round before. SDL's disk
// driver writes what the device plays to a file, so what was heard can be read back. The SDL
// thread and the caller share the buffer (label threads).
#include "winmm/winmm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t ringFrames = 13230; // 0.3 s
constexpr std::uint32_t blockFrames = 441;  // rewritten 10 ms at a time
constexpr std::uint32_t rounds = 5;

// What absolute frame f of the stream holds: its round and its place in the ring.
void frameFor(std::uint64_t f, std::int16_t* out) {
    out[0] = static_cast<std::int16_t>(1000 + f / ringFrames);
    out[1] = static_cast<std::int16_t>(f % ringFrames);
}

TEST(SdlHandOver, DevicePlaysEachRoundOfARewrittenLoop) {
    char path[] = "/tmp/zanthopia-disk-audio-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    unsetenv("ZANTHOPIA_NO_AUDIO");
    winmm::useDefaultDevice();
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    HWAVEOUT d = nullptr;
    MMRESULT opened = waveOutOpen(&d, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
        std::remove(path);
        GTEST_SKIP() << "no SDL disk audio driver";
    }

    std::vector<std::int16_t> ring(2 * ringFrames);
    for (std::uint32_t f = 0; f < ringFrames; ++f)
        frameFor(f, &ring[2 * f]);
    WAVEHDR h{};
    h.lpData = reinterpret_cast<char*>(ring.data());
    h.dwBufferLength = static_cast<DWORD>(ring.size() * 2);
    h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    h.dwLoops = 0xFFFFFFFFu;
    ASSERT_EQ(waveOutPrepareHeader(d, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(d, &h, sizeof h), MMSYSERR_NOERROR);

    // Each block the device has left gets the contents of its next round.
    std::uint64_t rewritten = 0; // blocks
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rewritten * blockFrames < rounds * ringFrames && std::chrono::steady_clock::now() < deadline) {
        MMTIME t{};
        t.wType = TIME_BYTES;
        ASSERT_EQ(waveOutGetPosition(d, &t, sizeof t), MMSYSERR_NOERROR);
        std::uint64_t played = t.u.cb / 4;
        for (; (rewritten + 1) * blockFrames <= played; ++rewritten)
            for (std::uint64_t f = rewritten * blockFrames; f < (rewritten + 1) * blockFrames; ++f)
                frameFor(f + ringFrames, &ring[2 * (f % ringFrames)]);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    waveOutReset(d);
    EXPECT_EQ(waveOutClose(d), MMSYSERR_NOERROR);
    winmm::disableAudioDevice();
    ASSERT_GE(rewritten * blockFrames, rounds * ringFrames) << "the device did not play on";

    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    std::vector<std::int16_t> heard(bytes.size() / 2);
    std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
    // Silence before the buffer was written (and wherever the device ran short); otherwise the
    // stream's frames in order, each from its own round.
    std::uint64_t next = 0;
    for (std::size_t i = 0; i + 1 < heard.size(); i += 2) {
        if (heard[i] == 0 && heard[i + 1] == 0) continue;
        std::int16_t want[2];
        frameFor(next, want);
        ASSERT_EQ(heard[i], want[0]) << "round of stream frame " << next;
        ASSERT_EQ(heard[i + 1], want[1]) << "place of stream frame " << next;
        ++next;
    }
    EXPECT_GE(next, (rounds - 1) * ringFrames);
}

} // namespace
