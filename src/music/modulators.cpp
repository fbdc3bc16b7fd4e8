/*
 * Turns note and effect state into numbers the mixer can use. The effect routines only change
 * fields of a channel (period, deltas, envelope values) and raise bits in updateFlags; updateVoice
 * then reads those bits and writes volume targets, panning and step into the voice. It must
 * therefore run after them, and it leaves the bits set. Within a tick applyVibrato must precede
 * applyAutoVibrato, because the first assigns periodDelta and the second adds to it.
 */
#include "music/modulators.h"

#include "music/playback.h"

#include <cmath>
#include <cstdlib>

// Interpolates linearly between the truncated periods of neighbouring semitones. Note 48 gives
// 13.375 * 2^7 = 1712; note 0 with finetune 64 gives 27392 - 1538 * 64 / 128 = 26623. A negative
// finetune on note 0 has no lower neighbour, so it extends the slope towards note 1 backwards.
std::int32_t amigaPeriod(int note, int finetune) {
    auto periodAt = [](int n) { return static_cast<std::int32_t>(13.375 * std::pow(2.0, (132 - n) / 12.0)); };
    std::int32_t p = periodAt(note);
    if (finetune < 0 && note != 0) {
        std::int32_t q = periodAt(note - 1);
        return p + ((p - q) * std::abs(finetune)) / -128;
    }
    std::int32_t q = periodAt(note + 1);
    return p + ((p - q) * finetune) / -128;
}

void resetChannelForInstrument(channel* c, sample* s) {
    c->volume = s->volume;
    c->panning = s->panning;
    // 64 and 32 are the neutral envelope values: full volume, and no shift in updateVoice's
    // panning formula.
    c->volumeEnvelope.value = 64;
    c->volumeEnvelope.tick = 0;
    c->volumeEnvelope.pointIndex = 0;
    c->volumeEnvelope.slope = 0;
    c->volumeEnvelope.finished = 0;
    c->panningEnvelope.value = 32;
    c->panningEnvelope.tick = 0;
    c->panningEnvelope.pointIndex = 0;
    c->panningEnvelope.slope = 0;
    c->panningEnvelope.finished = 0;
    c->keyReleased = 0;
    c->fadeVolume = 65536;
    c->autoVibratoSweep = 0;
    c->autoVibratoPosition = 0;
    c->tremorCounter = 0;
    // A waveform nibble of 4 or more keeps the oscillator running across notes.
    if ((c->waveforms & 0x0F) < 4) c->vibratoPosition = 0;
    if ((c->waveforms >> 4) < 4) c->tremoloPosition = 0;
    c->updateFlags |= updateVolume | updatePanning;
}

// pointIndex names the next point to reach, and accumulator holds the value in 16.16 fixed point.
// Between points each call adds slope; on a point the value is reloaded exactly, so rounding
// errors do not build up.
void stepEnvelope(channel* c, envelopeState* e, const envelopePoint* points, int pointCount, int sustain,
                  int loopStart, int loopEnd, int type, std::uint8_t updateBit) {
    int i = e->pointIndex;
    if (i < pointCount) {
        if (points[i].tick != e->tick) {
            e->accumulator += e->slope;
        } else {
            // The loop test comes before the last-point test, so a loop ending on the last point
            // repeats instead of finishing.
            if ((type & 4) && i == loopEnd) {
                e->pointIndex = i = loopStart;
                e->tick = points[i].tick;
            }
            if (i == pointCount - 1) {
                e->value = points[i].value;
                e->finished = 1;
                c->updateFlags |= updateBit;
                return;
            }
            // Returning without advancing tick meets the same point on the next call, which holds
            // the value until keyReleased is set.
            if ((type & 2) && i == sustain && c->keyReleased == 0) {
                e->value = points[i].value;
                c->updateFlags |= updateBit;
                return;
            }
            int ticks = points[i + 1].tick - points[i].tick;
            // From 0 to 64 in 16 ticks the slope is 262144, or 4.0 per tick.
            e->slope = ticks == 0 ? 0 : ((points[i + 1].value - points[i].value) * 65536) / ticks;
            e->accumulator = points[i].value * 65536;
            e->pointIndex = i + 1;
        }
    }
    e->value = e->accumulator >> 16;
    e->tick += 1;
    c->updateFlags |= updateBit;
}

// Rises from 0 to 248 over 0..31, then falls from 255 at -32 to 7 at -1. The remainder of a
// negative number is not positive in C++, hence the correction by 256.
int vibratoRamp(int p) {
    if (p >= 0) return 8 * p;
    int m = (8 * p) % 256;
    if (m < 0) m += 256;
    return 255 - m;
}

namespace {
// The factor is just under pi/64, so the peak at p = 16 truncates to 255, not 256.
int sineAmplitude(int p) {
    return static_cast<int>(std::fabs(std::sin(2 * p * 0.049087375)) * 256);
}
} // namespace

void applyVibrato(channel* c) {
    int w = c->waveforms & 3;
    int p = c->vibratoPosition;
    int a;
    if (w == 0)
        a = sineAmplitude(p);
    else if (w == 1)
        a = vibratoRamp(p);
    else
        a = 255;
    // Clearing the low two bits keeps the delta a multiple of 4: amplitude 255 at depth 4 gives
    // 31, then 28.
    int d = ((a * c->vibratoDepth) >> 5) & ~3;
    c->periodDelta = p >= 0 ? -d : d;
    c->updateFlags |= updateFrequency;
}

void applyTremolo(channel* c) {
    int w = (c->waveforms >> 4) & 3;
    int p = c->tremoloPosition;
    int a;
    if (w == 0 || w == 3)
        a = sineAmplitude(p);
    else if (w == 1)
        a = vibratoRamp(p);
    else
        a = 255;
    int d = (a * c->tremoloDepth) >> 6;
    // Limits the delta so that volume plus delta stays within 0..64: volume 60 with d = 15 gets
    // only 4.
    if (p >= 0) {
        if (c->volume + d > 64) d = 64 - c->volume;
        c->volumeDelta = d;
    } else {
        if (c->volume - d < 0) d = c->volume;
        c->volumeDelta = -d;
    }
    // Unlike applyVibrato, this advances its own position, wrapping within -32..31: 30 + 4 becomes
    // -30.
    int next = c->tremoloPosition + c->tremoloSpeed;
    if (next > 31) next -= 64;
    c->tremoloPosition = static_cast<std::int8_t>(next);
    c->updateFlags |= updateVolume;
}

void applyAutoVibrato(channel* c, const instrument* ins) {
    int p = c->autoVibratoPosition;
    int a = 0;
    switch (ins->vibratoType) {
    case 0: // the product in single precision, the sine in double
        a = static_cast<int>(std::sin(static_cast<double>(static_cast<float>(p) * 0.024543688f)) * 64);
        break;
    case 1:
        a = p < 128 ? 64 : -64;
        break;
    case 2:
        a = (128 - ((p + 128) % 256)) >> 1;
        break;
    case 3:
        a = (128 - ((384 - p) % 256)) >> 1;
        break;
    default:
        a = 0;
        break; // not defined by the format: no vibrato
    }
    int cv = ins->vibratoDepth * a;
    // Fades the vibrato in: depth 8 at amplitude 64 is 512, and a counter of 4 out of 16 cuts it
    // to 128, a period change of 2 instead of 8. A sweep of zero skips the division and applies
    // full depth at once.
    if (ins->vibratoSweep != 0) cv = c->autoVibratoSweep * cv / ins->vibratoSweep;
    c->periodDelta += cv >> 6;
    c->autoVibratoSweep += 1;
    if (c->autoVibratoSweep > ins->vibratoSweep) c->autoVibratoSweep = ins->vibratoSweep;
    c->autoVibratoPosition += ins->vibratoRate;
    if (c->autoVibratoPosition > 255) c->autoVibratoPosition -= 256;
    c->updateFlags |= updateFrequency;
}

// With tremorOn 3 and tremorOff 2, counts 0 to 2 leave volumeDelta alone and counts 3 and 4 cancel
// the volume.
void applyTremor(channel* c) {
    if (c->tremorCounter >= c->tremorOn) c->volumeDelta = -c->volume;
    c->tremorCounter = static_cast<std::uint8_t>(c->tremorCounter + 1);
    if (c->tremorCounter >= c->tremorOn + c->tremorOff) c->tremorCounter = 0;
    c->updateFlags |= updateVolume;
}

// Moves the period by four times portaSpeed per call and stops exactly on the target, from either
// side.
void applyTonePortamento(channel* c) {
    int speed = 4 * c->portaSpeed;
    if (c->period < c->portaTarget) {
        c->period += speed;
        if (c->period > c->portaTarget) c->period = c->portaTarget;
    } else if (c->period > c->portaTarget) {
        c->period -= speed;
        if (c->period < c->portaTarget) c->period = c->portaTarget;
    }
    c->updateFlags |= updateFrequency;
}

// The whole part goes in the high 32 bits and the fraction in the low: 66150 at a rate of 44100
// gives 1.5.
std::uint64_t stepForFrequency(int f) {
    std::uint64_t rate = static_cast<std::uint64_t>(playback.rate);
    std::uint64_t fu = static_cast<std::uint64_t>(f);
    return ((fu / rate) << 32) | (((fu % rate) << 32) / rate);
}

// The sample is read only when updateTrigger is set, and must then be valid. The trigger goes
// first because it may switch c->voice; volume precedes panning so that the final targets combine
// both new values.
void updateVoice(channel* c, sample* s, const song* sng) {
    voice* v = c->voice;
    // A zero sum would divide by zero below, so the voice keeps its previous step.
    if (c->period + c->periodDelta == 0) c->updateFlags &= static_cast<std::uint8_t>(~updateFrequency);

    if (c->updateFlags & updateTrigger) {
        // Each voice is paired with the one 32 places away. The old note stays behind with zero
        // targets to ramp out, while the copy takes the new sample and inherits panning and step.
        if (v->sample) {
            int other = v->index < 32 ? v->index + 32 : v->index - 32;
            voice* copy = &voices[other];
            *copy = *v;
            copy->index = other;
            v->volume = 0;
            v->targetLeft = 0;
            v->targetRight = 0;
            c->voice = copy;
            v = copy;
        }
        v->sample = s;
        if (static_cast<std::uint64_t>(v->startOffset) >=
                static_cast<std::uint64_t>(s->loopStart) + s->loopLength ||
            v->startOffset < 0)
            v->startOffset = 0;
        v->position = static_cast<std::uint64_t>(v->startOffset) << 32;
        v->direction = 1;
        v->startOffset = 0;
        // Starting from silence lets the new note ramp up to its targets.
        v->currentLeft = 0;
        v->currentRight = 0;
        v->rampRemaining = 0;
    }

    if (c->updateFlags & updateVolume) {
        // Volume 64, envelope 64, fade 65536 and global volume 64 give 127.5, truncated to 127.
        float product = static_cast<float>(c->volume + c->volumeDelta) *
                        static_cast<float>(c->volumeEnvelope.value) * static_cast<float>(c->fadeVolume) *
                        static_cast<float>(sng->globalVolume) * 7.4214768e-9f;
        int vol = static_cast<int>(product);
        v->volume = vol;
        v->targetLeft = v->panning * vol / 255;
        v->targetRight = (255 - v->panning) * vol / 255;
    }

    if (c->updateFlags & updatePanning) {
        // The envelope's reach shrinks towards the edges: four units per step at panning 128, none
        // below 32 or above 224.
        int P = c->panning + ((128 - std::abs(c->panning - 128)) / 32) * (c->panningEnvelope.value - 32);
        if (P < 0) P = 0;
        if (P > 255) P = 255;
        v->panning = P;
        v->targetLeft = v->volume * P / 255;
        v->targetRight = (255 - P) * v->volume / 255;
    }

    if (c->updateFlags & updateFrequency) {
        std::int64_t freq;
        // In linear mode 768 period units make an octave and 4608 gives 8363 Hz; otherwise
        // frequency is inverse to the period, so 1712 gives 8362.
        if (sng->flags & 1) {
            float exponent = (4608.0f - static_cast<float>(c->period) + static_cast<float>(c->periodDelta)) *
                             (1.0f / 768.0f);
            double f = 8363.0 * std::pow(2.0, static_cast<double>(exponent));
            freq = f < 2.0e9 ? static_cast<std::int64_t>(f)
                             : 2000000000; // beyond any pitch: keep the cast defined
        } else {
            freq = 14317056 / (c->period + c->periodDelta);
        }
        // The floor of 100 also catches negative results from a negative period sum.
        int f = freq < 100 ? 100 : static_cast<int>(freq);
        v->step = stepForFrequency(f);
    }

    // Coming last, a rewind overrides any start offset the trigger has just applied.
    if (c->updateFlags & updateRewind) {
        v->position = 0;
        v->startOffset = 0;
    }
    // A voice started before any frequency was set still plays: at the lowest frequency.
    if (v->step == 0) v->step = stepForFrequency(100);
}
