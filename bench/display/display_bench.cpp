// Display framework costs, on the trace device (no GPU):
//   halve/words      one 256 x 256 -> 128 x 128 mip step as texture::halveImage does it
//   halve/channels   the same result computed channel by channel (the baseline the word form replaces)
//   atlas/build      textAtlas::build: 95 glyphs through the GDI stand-in, roughening, 4-bit conversion
//   atlas/drawText   one 50-character line into the dynamic buffer (the per-frame cost of a text)
// After the runs it prints the ratio channels / words.
#include "displaytest.h"

#include "display/texture.h"
#include "texgen/textatlas.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures mip halving and text drawing on one shared device whose calls are recorded. The
// benchmarks reach it through shared(), which opens it on first use and closes it at exit. The two
// halving runs work on the same generated image, and the channel form is checked against the
// texture's own result before it is timed. ratioReporter keeps the times by name, from which main
// prints the halving ratio.
struct benchDevice {
    // Declared before d, so the recorder exists before openDisplay runs and outlives closeDisplay.
    d3d9trace::recorder trace;
    device* d = nullptr;
    benchDevice() {
        resetDisplayState();
        d = openDisplay(directConfig(800, 600, 75, true));
    }
    ~benchDevice() { closeDisplay(d); }
};

benchDevice& shared() {
    static benchDevice instance;
    return instance;
}

// A linear congruential sequence modulo 2^32 from a fixed seed, so each call gives the same image.
// The first pixel is 214013 + 2531011 = 2745024, or 0x0029E2C0.
std::vector<std::uint32_t> testImage() {
    std::vector<std::uint32_t> image(256 * 256);
    std::uint32_t state = 1;
    for (auto& p : image)
        p = state = state * 214013u + 2531011u;
    return image;
}

// Per channel: (((a >> 1) + (b >> 1)) >> 1) + (((c >> 1) + (d >> 1)) >> 1) on each byte.
std::vector<std::uint32_t> halveByChannels(const std::vector<std::uint32_t>& source, int sourceWidth,
                                           int sourceHeight) {
    // An odd last column or row is dropped. The source must hold sourceWidth * sourceHeight
    // pixels.
    const int w = sourceWidth / 2, h = sourceHeight / 2;
    std::vector<std::uint32_t> result(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The four pixels of a 2 by 2 block. At width 256, target pixel (1, 1) reads indices
            // 514 and 515, then 770 and 771 one row below.
            const std::uint32_t a = source[2 * y * sourceWidth + 2 * x],
                                b = source[2 * y * sourceWidth + 2 * x + 1];
            const std::uint32_t c = source[(2 * y + 1) * sourceWidth + 2 * x];
            const std::uint32_t d = source[(2 * y + 1) * sourceWidth + 2 * x + 1];
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const unsigned ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF, cc = (c >> shift) & 0xFF,
                               cd = (d >> shift) & 0xFF;
                // Halving before adding loses low bits, and the order of the shifts is part of the
                // result: 3, 5, 7, 9 give 1 + 3 = 4, although their mean is 6. Four times 255
                // gives 127 + 127 = 254, so a channel can't spill into the next.
                out |= ((((ca >> 1) + (cb >> 1)) >> 1) + (((cc >> 1) + (cd >> 1)) >> 1)) << shift;
            }
            result[std::size_t(y) * w + x] = out;
        }
    return result;
}

void halveWords(benchmark::State& state) {
    const std::vector<std::uint32_t> image = testImage();
    // Image and texture are made outside the loop, which leaves only the halving in the time.
    texture t(shared().d, image.data(), 256, 256, 1, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.halveImage(image, 1));
}

void halveChannels(benchmark::State& state) {
    const std::vector<std::uint32_t> image = testImage();
    texture t(shared().d, image.data(), 256, 256, 1, 0);
    // A ratio means something only if both forms give the same pixels. After an error here the
    // loop below runs no iteration.
    if (halveByChannels(image, 256, 256) != t.halveImage(image, 1))
        state.SkipWithError("the two forms differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(halveByChannels(image, 256, 256));
}

// Either pointer may be null, as after a failed build. They are not cleared, so this has to be the
// last use of the atlas.
void releaseAtlas(textAtlas& atlas) {
    if (atlas.atlasTexture) atlas.atlasTexture->Release();
    if (atlas.glyphVertices) atlas.glyphVertices->Release();
}

void atlasBuild(benchmark::State& state) {
    for (auto _ : state) {
        // A new atlas each pass, so construction and release are timed along with the build. The
        // release also runs when the build fails.
        textAtlas atlas(shared().d);
        if (atlas.build() != D3D_OK) state.SkipWithError("build failed");
        releaseAtlas(atlas);
    }
}

void atlasDrawText(benchmark::State& state) {
    textAtlas atlas(shared().d);
    atlas.build();
    const std::string line(50, 'g');
    // The scene stays open across the whole loop, which keeps the cost of beginning and ending it
    // out of the time per line.
    shared().d->beginTarget(0, 0, 0);
    for (auto _ : state) {
        atlas.drawText(0.5f, 0.5f, 0, 0.05f, 0.05f, 0, 0xFFFFFFFF, line.c_str(), true);
        shared().trace.clearCalls(); // the recorder's log is not the framework's cost
    }
    shared().d->endScene();
    releaseAtlas(atlas);
}

class ratioReporter : public benchmark::ConsoleReporter {
  public:
    // Wall time per iteration by benchmark name, in the unit given at registration. Aggregates are
    // left out, and a repeated run replaces the one before.
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    // main looks up the two halving names again below, and they share a unit so that their times
    // can be divided.
    benchmark::RegisterBenchmark("halve/words", halveWords)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("halve/channels", halveChannels)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("atlas/build", atlasBuild)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("atlas/drawText", atlasDrawText)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    ratioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looking up a name that did not run inserts 0, which the test below turns into no output.
    const double words = reporter.times["halve/words"], channels = reporter.times["halve/channels"];
    if (words > 0 && channels > 0)
        std::printf("mip halving: per channel / whole words = %.2f\n", channels / words);
    benchmark::Shutdown();
    return 0;
}
