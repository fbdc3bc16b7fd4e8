/*
 * Produces the music one block at a time. fillBlock clears a float block, calls the song's tick
 * function whenever the current tick has no frames left, and has mixVoices add the voices for the
 * stretch up to the next tick or block end. mixVoice cuts that stretch into runs with a fixed
 * direction and either steady or ramping gain, so the inner loops need no tests. Position,
 * direction and ramp state stay in the voice, which lets a stretch end anywhere. The finished
 * block is converted to 16 bits in the ring, and only then does writeIndex advance. A current song
 * and the playback buffers must be in place beforehand.
 */
#include "music/mixer.h"

#include "music/modulators.h"
#include "music/playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float fractionScale = 1.0f / 2147483648.0f; // 2^-31: the upper 31 bits of the fraction

using fixed = std::uint64_t; // unsigned 32.32

inline float interpolate(const std::int16_t* data, fixed position) {
    std::uint32_t i = static_cast<std::uint32_t>(position >> 32);
    // The fraction drops its lowest bit to fit a signed 32-bit integer, the type the SSE2
    // conversion takes. Position 3.5 gives i = 3 and w = 0.5, so frames 100 and 200 yield 150.
    float w = static_cast<float>(static_cast<std::uint32_t>(position) >> 1) * fractionScale;
    float a = data[i];
    // The frame after i is read too, so the data must extend one frame beyond the last playable
    // one.
    float b = data[i + 1];
    return a + w * (b - a);
}

// The run loops: no test per frame; the run was cut at the next boundary, ramp end or block end.
template <int direction>
fixed mixConstant(const std::int16_t* data, fixed position, fixed step, float* out, int count, float gainLeft,
                  float gainRight) {
    int i = 0;
#if defined(__SSE2__)
    // Four frames per pass, each lane the same single-precision operations as the scalar form.
    const __m128 gains = _mm_setr_ps(gainLeft, gainRight, gainLeft, gainRight);
    const __m128 scale = _mm_set1_ps(fractionScale);
    for (; i + 4 <= count; i += 4) {
        // Positions are found by repeated stepping as in the scalar loop, which takes over from
        // here for the last one to three frames.
        fixed p0 = position;
        fixed p1 = direction == 1 ? p0 + step : p0 - step;
        fixed p2 = direction == 1 ? p1 + step : p1 - step;
        fixed p3 = direction == 1 ? p2 + step : p2 - step;
        position = direction == 1 ? p3 + step : p3 - step;
        const std::int16_t* d0 = data + static_cast<std::uint32_t>(p0 >> 32);
        const std::int16_t* d1 = data + static_cast<std::uint32_t>(p1 >> 32);
        const std::int16_t* d2 = data + static_cast<std::uint32_t>(p2 >> 32);
        const std::int16_t* d3 = data + static_cast<std::uint32_t>(p3 >> 32);
        __m128 a = _mm_cvtepi32_ps(_mm_setr_epi32(d0[0], d1[0], d2[0], d3[0]));
        __m128 b = _mm_cvtepi32_ps(_mm_setr_epi32(d0[1], d1[1], d2[1], d3[1]));
        __m128i fraction = _mm_setr_epi32(static_cast<int>(static_cast<std::uint32_t>(p0) >> 1),
                                          static_cast<int>(static_cast<std::uint32_t>(p1) >> 1),
                                          static_cast<int>(static_cast<std::uint32_t>(p2) >> 1),
                                          static_cast<int>(static_cast<std::uint32_t>(p3) >> 1));
        __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(fraction), scale);
        __m128 s = _mm_add_ps(a, _mm_mul_ps(w, _mm_sub_ps(b, a)));
        __m128 low = _mm_mul_ps(_mm_unpacklo_ps(s, s), gains);  // s0 s0 s1 s1
        __m128 high = _mm_mul_ps(_mm_unpackhi_ps(s, s), gains); // s2 s2 s3 s3
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), low));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), high));
        out += 8;
    }
#endif
    for (; i < count; ++i) {
        float s = interpolate(data, position);
        position = direction == 1 ? position + step : position - step;
        out[0] += s * gainLeft;
        out[1] += s * gainRight;
        out += 2;
    }
    return position;
}

// The gains are references so that the caller gets back the level reached. Each frame is mixed
// before the gain moves, so the first one still has the old level.
template <int direction>
fixed mixRamp(const std::int16_t* data, fixed position, fixed step, float* out, int count, float& gainLeft,
              float& gainRight, float deltaLeft, float deltaRight) {
    for (int i = 0; i < count; ++i) {
        float s = interpolate(data, position);
        position = direction == 1 ? position + step : position - step;
        out[0] += s * gainLeft;
        out[1] += s * gainRight;
        gainLeft += deltaLeft;
        gainRight += deltaRight;
        out += 2;
    }
    return position;
}

// Ping-pong reflections until the position lies inside the loop, relative to the loop start
// (loopLength in 32.32). The first reflection is the one at the boundary just reached.
void reflect(__int128& r, int& direction, __int128 length) {
    if (r >= 2 * length || r < -length) {
        // Far outside (a step longer than the loop): the reflections repeat every two lengths.
        __int128 t = r % (2 * length);
        if (t < 0) t += 2 * length;
        if (t < length) {
            r = t;
            direction = 1;
        } else {
            r = 2 * length - 1 - t;
            direction = 2;
        }
        return;
    }
    // The first pass turns around even when r is not outside: a backward run that stops exactly on
    // the start has r = 0, which the range test alone would let through.
    bool first = true;
    while (first || r < 0 || r >= length) {
        if ((first && direction == 2) || r < 0) {
            // The extra 1 is the smallest position step, 2^-32 of a frame, and keeps the result
            // inside the half-open loop. Counted in such steps with length 10, r = -3 becomes 2
            // going forward, and r = 12 becomes 7 going backward.
            r = -r - 1;       // 2 x loopStart - position - 2^-32
            if (r < 0) r = 0; // landed exactly on the start: turn there
            direction = 1;
        } else {
            r = 2 * length - r - 1; // 2 x loopEnd - position - 2^-32
            direction = 2;
        }
        first = false;
    }
}

// Adds n frames of one voice to out, run by run. Each run ends at the nearest of three points: the
// end of the stretch, the sample boundary or the end of the gain ramp. The voice must have a
// sample with data, which mixVoices checks before the call.
void mixVoice(voice& v, float* out, int n) {
    const sample* smp = v.sample;
    const std::int16_t* data = smp->data;
    // These bounds serve samples without a loop as well: going forward, such a voice ends at
    // loopStart + loopLength.
    const fixed loopStart = static_cast<fixed>(smp->loopStart) << 32;
    const fixed loopEnd = static_cast<fixed>(smp->loopStart + smp->loopLength) << 32;
    // A zero step would also divide by zero in the run length below.
    if (v.step == 0) v.step = stepForFrequency(100); // never given a frequency: the lowest one
    const fixed step = v.step;
    fixed position = v.position;
    int direction = v.direction == 2 ? 2 : 1;
    int remaining = n;

    while (remaining > 0) {
        int count = remaining;
        bool boundary = false;
        fixed distance;
        // A position already at or past the boundary gives distance 0 and so a run of no frames;
        // the boundary is then dealt with before anything is read there.
        if (direction == 2)
            distance = position > loopStart ? position - loopStart : 0;
        else
            distance = loopEnd > position ? loopEnd - position : 0;
        // Output frames until the position reaches or crosses the boundary: the exact 64-bit
        // quotient, so that no run can pass a boundary whatever the distance and the step.
        fixed k = distance / step + (distance % step != 0 ? 1 : 0);
        // The quotient is rounded up: 10 frames at step 1.5 take k = 7, ending at 10.5. When k
        // equals count the boundary is still handled now, so the stored position is already
        // wrapped or reflected.
        if (k <= static_cast<fixed>(count)) {
            count = static_cast<int>(k);
            boundary = true;
        }

        int rampLength;
        // A ramp in progress goes on while its targets stay the same. Otherwise a new one of full
        // length starts from the level reached so far, so a change in mid-ramp causes no jump.
        if (v.rampRemaining != 0 && v.targetLeft == v.lastTargetLeft && v.targetRight == v.lastTargetRight) {
            rampLength = v.rampRemaining;
        } else {
            v.lastTargetLeft = v.targetLeft;
            v.lastTargetRight = v.targetRight;
            bool changeLeft = v.targetLeft != (v.currentLeft >> 8);
            bool changeRight = v.targetRight != (v.currentRight >> 8);
            // Current levels carry 8 fraction bits and targets none, hence the shift. A level of
            // 255 means gain 1, so going from 0 to 255 adds inverseRampFrames per frame.
            v.rampDeltaLeft = changeLeft ? static_cast<float>(v.targetLeft - (v.currentLeft >> 8)) / 255.0f *
                                               playback.inverseRampFrames
                                         : 0.0f;
            v.rampDeltaRight = changeRight ? static_cast<float>(v.targetRight - (v.currentRight >> 8)) /
                                                 255.0f * playback.inverseRampFrames
                                           : 0.0f;
            rampLength = (changeLeft || changeRight) ? playback.rampFrames : 0;
            v.rampRemaining = rampLength;
        }
        bool shortened = false;
        // The ramp ends before the sample boundary, so the boundary flag is dropped and the next
        // pass measures the distance again. If both fall on the same frame, the run is not
        // shortened and the boundary is still handled.
        if (rampLength > 0 && rampLength < count) {
            count = rampLength;
            shortened = true;
            boundary = false;
        }

        if (rampLength > 0) {
            float gainLeft = static_cast<float>(v.currentLeft) / 256.0f / 255.0f;
            float gainRight = static_cast<float>(v.currentRight) / 256.0f / 255.0f;
            position = direction == 1 ? mixRamp<1>(data, position, step, out, count, gainLeft, gainRight,
                                                   v.rampDeltaLeft, v.rampDeltaRight)
                                      : mixRamp<2>(data, position, step, out, count, gainLeft, gainRight,
                                                   v.rampDeltaLeft, v.rampDeltaRight);
            // The level goes back into the voice after every run, so a ramp can carry on across
            // boundaries and blocks.
            v.currentLeft = static_cast<std::int32_t>(std::lrint(gainLeft * 255.0f * 256.0f));
            v.currentRight = static_cast<std::int32_t>(std::lrint(gainRight * 255.0f * 256.0f));
            v.rampRemaining -= count;
            // Rounding and the dropped fraction bits can leave the sum slightly off, so the end of
            // the ramp sets the exact target.
            if (v.rampRemaining == 0) {
                v.rampDeltaLeft = 0;
                v.rampDeltaRight = 0;
                v.currentLeft = v.targetLeft * 256;
                v.currentRight = v.targetRight * 256;
            }
        } else if (v.targetLeft == 0 && v.targetRight == 0) {
            // Silent: only the position moves (the same 64-bit sum as frame by frame).
            fixed moved = step * static_cast<fixed>(count);
            position = direction == 1 ? position + moved : position - moved;
        } else {
            float gainLeft = static_cast<float>(v.targetLeft) / 255.0f;
            float gainRight = static_cast<float>(v.targetRight) / 255.0f;
            position = direction == 1 ? mixConstant<1>(data, position, step, out, count, gainLeft, gainRight)
                                      : mixConstant<2>(data, position, step, out, count, gainLeft, gainRight);
        }
        out += 2 * count;
        remaining -= count;

        if (shortened) continue;
        if (boundary) {
            if (smp->loopType == 2) {
                std::uint64_t whole = position >> 32;
                std::uint64_t end = smp->loopStart + static_cast<std::uint64_t>(smp->loopLength);
                // Takes off as many whole loop lengths as needed and keeps the fraction, so the
                // loop stays in phase. With loopStart 100, loopLength 50 and whole 203, (203 -
                // 150) / 50 + 1 = 2 lengths come off, leaving 103.
                if (whole >= end) whole -= smp->loopLength * ((whole - end) / smp->loopLength + 1);
                position = (whole << 32) | (position & 0xFFFFFFFFu);
            } else if (smp->loopType == 4) {
                // The difference modulo 2^64 read as signed: a backward run that crossed frame 0
                // wrapped below it.
                __int128 r = static_cast<std::int64_t>(position - loopStart);
                // reflect also updates direction, which selects the boundary and the loop variant
                // of the next run.
                reflect(r, direction, static_cast<__int128>(smp->loopLength) << 32);
                position = static_cast<fixed>(r + static_cast<__int128>(loopStart));
            } else {
                // Other loop types end here. The null sample makes mixVoices skip the voice from
                // now on, and the rest of out keeps what other voices have added.
                v.sample = nullptr;
                v.position = 0;
                v.direction = direction;
                return;
            }
        }
    }
    v.position = position;
    v.direction = direction;
}

} // namespace

// Adds to destination without clearing it, so the caller must have zeroed the block.
void mixVoices(float* destination, int frameCount) {
    if (frameCount <= 0) return;
    for (int i = 0; i < mixedVoices; ++i) {
        voice& v = voices[i];
        if (!v.sample) continue;
        if (!v.sample->data) { // the empty sample: nothing to play, the voice ends at once
            v.sample = nullptr;
            v.position = 0;
            continue;
        }
        mixVoice(v, destination, frameCount);
    }
}

void convertBlock(std::int16_t* destination, const float* source, int frameCount) {
    if (frameCount <= 0 || !destination || !source) return;
    // Counts single values, two per stereo frame.
    int count = 2 * frameCount;
    int i = 0;
#if defined(__SSE2__)
    // cvtps2dq rounds in the current mode (nearest, ties to even); packs saturates to 16 bits.
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        // Clamping has to come before the conversion: cvtps2dq turns a value too large for 32 bits
        // into the most negative integer, and a loud peak would flip to -32768.
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), low), high);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i + 4), low), high);
        __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
    }
#endif
    for (; i < count; ++i) {
        float x = std::min(std::max(source[i], -32768.0f), 32767.0f);
        destination[i] = static_cast<std::int16_t>(std::lrint(x));
    }
}

void fillBlock() {
    playbackState& p = playback;
    song* s = p.currentSong;
    const int k = p.writeIndex.load(std::memory_order_relaxed);
    // The same k selects the slot in mixArea, positionLog and ring; the factor 2 covers the left
    // and right values.
    float* block = p.mixArea + static_cast<std::size_t>(k) * p.blockFrames * 2;
    std::memset(block, 0, sizeof(float) * 2 * static_cast<std::size_t>(p.blockFrames));
    int done = 0;
    int left = s->samplesLeft;
    while (done < p.blockFrames) {
        if (left <= 0) {
            s->tickFunction(s);
            // The tick length is read after the tick function, which may have changed it. At least
            // one frame is taken so that the loop always advances.
            left = s->samplesPerTick > 0 ? s->samplesPerTick : 1;
        }
        // A tick may span blocks. With 882 frames per tick, 1024 per block and nothing left over,
        // the pieces are 882 and 142, and the remaining 740 go into samplesLeft for the next
        // block.
        int n = std::min(left, p.blockFrames - done);
        mixVoices(block + 2 * done, n);
        done += n;
        left -= n;
        s->elapsedMs += static_cast<std::int32_t>(static_cast<float>(n) * p.inverseRate * 1000.0f);
    }
    // Taken after mixing, so the entry holds the order and row in force at the end of the block,
    // each cut to 8 bits.
    positionRecord record{static_cast<std::uint8_t>(s->order & 0xFF),
                          static_cast<std::uint8_t>(s->row & 0xFF), s->elapsedMs};
    p.positionLog[k].store(packPosition(record), std::memory_order_release);
    s->samplesLeft = left;
    convertBlock(p.ring + static_cast<std::size_t>(k) * p.blockFrames * 2, block, p.blockFrames);
    // Stored last and with release order, so a reader that loads the index with acquire also sees
    // the finished samples and the log entry. With 4 blocks, index 3 is followed by 0.
    p.writeIndex.store(k + 1 == p.blockCount ? 0 : k + 1, std::memory_order_release);
}
