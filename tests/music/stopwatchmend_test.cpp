// The song handle's stopwatch mend on simulated clocks: frames at 60 Hz, the heard position in
// 20 ms blocks some latency behind the stopwatch, with the interruptions a player meets.
#include "music/stopwatchmend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double frame = 1.0 / 60, block = 0.02, latency = 0.35;

struct scenario {
    std::string name;
    double seconds;
    // The stopwatch and the music's own time (before the latency and the blocks) at frame n.
    std::function<double(int)> stopwatch;
    std::function<double(double)> music; // of the stopwatch
    int steps;                           // times the shift moves by more than 10 ms between frames
    double stepTotal;                    // what those moves add up to
    double settledBy;                    // the offset is within 0.1 s of the learnt one from here on
};

double heardOf(double music) {
    return music <= 0 ? 0 : std::floor(music / block) * block;
}

// The audio clock stands still over [from, from + length) and plays on from where it stopped.
std::function<double(double)> suspended(std::initializer_list<double> starts, double length) {
    std::vector<double> at(starts);
    return [at, length](double t) {
        double music = t - latency;
        for (double from : at)
            music -= std::clamp(t - from, 0.0, length);
        return music;
    };
}

const double song = 100.0; // the heard position starts over after 100 s

const scenario scenarios[] = {
    {"steady", 60, [](int n) { return n * frame; }, [](double t) { return t - latency; }, 0, 0, 1},
    {"one 3 s suspension", 30, [](int n) { return n * frame; }, suspended({10}, 3), 1, -3, 14},
    {"three 3 s suspensions", 40, [](int n) { return n * frame; }, suspended({5, 15, 25}, 3), 3, -9, 29},
    // The sound card's clock 0.17 ms/s slow against the system's: eased, never stepped.
    {"slow drift", 600, [](int n) { return n * frame; },
     [](double t) { return (t - latency) * (1 - 0.00017); }, 0, 0, 1},
    // A stopped process: the stopwatch jumps 5 s at once; the device plays on from where it was.
    {"stopped process", 20, [](int n) { return n * frame + (n >= 600 ? 5.0 : 0.0); },
     [](double t) { return t - latency - std::clamp(t - 10.0, 0.0, 5.0); }, 1, -5, 16},
    {"heard position starts over", 130, [](int n) { return n * frame; },
     [](double t) { return std::fmod(t - latency, song); }, 0, 0, 1},
};

TEST(StopwatchMend, KeepsThePictureWithTheMusic) {
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        stopwatchMend mend;
        double previousShift = 0, stepSum = 0, worst = 0, heardTotal = 0, lastHeard = 0;
        int steps = 0;
        for (int n = 0; n * frame < s.seconds; ++n) {
            const double t = s.stopwatch(n);
            const double heard = heardOf(s.music(t));
            heardTotal += heard >= lastHeard ? heard - lastHeard : 0; // the song's restarts counted on
            lastHeard = heard;
            const double mended = mend.mended(t, heard);
            const double change = mend.shift() - previousShift;
            previousShift = mend.shift();
            if (std::fabs(change) > 0.01) {
                ++steps;
                stepSum += change;
            }
            const double offset = mended - heardTotal;
            if (t >= s.settledBy && t >= stopwatchMend::learnUntil)
                worst = std::max(worst, std::fabs(offset - mend.reference()));
        }
        EXPECT_NEAR(mend.reference(), latency + block / 2, 0.03);
        EXPECT_EQ(steps, s.steps);
        EXPECT_NEAR(stepSum, s.stepTotal, 0.05);
        EXPECT_LT(worst, stopwatchMend::band);
    }
}

} // namespace
