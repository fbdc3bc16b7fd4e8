#include "voices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>

namespace compose {
namespace {

constexpr double twoPi = 6.283185307179586;
constexpr double c4Hz = 261.6255653005986; // equal temperament, A4 = 440 Hz

// A small deterministic noise source (xorshift32), uniform in [-1, 1).
struct noiseSource {
    std::uint32_t state;
    explicit noiseSource(std::uint32_t seed) : state(seed ? seed : 1u) {}
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
    std::uint32_t below(std::uint32_t n) {
        next();
        return state % n;
    }
};

// Second-order filter sections (the usual audio cookbook forms).
struct biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double run(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

enum class filterKind { lowpass, highpass, bandpass };

biquad makeFilter(filterKind kind, double hz, double q, double rate) {
    double w = twoPi * hz / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    double a0 = 1 + alpha;
    biquad f;
    switch (kind) {
    case filterKind::lowpass:
        f.b0 = (1 - cw) / 2, f.b1 = 1 - cw, f.b2 = (1 - cw) / 2;
        break;
    case filterKind::highpass:
        f.b0 = (1 + cw) / 2, f.b1 = -(1 + cw), f.b2 = (1 + cw) / 2;
        break;
    case filterKind::bandpass: // 0 dB at the centre
        f.b0 = alpha, f.b1 = 0, f.b2 = -alpha;
        break;
    }
    f.a1 = -2 * cw, f.a2 = 1 - alpha;
    f.b0 /= a0, f.b1 /= a0, f.b2 /= a0, f.a1 /= a0, f.a2 /= a0;
    return f;
}

// A sample from floating-point frames: peak-normalised to `peak` of full scale, rounded, with a
// linear fade over the last `fadeFrames` frames (one-shots end at exactly 0, so no click).
xmw::sample quantise(std::vector<double> x, bool sixteenBit, double peak = 0.99, std::size_t fadeFrames = 0) {
    for (std::size_t i = 0; i < fadeFrames && i < x.size(); ++i)
        x[x.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fadeFrames);
    double top = 1e-12;
    for (double v : x)
        top = std::max(top, std::fabs(v));
    double full = sixteenBit ? 32767.0 : 127.0;
    double scale = full * peak / top;
    xmw::sample s;
    s.sixteenBit = sixteenBit;
    s.frames.reserve(x.size());
    for (double v : x)
        s.frames.push_back(static_cast<std::int16_t>(std::lround(v * scale)));
    return s;
}

void setLoop(xmw::sample& s, std::size_t start, std::size_t length,
             xmw::loopKind kind = xmw::loopKind::forward) {
    s.loop = kind;
    s.loopStart = static_cast<std::uint32_t>(start);
    s.loopLength = static_cast<std::uint32_t>(length);
}

// A one-pole high-pass at a few hertz: takes the DC out of decaying one-shots.
void blockDc(std::vector<double>& x, double rate, double hz = 12.0) {
    double r = std::exp(-twoPi * hz / rate), previousIn = 0, previousOut = 0;
    for (double& v : x) {
        double out = v - previousIn + r * previousOut;
        previousIn = v, previousOut = out;
        v = out;
    }
}

// Removes the mean of a looped stretch so that a sustained loop carries no DC.
void removeMean(std::vector<double>& x, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += x[i];
    double mean = sum / static_cast<double>(x.size() - from);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] -= mean;
}

// --- tonal building blocks -------------------------------------------------------------------

// A harmonic tone with `cycleFrames` frames per period: an attack of `attackCycles` periods in
// which the spectrum moves from amp(h, 0) to amp(h, 1), then `loopCycles` periods at amp(h, 1)
// that form the loop. Every harmonic is a whole multiple of the fundamental and phases come from
// a table of one period, so the loop is exact.
std::vector<double> harmonicTone(int cycleFrames, int attackCycles, int loopCycles,
                                 const std::function<double(int h, double progress)>& amp,
                                 std::uint32_t seed) {
    const int n = cycleFrames, harmonics = n / 2 - 1;
    std::vector<double> table(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        table[static_cast<std::size_t>(i)] = std::sin(twoPi * i / n);
    noiseSource rng(seed);
    std::vector<int> phase(static_cast<std::size_t>(harmonics + 1));
    for (int h = 1; h <= harmonics; ++h)
        phase[static_cast<std::size_t>(h)] = static_cast<int>(rng.below(static_cast<std::uint32_t>(n)));
    // Where the fundamental starts decides the offset that a note cut after part of a period
    // leaves: a sine start biases every short note upwards, a cosine start downwards; an eighth of
    // a period in between leaves the bass line's sixteenths without DC.
    phase[1] = n / 8;

    const int attackFrames = attackCycles * n, total = attackFrames + loopCycles * n;
    std::vector<double> x(static_cast<std::size_t>(total));
    std::vector<double> a(static_cast<std::size_t>(harmonics + 1));
    for (int t = 0; t < total; ++t) {
        // The spectrum is re-evaluated once per quarter period: smooth enough, and cheap.
        if (t % std::max(1, n / 4) == 0) {
            double progress = attackFrames > 0 ? std::min(1.0, static_cast<double>(t) / attackFrames) : 1.0;
            for (int h = 1; h <= harmonics; ++h)
                a[static_cast<std::size_t>(h)] = amp(h, progress);
        }
        double v = 0;
        for (int h = 1; h <= harmonics; ++h) {
            double ah = a[static_cast<std::size_t>(h)];
            if (ah == 0) continue;
            v += ah * table[static_cast<std::size_t>((h * t + phase[static_cast<std::size_t>(h)]) % n)];
        }
        x[static_cast<std::size_t>(t)] = v;
    }
    return x;
}

struct oscillator {
    int cycles;    // whole periods in the loop
    double weight; // level
    bool square;   // odd harmonics only, else a saw
};

// A loop of `loopFrames` frames in which each oscillator runs a whole number of periods: detuned
// saws or squares that beat against each other and still loop seamlessly. `baseCycles` is the
// fundamental that plays C4; `brightness` the harmonic (of that fundamental) where the gentle
// low-pass starts.
std::vector<double> ensembleLoop(int loopFrames, int baseCycles, const std::vector<oscillator>& oscillators,
                                 double brightness, std::uint32_t seed) {
    const std::size_t n = static_cast<std::size_t>(loopFrames);
    std::vector<double> table(n);
    for (std::size_t i = 0; i < n; ++i)
        table[i] = std::sin(twoPi * static_cast<double>(i) / loopFrames);
    noiseSource rng(seed);
    std::vector<double> x(n, 0.0);
    for (const oscillator& o : oscillators) {
        for (int h = 1; static_cast<long>(o.cycles) * h < loopFrames / 2; ++h) {
            if (o.square && h % 2 == 0) continue;
            double relative = static_cast<double>(o.cycles) * h / baseCycles;
            double lp = 1.0 / std::sqrt(1.0 + std::pow(relative / brightness, 4.0));
            double a = o.weight * lp / h;
            if (a < 1e-4) continue;
            std::size_t step = static_cast<std::size_t>(o.cycles) * static_cast<std::size_t>(h) % n;
            std::size_t index = rng.below(static_cast<std::uint32_t>(n));
            for (std::size_t t = 0; t < n; ++t) {
                x[t] += a * table[index];
                index += step;
                if (index >= n) index -= n;
            }
        }
    }
    return x;
}

// A stationary noise loop: periodic white noise through `filters`, run three times round so that
// the filters have settled into the period, of which the last round is kept.
std::vector<double> noiseLoop(std::size_t frames, std::vector<biquad> filters, std::uint32_t seed,
                              const std::function<double(std::size_t t)>& extra = nullptr) {
    noiseSource rng(seed);
    std::vector<double> source(frames);
    for (std::size_t t = 0; t < frames; ++t)
        source[t] = rng.next() + (extra ? extra(t) : 0.0);
    std::vector<double> x(frames);
    for (int round = 0; round < 3; ++round)
        for (std::size_t t = 0; t < frames; ++t) {
            double v = source[t];
            for (biquad& f : filters)
                v = f.run(v);
            x[t] = v;
        }
    return x;
}

// A square wave of `hz` at `rate`, from its phase at frame t (hats and cymbals: metallic partials).
double squareAt(double hz, double t, double rate) {
    return std::sin(twoPi * hz * t / rate) >= 0 ? 1.0 : -1.0;
}

// Metallic partials of a cymbal (close to the classic six-oscillator ratios), in Hz.
constexpr double metalHz[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

// Rates: 8363 Hz x 2^(n/12) gives a relative note of n and finetune 0.
double rateForRelativeNote(int n) {
    return 8363.0 * std::pow(2.0, n / 12.0);
}

// --- the voices -------------------------------------------------------------------------------

xmw::sample kick() {
    const double rate = rateForRelativeNote(12);
    const std::size_t frames = static_cast<std::size_t>(0.30 * rate);
    noiseSource rng(0x4b1c);
    biquad clickFilter = makeFilter(filterKind::lowpass, 3000, 0.7, rate);
    std::vector<double> x(frames);
    double phase = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        double hz = 47 + 125 * std::exp(-t / 0.032) + 260 * std::exp(-t / 0.004);
        // A short body: the kick must be gone before the pushes four rows later.
        double body = std::sin(twoPi * phase) * std::exp(-t / 0.11);
        phase += hz / rate;
        double click = clickFilter.run(rng.next()) * std::exp(-t / 0.003) * 0.6;
        x[i] = std::tanh(1.8 * (body + click));
    }
    blockDc(x, rate);
    xmw::sample s = quantise(x, false, 0.99, static_cast<std::size_t>(0.02 * rate));
    tuneToRate(s, rate);
    return s;
}

xmw::sample snare() {
    const double rate = rateForRelativeNote(19);
    const std::size_t frames = static_cast<std::size_t>(0.20 * rate);
    noiseSource rng(0x5a4e);
    biquad hp = makeFilter(filterKind::highpass, 1200, 0.7, rate);
    biquad peak = makeFilter(filterKind::bandpass, 5200, 0.8, rate);
    std::vector<double> x(frames);
    double p1 = 0, p2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        double tone = 0.55 * std::sin(twoPi * p1) * std::exp(-t / 0.045) +
                      0.3 * std::sin(twoPi * p2) * std::exp(-t / 0.025);
        p1 += (180 + 60 * std::exp(-t / 0.01)) / rate;
        p2 += 330 / rate;
        double n = rng.next();
        double noise = (hp.run(n) + 0.6 * peak.run(n)) * std::exp(-t / 0.065);
        x[i] = std::tanh(1.4 * (tone + noise));
    }
    blockDc(x, rate);
    xmw::sample s = quantise(x, false, 0.99, static_cast<std::size_t>(0.02 * rate));
    tuneToRate(s, rate);
    return s;
}

xmw::sample clap() {
    const double rate = rateForRelativeNote(17);
    const std::size_t frames = static_cast<std::size_t>(0.20 * rate);
    noiseSource rng(0xc1a9);
    biquad band = makeFilter(filterKind::bandpass, 1150, 1.2, rate);
    biquad hp = makeFilter(filterKind::highpass, 600, 0.7, rate);
    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        // Three quick strikes, then the room.
        double env = std::exp(-t / 0.055) * 0.7;
        for (double at : {0.0, 0.010, 0.021})
            if (t >= at) env += std::exp(-(t - at) / 0.0035);
        x[i] = hp.run(band.run(rng.next())) * env;
    }
    blockDc(x, rate);
    xmw::sample s = quantise(x, false, 0.99, static_cast<std::size_t>(0.02 * rate));
    tuneToRate(s, rate);
    return s;
}

xmw::sample closedHat() {
    const double rate = rateForRelativeNote(24);
    const std::size_t frames = static_cast<std::size_t>(0.07 * rate);
    noiseSource rng(0x4a7c);
    biquad band = makeFilter(filterKind::bandpass, 9500, 1.0, rate);
    biquad hp = makeFilter(filterKind::highpass, 7000, 0.7, rate);
    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i);
        double metal = 0;
        for (double hz : metalHz)
            metal += squareAt(hz * 1.7, t, rate);
        double v = hp.run(band.run(metal / 6 + 0.8 * rng.next()));
        x[i] = v * std::exp(-t / rate / 0.014);
    }
    xmw::sample s = quantise(x, false, 0.99, static_cast<std::size_t>(0.01 * rate));
    tuneToRate(s, rate);
    return s;
}

// Cymbal loops: metal partials quantised to whole periods of the loop, plus noise, filtered round
// the loop. The instrument's envelope shapes the hit.
std::vector<double> cymbalLoop(std::size_t frames, double rate, double metalScale, double metalLevel,
                               double highpassHz, std::uint32_t seed) {
    std::vector<double> cycles;
    for (double hz : metalHz)
        cycles.push_back(std::round(hz * metalScale * static_cast<double>(frames) / rate));
    auto metal = [&](std::size_t t) {
        double v = 0;
        for (double c : cycles)
            v += std::sin(twoPi * c * static_cast<double>(t) / static_cast<double>(frames)) >= 0 ? 1.0 : -1.0;
        return metalLevel * v / 6;
    };
    std::vector<biquad> filters = {
        makeFilter(filterKind::highpass, highpassHz, 0.7, rate),
        makeFilter(filterKind::highpass, highpassHz, 0.7, rate),
        makeFilter(filterKind::lowpass, std::min(15000.0, rate * 0.45), 0.7, rate)};
    std::vector<double> x = noiseLoop(frames, filters, seed, metal);
    removeMean(x, 0);
    return x;
}

xmw::sample openHat() {
    const double rate = rateForRelativeNote(24);
    const std::size_t frames = 4096;
    xmw::sample s = quantise(cymbalLoop(frames, rate, 1.7, 1.0, 6500, 0x0bea), false);
    setLoop(s, 0, frames, xmw::loopKind::pingPong);
    tuneToRate(s, rate);
    return s;
}

xmw::sample crash() {
    const double rate = rateForRelativeNote(19);
    const std::size_t frames = 12288;
    xmw::sample s = quantise(cymbalLoop(frames, rate, 2.3, 0.6, 3500, 0xc7a5), false);
    setLoop(s, 0, frames, xmw::loopKind::pingPong);
    tuneToRate(s, rate);
    return s;
}

xmw::sample sweep() {
    const double rate = rateForRelativeNote(12);
    const std::size_t frames = 4096;
    std::vector<biquad> filters = {makeFilter(filterKind::bandpass, 1800, 1.5, rate),
                                   makeFilter(filterKind::highpass, 300, 0.7, rate)};
    std::vector<double> x = noiseLoop(frames, filters, 0x5ee9);
    removeMean(x, 0);
    xmw::sample s = quantise(x, false);
    setLoop(s, 0, frames, xmw::loopKind::pingPong);
    tuneToRate(s, rate);
    return s;
}

// A sub drop: a sine falling from 90 Hz to 41 Hz, then one exact period of 41 Hz as the loop.
xmw::sample boom() {
    const double rate = rateForRelativeNote(0);
    const int loopFrames = 204; // one period of 41 Hz at 8363 Hz
    const double endHz = rate / loopFrames;
    const std::size_t attack = static_cast<std::size_t>(0.25 * rate);
    std::vector<double> x;
    double phase = 0;
    for (std::size_t i = 0; i < attack; ++i) {
        double t = static_cast<double>(i) / rate;
        double hz = endHz + (90 - endHz) * std::exp(-t / 0.05);
        x.push_back(std::sin(twoPi * phase));
        phase += hz / rate;
    }
    // The loop continues the phase, at the end pitch, for exactly one period.
    for (int i = 0; i < loopFrames; ++i)
        x.push_back(std::sin(twoPi * (phase + static_cast<double>(i) / loopFrames)));
    for (double& v : x)
        v = std::tanh(1.3 * v);
    xmw::sample s = quantise(x, false);
    setLoop(s, attack, static_cast<std::size_t>(loopFrames));
    tuneToRate(s, rate);
    return s;
}

// Saw-square bass whose filter closes over the first periods: 128 frames per period, so C-2 plays
// at about 8.4 kHz and 63 harmonics reach 4 kHz.
xmw::sample bass() {
    auto amp = [](int h, double progress) {
        double cutoff = 22.0 * std::pow(6.0 / 22.0, progress); // in harmonics
        double tone = (h % 2 == 1 ? 1.0 : 0.6) / h;
        double lp = 1.0 / std::sqrt(1.0 + std::pow(h / cutoff, 4.0));
        double resonance = 1.0 + 0.8 * std::exp(-std::pow((h - cutoff) / 1.5, 2.0));
        return tone * lp * resonance;
    };
    const int n = 128;
    std::vector<double> x = harmonicTone(n, 12, 1, amp, 0xba55);
    for (double& v : x)
        v = std::tanh(1.2 * v / 0.6) * 0.6; // a touch of drive
    // The drive bends each period a little off centre, differently as the filter closes: take out
    // each period's own mean, so that the short notes of a bass line carry no DC.
    for (std::size_t start = 0; start < x.size(); start += n) {
        double mean = 0;
        for (std::size_t i = start; i < start + n; ++i)
            mean += x[i];
        mean /= n;
        for (std::size_t i = start; i < start + n; ++i)
            x[i] -= mean;
    }
    xmw::sample s = quantise(x, false);
    setLoop(s, 12 * n, n);
    tuneToRate(s, c4Hz * n);
    return s;
}

// Plucked square-saw: bright attack closing to a soft tone. 64 frames per period.
xmw::sample pluck() {
    auto amp = [](int h, double progress) {
        double cutoff = 26.0 * std::pow(3.0 / 26.0, std::sqrt(progress));
        double tone = (h % 2 == 1 ? 1.0 : 0.35) / h;
        return tone / std::sqrt(1.0 + std::pow(h / cutoff, 4.0));
    };
    const int n = 64;
    std::vector<double> x = harmonicTone(n, 28, 1, amp, 0x91ac);
    xmw::sample s = quantise(x, false);
    setLoop(s, 28 * n, n);
    tuneToRate(s, c4Hz * n);
    return s;
}

// Five detuned saws and a sub square, 13.5 cents apart, in an 8192-frame loop (64 frames per period).
xmw::sample pad() {
    const int base = 128, frames = 8192;
    std::vector<oscillator> oscillators = {{126, 0.45, false}, {127, 0.75, false}, {128, 1.0, false},
                                           {129, 0.75, false}, {130, 0.45, false}, {64, 0.5, true}};
    std::vector<double> x = ensembleLoop(frames, base, oscillators, 7.0, 0x9ad0);
    xmw::sample s = quantise(x, true, 0.95);
    setLoop(s, 0, static_cast<std::size_t>(frames));
    tuneToRate(s, c4Hz * frames / base);
    return s;
}

// Two saws and a square a little apart plus an octave: the lead. 64 frames per period.
xmw::sample lead() {
    const int base = 128, frames = 8192;
    std::vector<oscillator> oscillators = {
        {128, 1.0, false}, {129, 0.8, false}, {127, 0.5, true}, {256, 0.25, false}};
    std::vector<double> x = ensembleLoop(frames, base, oscillators, 12.0, 0x1ead);
    xmw::sample s = quantise(x, false);
    setLoop(s, 0, static_cast<std::size_t>(frames));
    tuneToRate(s, c4Hz * frames / base);
    return s;
}

// A two-operator bell: modulator at 3.5 times the carrier, so the waveform repeats every two
// carrier periods (64 frames); the modulation index decays over the attack.
xmw::sample bell() {
    const int n = 32, loopFrames = 2 * n, attackFrames = 96 * loopFrames;
    std::vector<double> x;
    for (int t = 0; t < attackFrames + loopFrames; ++t) {
        double progress = std::min(1.0, static_cast<double>(t) / attackFrames);
        double index = 0.35 + 2.6 * std::exp(-5.0 * progress);
        double phase = static_cast<double>(t) / n;
        x.push_back(std::sin(twoPi * phase + index * std::sin(twoPi * 3.5 * phase)) +
                    0.25 * std::sin(twoPi * 2 * phase));
    }
    removeMean(x, static_cast<std::size_t>(attackFrames));
    xmw::sample s = quantise(x, false);
    setLoop(s, static_cast<std::size_t>(attackFrames), loopFrames);
    tuneToRate(s, c4Hz * n);
    return s;
}

const std::map<std::string, xmw::sample (*)()>& voiceTable() {
    static const std::map<std::string, xmw::sample (*)()> table = {
        {"kick", kick},   {"snare", snare}, {"clap", clap}, {"closedhat", closedHat}, {"openhat", openHat},
        {"crash", crash}, {"sweep", sweep}, {"boom", boom}, {"bass", bass},           {"pad", pad},
        {"lead", lead},   {"pluck", pluck}, {"bell", bell},
    };
    return table;
}

} // namespace

bool synthesiseVoice(const std::string& name, xmw::sample& out) {
    auto it = voiceTable().find(name);
    if (it == voiceTable().end()) return false;
    out = it->second();
    out.name = name;
    return true;
}

const std::vector<std::string>& voiceNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& [name, make] : voiceTable())
            v.push_back(name);
        return v;
    }();
    return names;
}

double c4Rate(const xmw::sample& s) {
    // Linear table: period of C-4 is 4608 - 64 x relativeNote - finetune / 2 (truncated).
    int units = 64 * s.relativeNote + s.finetune / 2;
    return 8363.0 * std::pow(2.0, units / 768.0);
}

double tuneToRate(xmw::sample& s, double rate) {
    double units = 768.0 * std::log2(rate / 8363.0);
    int relative = static_cast<int>(std::lround(units / 64.0));
    int fine = static_cast<int>(std::lround(units - 64.0 * relative)); // -32..32 sixty-fourths of a semitone
    s.relativeNote = static_cast<std::int8_t>(relative);
    s.finetune = static_cast<std::int8_t>(std::clamp(2 * fine, -128, 126));
    return c4Rate(s);
}

} // namespace compose
