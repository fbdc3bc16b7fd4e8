// Loudness-envelope agreement between two stereo renders: per output channel, 10 ms RMS envelopes
// correlated at the best lag within +-50 ms. Two near-silent channels agree. Optionally two steady
// ones agree too (a correlation of two flat lines measures only their noise; the players' gains
// differ): `steadyAgrees`.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace peer {

constexpr int windowFrames = 441;        // 10 ms at 44,100 Hz
constexpr int maxLagWindows = 5;         // +-50 ms
constexpr double silentRms = 16.0;       // about -66 dBFS
constexpr double steadyVariation = 0.05; // standard deviation / mean below this: a steady level

inline std::vector<double> rmsEnvelope(const std::vector<std::int16_t>& stereo, int channel,
                                       std::size_t frames) {
    std::vector<double> env(frames / windowFrames);
    for (std::size_t w = 0; w < env.size(); ++w) {
        double sum = 0;
        for (int i = 0; i < windowFrames; ++i) {
            double v = stereo[2 * (w * windowFrames + i) + channel];
            sum += v * v;
        }
        env[w] = std::sqrt(sum / windowFrames);
    }
    return env;
}

inline double correlation(const std::vector<double>& a, const std::vector<double>& b, int lag) {
    // a[i] against b[i + lag]
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (int i = 0; i < static_cast<int>(a.size()); ++i) {
        int j = i + lag;
        if (j < 0 || j >= static_cast<int>(b.size())) continue;
        sa += a[i];
        sb += b[j];
        saa += a[i] * a[i];
        sbb += b[j] * b[j];
        sab += a[i] * b[j];
        ++n;
    }
    if (n < 2) return 0;
    double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (va <= 1e-9 || vb <= 1e-9) {
        // A constant envelope: agreement only when both are flat at about the same level.
        double ma = sa / n, mb = sb / n;
        return (va <= 1e-9 && vb <= 1e-9 && std::fabs(ma - mb) <= 0.1 * std::max(ma, mb) + 1) ? 1 : 0;
    }
    return (sab - sa * sb / n) / std::sqrt(va * vb);
}

inline double mean(const std::vector<double>& e) {
    double sum = 0;
    for (double v : e)
        sum += v;
    return e.empty() ? 0 : sum / static_cast<double>(e.size());
}

// Standard deviation over mean of an envelope (0 for an empty or silent one).
inline double variation(const std::vector<double>& e) {
    if (e.empty()) return 0;
    double sum = 0, squares = 0;
    for (double v : e) {
        sum += v;
        squares += v * v;
    }
    double mean = sum / static_cast<double>(e.size());
    if (mean <= 0) return 0;
    double var = squares / static_cast<double>(e.size()) - mean * mean;
    return std::sqrt(std::max(var, 0.0)) / mean;
}

// Agreement of one output channel (0 left, 1 right) of two renders.
inline double channelAgreement(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs,
                               int channel, bool steadyAgrees = false) {
    std::size_t frames = std::min(ours.size(), theirs.size()) / 2;
    std::vector<double> a = rmsEnvelope(ours, channel, frames), b = rmsEnvelope(theirs, channel, frames);
    double peakA = a.empty() ? 0 : *std::max_element(a.begin(), a.end());
    double peakB = b.empty() ? 0 : *std::max_element(b.begin(), b.end());
    if (peakA < silentRms && peakB < silentRms) return 1;
    if (steadyAgrees && variation(a) < steadyVariation && variation(b) < steadyVariation) {
        // Steady at a comparable level (the players' gains differ by less than a factor of two).
        double ratio = mean(a) / std::max(mean(b), 1e-9);
        return ratio > 0.5 && ratio < 2 ? 1 : 0;
    }
    double best = -1;
    for (int lag = -maxLagWindows; lag <= maxLagWindows; ++lag)
        best = std::max(best, correlation(a, b, lag));
    return best;
}

// The module's agreement: the worse of its two output channels.
inline double agreement(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& theirs,
                        bool steadyAgrees = false) {
    return std::min(channelAgreement(ours, theirs, 0, steadyAgrees),
                    channelAgreement(ours, theirs, 1, steadyAgrees));
}

} // namespace peer
