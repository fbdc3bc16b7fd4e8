// Command line of zanthopia-capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct captureOptions {
    int fps = 60;
    int width = 800;
    int height = 600;
    double from = 0;            // seconds of show time before the first written frame
    double seconds = -1;        // length to capture; -1: not given
    std::int64_t frames = -1;   // or a frame count; -1: not given
    std::vector<double> stills; // show times of single frames to write instead of a run
    std::string outDir;         // PNG frames and music.wav
    std::string video;          // an .mp4 through ffmpeg
    std::string log;            // one line per written frame: file, show time, order, row, scene
    bool quiet = false;         // no progress line
    bool dryRun = false;        // render and read back every frame, write no file
    bool help = false;

    // The frames written, as frame numbers counted from the start of playback.
    std::int64_t firstFrame() const;
    std::int64_t frameCount() const;
};

// One pass through the song's order list: 30 patterns of 128 rows of 3 ticks of 810 frames at 44.1 kHz.
constexpr double songSeconds = 30.0 * 128 * 3 * 810 / 44100;

// Parses argv[1..]; on a bad option returns false with a one-line error.
bool parseCaptureOptions(int argc, const char* const* argv, captureOptions& options, std::string& error);
extern const char* const captureUsage;

// The first music sample of frame k at fps frames per second (rounded down).
std::int64_t frameSample(std::int64_t frame, int fps);
// Virtual time of frame k in nanoseconds after the start of playback (rounded up).
std::int64_t frameNanoseconds(std::int64_t frame, int fps);
