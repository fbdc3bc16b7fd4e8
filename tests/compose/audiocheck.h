// Measurements on rendered music, for the checks of the show's module.
//
// [SECTION] Loudness   integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks, gates)
// [SECTION] Envelope   short RMS envelopes in dB and onsets in them
// [SECTION] Levels     peak, DC and per-channel energy
//
// All functions take interleaved stereo 16-bit samples at `rate` frames per second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audiocheck {

// [SECTION] Loudness
// Integrated loudness in LUFS (absolute gate -70 LUFS, relative gate -10 LU); -inf for silence.
double integratedLoudness(const std::vector<std::int16_t>& stereo, int rate);

// [SECTION] Envelope
// Mean power of both channels over consecutive windows of `windowFrames`, in dB relative to full
// scale (a full-scale square is 0 dB); silent windows give -120.
std::vector<double> envelopeDb(const std::vector<std::int16_t>& stereo, std::size_t windowFrames);

// The rise of the envelope at window i, in dB: the larger power of windows i and i + 1 over the
// mean power of the four windows before i (0 when the level does not rise). Averaging before
// keeps the ripple of low notes in short windows from looking like an onset.
double riseAt(const std::vector<double>& envelope, std::size_t i);

// The largest rise of the windows whose start lies within `tolerance` windows of window `centre`.
double largestRiseNear(const std::vector<double>& envelope, std::size_t centre, std::size_t tolerance);

// [SECTION] Levels
struct levels {
    int peak = 0;                     // largest |sample| over both channels
    double dcLeft = 0, dcRight = 0;   // mean sample value, in full-scale units (-1..1)
    double rmsLeft = 0, rmsRight = 0; // in full-scale units
    double correlation = 0;           // of the two channels
};
levels measureLevels(const std::vector<std::int16_t>& stereo);

// Correlation of two envelopes (same window size) allowing a shift of up to `maxShift` windows:
// the best Pearson correlation over the shifts.
double envelopeCorrelation(const std::vector<double>& a, const std::vector<double>& b, int maxShift);

// How far apart two envelopes (dB, same window size) are in shape: the mean absolute difference
// after each has its own mean removed, at the best shift of up to `maxShift` windows. Suited to
// steady passages, where correlation says little because the envelopes barely move.
double envelopeDistance(const std::vector<double>& a, const std::vector<double>& b, int maxShift);

} // namespace audiocheck
