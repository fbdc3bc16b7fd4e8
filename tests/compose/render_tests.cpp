// The show's module as our replayer plays it: hits on every marked row, none in the quiet
// patterns, a clean and loud enough mix, a seamless ending loop, and agreement with libopenmpt.
#include "audiocheck.h"
#include "embedded/showModule.h"
#include "music/output.h"
#include "music/xmloader.h"
#include "render.h"
#include "show/clocks.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

constexpr int rate = 44100;
constexpr std::int64_t rowFrames = 3 * 810; // speed 3 at 136 BPM
constexpr std::int64_t patternFrames = 128 * rowFrames;
constexpr int firstPassOrders = 30;
constexpr std::size_t envelopeWindow = 220; // 5 ms
constexpr std::size_t onsetTolerance = 4;   // windows: 20 ms

struct position {
    int order, row;
};

struct rendering {
    std::vector<std::int16_t> samples; // interleaved stereo
    std::vector<position> log;         // per block, as the song handle records it
    std::int64_t blockFrames = 0;
};

// The first pass and two more passes of the ending loop, through the show's fillBlock path.
const rendering& ours() {
    static const rendering r = [] {
        rendering out;
        std::vector<std::uint8_t> bytes(showModule, showModule + showModule_size);
        std::string error;
        song* s = xmrender::loadModule(bytes, error);
        EXPECT_NE(s, nullptr) << error;
        if (!s || !beginOfflinePlayback(s, rate)) return out;
        out.blockFrames = blockFrameCount();
        const std::int64_t frames = (firstPassOrders + 2) * patternFrames;
        while (static_cast<std::int64_t>(out.samples.size() / 2) < frames) {
            int order = 0, row = 0;
            const std::int16_t* block = mixNextBlock(&order, &row);
            out.samples.insert(out.samples.end(), block, block + 2 * out.blockFrames);
            out.log.push_back({order, row});
        }
        endOfflinePlayback();
        freeSong(s);
        return out;
    }();
    return r;
}

const std::vector<double>& ourEnvelope() {
    static const std::vector<double> e = audiocheck::envelopeDb(ours().samples, envelopeWindow);
    return e;
}

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& s, std::int64_t from, std::int64_t frames) {
    auto begin = s.begin() + std::min<std::int64_t>(2 * from, static_cast<std::int64_t>(s.size()));
    auto end = s.begin() + std::min<std::int64_t>(2 * (from + frames), static_cast<std::int64_t>(s.size()));
    return {begin, end};
}

bool quietPattern(int p) {
    return p == 0 || p == 1 || p == 9 || p == 19 || p == 20;
}

// The rows of a full main pattern, where the show's flashes would fall.
const int beatRows[] = {0, 8, 16, 24, 32, 40, 48, 56, 60, 64, 72, 80, 88, 96, 104, 112, 118, 120, 124};

TEST(showMusic, positionLogPlacesEveryRowOnTheTickGrid) {
    const rendering& r = ours();
    ASSERT_FALSE(r.log.empty());
    // Each row of the first pass appears first in the block that holds its first frame.
    std::set<int> seen;
    for (std::size_t k = 0; k < r.log.size(); ++k) {
        int key = r.log[k].order * 128 + r.log[k].row;
        if (r.log[k].order >= firstPassOrders || (k > 0 && r.log[k].order < r.log[k - 1].order) ||
            seen.count(key))
            continue;
        seen.insert(key);
        std::int64_t start = key * rowFrames;
        EXPECT_LE(static_cast<std::int64_t>(k) * r.blockFrames, start)
            << "order " << r.log[k].order << " row " << r.log[k].row;
        EXPECT_GT(static_cast<std::int64_t>(k + 1) * r.blockFrames, start)
            << "order " << r.log[k].order << " row " << r.log[k].row;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(firstPassOrders * 128));
    // After order 29 the song stays in order 29.
    EXPECT_EQ(r.log.back().order, 29);
}

TEST(showMusic, everyEventRowCarriesAStrongHit) {
    const rendering& r = ours();
    const std::vector<double>& env = ourEnvelope();
    int checked = 0;
    std::vector<double> rises;
    for (int order = 0; order < firstPassOrders; ++order)
        for (const songEvent& e : songEvents) {
            if (e.pattern != orderPatterns[order]) continue;
            // The event's time from the position log: the first block that reports the row, and
            // within it the row's first frame on the tick grid (checked by the test above).
            std::size_t k = 0;
            while (k < r.log.size() && !(r.log[k].order == order && r.log[k].row == e.row))
                ++k;
            ASSERT_LT(k, r.log.size()) << "order " << order << " row " << e.row << " never reported";
            std::int64_t frame = (order * 128 + e.row) * rowFrames;
            ASSERT_LE(static_cast<std::int64_t>(k) * r.blockFrames, frame);
            double rise = audiocheck::largestRiseNear(env, static_cast<std::size_t>(frame) / envelopeWindow,
                                                      onsetTolerance);
            rises.push_back(rise);
            EXPECT_GE(rise, 3.5) << "order " << order << " (pattern " << e.pattern << ") row " << e.row
                                 << ": no onset within 20 ms";
            ++checked;
        }
    EXPECT_EQ(checked, 335); // the event rows of the 30 orders
    std::sort(rises.begin(), rises.end());
    double median = rises[rises.size() / 2];
    EXPECT_GE(median, 8.0) << "the hits do not stand out";
    std::printf("onsets at the events: weakest %.1f dB, median %.1f dB\n", rises.front(), median);
}

TEST(showMusic, quietPatternsHaveNoStrongHitWhereAFlashWouldBe) {
    const std::vector<double>& env = ourEnvelope();
    double strongest = 0;
    for (int order = 0; order < firstPassOrders; ++order) {
        if (!quietPattern(orderPatterns[order])) continue;
        for (int row : beatRows) {
            std::int64_t frame = (order * 128 + row) * rowFrames;
            double rise = audiocheck::largestRiseNear(env, static_cast<std::size_t>(frame) / envelopeWindow,
                                                      onsetTolerance);
            strongest = std::max(strongest, rise);
            EXPECT_LT(rise, 5.0) << "order " << order << " (pattern " << orderPatterns[order] << ") row "
                                 << row;
        }
    }
    std::printf("strongest onset in the quiet patterns: %.1f dB\n", strongest);
}

TEST(showMusic, mixIsCleanAndLoudEnough) {
    const rendering& r = ours();
    audiocheck::levels l = audiocheck::measureLevels(r.samples);
    double lufs = audiocheck::integratedLoudness(r.samples, rate);
    std::printf("length %.1f s, loudness %.1f LUFS, peak %d (%.1f dBFS), DC %.5f %.5f, rms %.3f %.3f\n",
                static_cast<double>(r.samples.size() / 2) / rate, lufs, l.peak,
                20 * std::log10(l.peak / 32768.0), l.dcLeft, l.dcRight, l.rmsLeft, l.rmsRight);
    EXPECT_LT(l.peak, 32767) << "the mix reaches full scale";
    EXPECT_GE(lufs, -16.0);
    EXPECT_LE(lufs, -12.0);
    EXPECT_LT(std::abs(l.dcLeft), 1e-3);
    EXPECT_LT(std::abs(l.dcRight), 1e-3);
    // Both channels carry the music, and not as one mono signal.
    EXPECT_GT(std::min(l.rmsLeft, l.rmsRight), 0.7 * std::max(l.rmsLeft, l.rmsRight));
    EXPECT_LT(l.correlation, 0.995);
}

TEST(showMusic, endingLoopsSeamlessly) {
    const rendering& r = ours();
    const std::int64_t loopStart = 29 * patternFrames; // order 29, then its repeats
    ASSERT_GE(static_cast<std::int64_t>(r.samples.size() / 2), loopStart + 3 * patternFrames);
    auto rms = [&](std::int64_t from, std::int64_t frames) {
        audiocheck::levels l = audiocheck::measureLevels(slice(r.samples, from, frames));
        return 20 * std::log10(std::hypot(l.rmsLeft, l.rmsRight) + 1e-12);
    };
    double pattern = rms(loopStart + patternFrames, patternFrames);
    const std::int64_t half = rate / 2;
    for (int pass = 1; pass <= 2; ++pass) {
        std::int64_t seam = loopStart + pass * patternFrames;
        double before = rms(seam - half, half), after = rms(seam, half);
        EXPECT_LT(std::abs(after - before), 3.0)
            << "pass " << pass << ": " << before << " dB then " << after << " dB";
        EXPECT_GT(before, pattern - 3.0) << "pass " << pass << ": the pattern fades out before the seam";
        // No click: the largest step between neighbouring samples near the seam is no larger than
        // the pattern's own.
        auto largestStep = [&](std::int64_t from, std::int64_t frames) {
            int step = 0;
            for (std::int64_t i = std::max<std::int64_t>(from, 1); i < from + frames; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    step = std::max(step, std::abs(r.samples[static_cast<std::size_t>(2 * i + ch)] -
                                                   r.samples[static_cast<std::size_t>(2 * (i - 1) + ch)]));
            return step;
        };
        EXPECT_LE(largestStep(seam - 441, 882),
                  largestStep(seam - patternFrames + 882, patternFrames - 1764));
    }
    // The repeats sound like the pass before them.
    std::vector<double> a =
        audiocheck::envelopeDb(slice(r.samples, loopStart + patternFrames, patternFrames), 441);
    std::vector<double> b =
        audiocheck::envelopeDb(slice(r.samples, loopStart + 2 * patternFrames, patternFrames), 441);
    EXPECT_GT(audiocheck::envelopeCorrelation(a, b, 0), 0.95);
}

// libopenmpt's ticks are 810.66 frames long where ours are 810, so the two are compared order by
// order, each from its own start of the order.
TEST(showMusic, agreesWithLibopenmptOrderByOrder) {
    const rendering& r = ours();
    openmpt::module peer(showModule, showModule_size);
    peer.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    std::vector<std::int16_t> theirs;
    std::vector<std::int64_t> orderStart(firstPassOrders, -1);
    std::int16_t chunk[2 * 64];
    while (true) {
        int order = peer.get_current_order();
        if (order < firstPassOrders && orderStart[static_cast<std::size_t>(order)] < 0)
            orderStart[static_cast<std::size_t>(order)] = static_cast<std::int64_t>(theirs.size() / 2);
        if (order == firstPassOrders - 1 && static_cast<std::int64_t>(theirs.size() / 2) >
                                                orderStart[static_cast<std::size_t>(order)] + patternFrames)
            break;
        std::size_t n = peer.read_interleaved_stereo(rate, 64, chunk);
        if (n == 0) break;
        theirs.insert(theirs.end(), chunk, chunk + 2 * n);
    }
    double worst = 1, worstDistance = 0;
    std::vector<double> levelDifference;
    for (int order = 0; order < firstPassOrders; ++order) {
        ASSERT_GE(orderStart[static_cast<std::size_t>(order)], 0)
            << "libopenmpt never played order " << order;
        const std::int64_t frames = patternFrames - rate / 10;
        std::vector<double> a = audiocheck::envelopeDb(slice(r.samples, order * patternFrames, frames), 441);
        std::vector<double> b =
            audiocheck::envelopeDb(slice(theirs, orderStart[static_cast<std::size_t>(order)], frames), 441);
        double c = audiocheck::envelopeCorrelation(a, b, 3);
        double ma = 0, mb = 0;
        for (double v : a)
            ma += v;
        for (double v : b)
            mb += v;
        levelDifference.push_back((ma - mb) / static_cast<double>(a.size()));
        worst = std::min(worst, c);
        // The shapes agree everywhere; where pads alone hold a steady level the envelopes barely
        // move, so correlation is asked only of the orders with a beat.
        double distance = audiocheck::envelopeDistance(a, b, 3);
        worstDistance = std::max(worstDistance, distance);
        EXPECT_LT(distance, 1.5) << "order " << order;
        if (!quietPattern(orderPatterns[order])) {
            EXPECT_GT(c, 0.85) << "order " << order;
        }
    }
    // The mixers differ by a constant gain (ours is louder); no order may stray from it.
    std::vector<double> sorted = levelDifference;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2];
    for (std::size_t order = 0; order < levelDifference.size(); ++order)
        EXPECT_LT(std::abs(levelDifference[order] - median), 1.0) << "order " << order;
    std::printf("agreement with libopenmpt per order: correlation >= %.3f, distance <= %.2f dB, level "
                "difference %.1f dB\n",
                worst, worstDistance, median);
}

} // namespace
