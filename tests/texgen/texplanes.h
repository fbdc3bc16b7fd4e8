// Small helpers for plane tests.
#pragma once

#include <cstring>

#include "texgen/texprogram.h"

inline bool samePlane(const channelPlane& a, const channelPlane& b) {
    return std::memcmp(a.samples, b.samples, sizeof a.samples) == 0;
}

// True when pred(x, y, sample) holds for every sample; reports the first failure.
template <class F> bool allSamples(const channelPlane& p, F pred) {
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (!pred(x, y, int(p.at(x, y)))) {
                ADD_FAILURE() << "first mismatch at (" << x << ", " << y << "): sample " << int(p.at(x, y));
                return false;
            }
    return true;
}

// A plane from a function of (x, y).
template <class F> std::unique_ptr<channelPlane> planeOf(F f) {
    auto p = newPlane();
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            p->at(x, y) = static_cast<std::uint8_t>(f(x, y));
    return p;
}
