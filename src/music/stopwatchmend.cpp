#include "music/stopwatchmend.h"

#include <algorithm>
#include <cmath>

double stopwatchMend::mended(double stopwatch, double heard) {
    // A heard position that moves back (the device started over under us) counts on from where it was.
    if (started && heard < lastHeard) heardBase += lastHeard - heard;
    const bool moved = !started || heard > lastHeard;
    const double dt =
        started ? std::max(0.0, stopwatch - lastStopwatch) : 0; // since the heard position last moved
    started = true;
    lastHeard = heard;
    if (moved || !learnt) lastStopwatch = stopwatch;

    const double offset = stopwatch + shiftSeconds - (heardBase + heard);
    // The offset is measured as the heard position moves: a device that reports its position in
    // chunks is then measured at the same point of every chunk.
    if (!learnt) {
        if (stopwatch >= learnFrom && moved) {
            learnSum += offset;
            ++learnCount;
        }
        if (stopwatch >= learnUntil && learnCount > 0) {
            referenceOffset = smoothedOffset = learnSum / learnCount;
            learnt = true;
        }
        return stopwatch + shiftSeconds;
    }
    if (!moved) return stopwatch + shiftSeconds; // a stalled clock tells nothing until it moves again
    if (std::fabs(offset - referenceOffset) > band) {
        shiftSeconds -= offset - referenceOffset;
        smoothedOffset = referenceOffset;
        return stopwatch + shiftSeconds;
    }
    smoothedOffset += (offset - smoothedOffset) * std::min(1.0, dt / smoothing);
    const double ease = std::clamp(referenceOffset - smoothedOffset, -easeRate * dt, easeRate * dt);
    shiftSeconds += ease;
    smoothedOffset += ease;
    return stopwatch + shiftSeconds;
}
