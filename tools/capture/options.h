// Command line of zanthopia-capture, and the arithmetic that ties frames to music samples.
#pragma once

#include "kernel/kernel.h"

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
    std::string video;          // a video through ffmpeg; the container follows the file name
    std::string log;            // one line per written frame: file, show time, order, row, scene
    bool lossless = false;      // .mkv only: FFV1 and FLAC
    int crf = -1;               // the encoder's constant quality; -1: the format's default
    std::string preset;         // the encoder's speed/profile name; empty: the format's default
    int supersample = 1;        // render at K times the size and filter down
    int motionBlur = 1;         // sub-frames averaged into each frame
    double shutter = 0.5;       // fraction of the frame interval the sub-frames span
    bool quiet = false;         // no progress line
    bool dryRun = false;        // render and read back every frame, write no file

    // The frames written, as frame numbers counted from the start of playback.
    std::int64_t firstFrame() const;
    std::int64_t frameCount() const;
    int renderWidth() const { return width * supersample; }
    int renderHeight() const { return height * supersample; }
};

// One pass through the song's order list: 30 patterns of 128 rows of 3 ticks of 810 frames at 44.1 kHz.
constexpr double songSeconds = 30.0 * 128 * 3 * 810 / 44100;
// The largest picture the device renders: the supersampled size is limited by it.
constexpr int maxRenderSide = 16384;

enum class parseResult {
    ok,
    handled,  // --help, --version or a malformed command line: printed already, exit with status
    noOutput, // neither --out, --video nor --dry-run: print the help (in error), status 2
    bad,      // a value out of range or options that do not go together: one line in error, status 2
};

// Parses argv[1..] with the tools' shared command line.
parseResult parseCaptureOptions(int argc, const char* const* argv, captureOptions& options,
                                std::string& error, int& status);

// The first music sample of frame k at fps frames per second (rounded down).
std::int64_t frameSample(std::int64_t frame, int fps);
// Virtual time of frame k in nanoseconds after the start of playback (rounded up).
using kernel::frameNanoseconds;
// Virtual time of sub-frame i of n of frame k: the sub-frames are spread evenly over the first
// `shutter` of the frame interval, the first at the frame's own time.
std::int64_t subframeNanoseconds(std::int64_t frame, int i, int n, double shutter, int fps);
