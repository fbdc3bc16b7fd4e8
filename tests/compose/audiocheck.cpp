/*
 * Measures interleaved 16-bit stereo, scaled so that full scale is 1. Loudness runs each channel
 * through two biquads, sums the power and averages the blocks that pass two gates. envelopeDb
 * reduces samples to one dB value per window, and the rise, correlation and distance functions
 * work on such envelopes. No state outlives a call.
 */
#include "audiocheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace audiocheck {
namespace {

constexpr double pi = 3.141592653589793;

// Transposed direct form II, with coefficients already divided by a0. The five-value lists below
// leave z1 and z2 at zero, so a new filter starts from silence.
struct biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double run(double x) {
        double y = b0 * x + z1;
        // Needs the previous sample's z2, so it must run before z2 is updated.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The two K-weighting stages of BS.1770, designed for `rate` from their analogue parameters.
biquad highShelf(double rate) {
    const double gainDb = 3.999843853973347, q = 0.7071752369554196, hz = 1681.974450955533;
    // a is the square root of the shelf's linear gain: a = 1.259 and a * a = 1.585, the 4 dB lift
    // of the highs.
    double a = std::pow(10.0, gainDb / 40.0), w = 2 * pi * hz / rate, c = std::cos(w),
           alpha = std::sin(w) / (2 * q);
    double s = 2 * std::sqrt(a) * alpha;
    double a0 = (a + 1) - (a - 1) * c + s;
    return {a * ((a + 1) + (a - 1) * c + s) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
            a * ((a + 1) + (a - 1) * c - s) / a0, 2 * ((a - 1) - (a + 1) * c) / a0,
            ((a + 1) - (a - 1) * c - s) / a0};
}

// The numerator coefficients sum to zero, so a constant offset is filtered out.
biquad highPass(double rate) {
    const double q = 0.5003270373238773, hz = 38.13547087602444;
    double w = 2 * pi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

} // namespace

double integratedLoudness(const std::vector<std::int16_t>& stereo, int rate) {
    const std::size_t frames = stereo.size() / 2;
    std::vector<double> power(frames); // K-weighted power summed over both channels
    for (int ch = 0; ch < 2; ++ch) {
        // New filters per channel keep the left channel's state out of the right.
        biquad shelf = highShelf(rate), hp = highPass(rate);
        for (std::size_t i = 0; i < frames; ++i) {
            double y = hp.run(shelf.run(stereo[2 * i + static_cast<std::size_t>(ch)] / 32768.0));
            power[i] += y * y;
        }
    }
    // Prefix sums give every 400 ms block (step 100 ms) at once.
    std::vector<double> prefix(frames + 1, 0.0);
    for (std::size_t i = 0; i < frames; ++i)
        prefix[i + 1] = prefix[i] + power[i];
    // At 44100 Hz a block is 17640 frames and a step 4410. Input shorter than one block gives no
    // blocks and so -inf.
    const std::size_t block = static_cast<std::size_t>(0.4 * rate),
                      step = static_cast<std::size_t>(0.1 * rate);
    std::vector<double> blocks;
    for (std::size_t start = 0; start + block <= frames; start += step)
        blocks.push_back((prefix[start + block] - prefix[start]) / static_cast<double>(block));
    auto loudness = [](double z) { return -0.691 + 10 * std::log10(z); };
    // Averages power, not decibels; testing z > 0 first keeps zero out of the logarithm.
    auto gatedMean = [&](double gate) {
        double sum = 0;
        std::size_t n = 0;
        for (double z : blocks)
            if (z > 0 && loudness(z) > gate) sum += z, ++n;
        return n ? sum / static_cast<double>(n) : 0.0;
    };
    double absolute = gatedMean(-70.0);
    if (absolute <= 0) return -std::numeric_limits<double>::infinity();
    // If the first mean is -20 LUFS, blocks at -30 or below now drop out, so pauses do not pull
    // the result down.
    double relative = gatedMean(loudness(absolute) - 10.0);
    return loudness(relative);
}

std::vector<double> envelopeDb(const std::vector<std::int16_t>& stereo, std::size_t windowFrames) {
    const std::size_t frames = stereo.size() / 2;
    std::vector<double> env;
    for (std::size_t start = 0; start + windowFrames <= frames; start += windowFrames) {
        double sum = 0;
        for (std::size_t i = start * 2; i < (start + windowFrames) * 2; ++i) {
            double v = stereo[i] / 32768.0;
            sum += v * v;
        }
        double mean = sum / static_cast<double>(2 * windowFrames);
        // The floor meets the formula, as 1e-12 is -120 dB, and keeps log10 off zero.
        env.push_back(mean > 1e-12 ? 10 * std::log10(mean) : -120.0);
    }
    return env;
}

double riseAt(const std::vector<double>& envelope, std::size_t i) {
    // Windows without four predecessors and one successor count as no rise.
    if (i < 4 || i + 1 >= envelope.size()) return 0;
    auto power = [&](std::size_t k) { return std::pow(10.0, envelope[k] / 10); };
    // Powers are averaged, not decibels. Four windows at -20 dB, then -30 and -10, give 0.1 /
    // 0.01, a rise of 10 dB.
    double before = (power(i - 1) + power(i - 2) + power(i - 3) + power(i - 4)) / 4;
    double after = std::max(power(i), power(i + 1));
    return std::max(0.0, 10 * std::log10(after / before));
}

double largestRiseNear(const std::vector<double>& envelope, std::size_t centre, std::size_t tolerance) {
    double best = 0;
    // Clamped because the unsigned difference would wrap; past the other end riseAt returns 0.
    std::size_t from = centre > tolerance ? centre - tolerance : 0;
    for (std::size_t i = from; i <= centre + tolerance; ++i)
        best = std::max(best, riseAt(envelope, i));
    return best;
}

levels measureLevels(const std::vector<std::int16_t>& stereo) {
    levels l;
    const std::size_t frames = stereo.size() / 2;
    double sl = 0, sr = 0, ql = 0, qr = 0, qlr = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Widened to int, so that -32768 has an absolute value.
        int a = stereo[2 * i], b = stereo[2 * i + 1];
        l.peak = std::max({l.peak, std::abs(a), std::abs(b)});
        double x = a / 32768.0, y = b / 32768.0;
        sl += x, sr += y, ql += x * x, qr += y * y, qlr += x * y;
    }
    if (frames == 0) return l;
    double n = static_cast<double>(frames);
    l.dcLeft = sl / n, l.dcRight = sr / n;
    l.rmsLeft = std::sqrt(ql / n), l.rmsRight = std::sqrt(qr / n);
    double vl = ql / n - l.dcLeft * l.dcLeft, vr = qr / n - l.dcRight * l.dcRight;
    double cov = qlr / n - l.dcLeft * l.dcRight;
    // A channel that does not vary gets 0 instead of a division by zero.
    l.correlation = vl > 0 && vr > 0 ? cov / std::sqrt(vl * vr) : 0;
    return l;
}

// Each shift pairs a[i] with b[i + shift] over their overlap: with 10 windows, shift 3 leaves 7
// pairs. Shifts with under two pairs or a flat side are skipped, and -1 remains if none is left.
double envelopeCorrelation(const std::vector<double>& a, const std::vector<double>& b, int maxShift) {
    double best = -1;
    const long n = static_cast<long>(std::min(a.size(), b.size()));
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        long count = 0;
        for (long i = 0; i < n; ++i) {
            long j = i + shift;
            if (j < 0 || j >= n) continue;
            double x = a[static_cast<std::size_t>(i)], y = b[static_cast<std::size_t>(j)];
            sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y, ++count;
        }
        if (count < 2) continue;
        double c = static_cast<double>(count);
        double va = saa / c - (sa / c) * (sa / c), vb = sbb / c - (sb / c) * (sb / c);
        if (va <= 0 || vb <= 0) continue;
        best = std::max(best, (sab / c - (sa / c) * (sb / c)) / std::sqrt(va * vb));
    }
    return best;
}

double envelopeDistance(const std::vector<double>& a, const std::vector<double>& b, int maxShift) {
    const long n = static_cast<long>(std::min(a.size(), b.size()));
    double best = std::numeric_limits<double>::infinity();
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
        double sa = 0, sb = 0;
        long count = 0;
        for (long i = 0; i < n; ++i) {
            long j = i + shift;
            if (j < 0 || j >= n) continue;
            sa += a[static_cast<std::size_t>(i)], sb += b[static_cast<std::size_t>(j)], ++count;
        }
        if (count == 0) continue;
        // The means come from the overlap alone, so they need a pass of their own. A constant gain
        // cancels: -20, -10 against -26, -16 is distance 0.
        double ma = sa / static_cast<double>(count), mb = sb / static_cast<double>(count), sum = 0;
        for (long i = 0; i < n; ++i) {
            long j = i + shift;
            if (j < 0 || j >= n) continue;
            sum += std::abs((a[static_cast<std::size_t>(i)] - ma) - (b[static_cast<std::size_t>(j)] - mb));
        }
        best = std::min(best, sum / static_cast<double>(count));
    }
    return best;
}

} // namespace audiocheck
