// Command line of zanthopia-capture, and the arithmetic that ties frames to music samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A frame rate as video files store it: num/den frames per second (30000/1001 is "29.97").
struct frameRate {
    std::int64_t num = 60, den = 1;
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
    std::string text() const; // "60" or "30000/1001", as ffmpeg takes it
    bool operator==(const frameRate&) const = default;
};

struct captureOptions {
    frameRate fps;
    int width = 800;
    int height = 600;
    double from = 0;                         // seconds of show time before the first written frame
    double seconds = -1;                     // length to capture; -1: not given
    std::int64_t frames = -1;                // or a frame count; -1: not given
    std::vector<double> stills;              // show times of single frames to write instead of a run
    std::string outDir;                      // PNG frames and music.wav
    std::string video;                       // a video through ffmpeg; the container follows the file name
    std::string log;                         // one line per written frame: file, show time, order, row, scene
    bool lossless = false;                   // .mkv only: FFV1 and FLAC
    int crf = -1;                            // the encoder's constant quality; -1: the format's default
    std::string preset;                      // the encoder's speed/profile name; empty: the format's default
    int supersample = 1;                     // render at K times the size and filter down
    int motionBlur = 1;                      // sub-frames averaged into each frame
    double shutter = 0.5;                    // fraction of the frame interval the sub-frames span
    bool quiet = false;                      // no progress line
    bool dryRun = false;                     // render and read back every frame, write no file
    std::int64_t startNumber = 0;            // the file number of the show's frame 0
    int segment = 0, segments = 0;           // --segment I/N: part I (from 1) of N of the range; 0: whole
    bool overwrite = false;                  // -y: replace an existing video, clear a folder of old frames
    bool noOverwrite = false;                // -n: never
    std::string format;                      // the container, where the video's name has no extension ("-")
    int keyint = -1;                         // frames between keyframes at most; -1: two seconds' worth
    std::vector<std::string> metadata;       // KEY=VALUE tags of the video (--title is title=...)
    std::string pixelFormat;                 // empty: the format's default
    std::string audioCodec;                  // empty: the format's default
    std::string audioBitrate;                // "192k"; empty: the codec's default
    std::vector<std::string> encoderOptions; // extra "-KEY VALUE" pairs for ffmpeg's output
    std::vector<std::string> join;           // segments to join into --video or --out

    // The range the options choose (--from, --seconds, --frames; the whole song by default), in
    // frames counted from the start of playback; a segment is its own part of it.
    std::int64_t rangeFirst() const;
    std::int64_t rangeCount() const;
    // The frames written, as frame numbers counted from the start of playback.
    std::int64_t firstFrame() const;
    std::int64_t frameCount() const;
    int renderWidth() const { return width * supersample; }
    int renderHeight() const { return height * supersample; }
};

constexpr int sampleRate = 44100;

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

// "60", "29.97", "30000/1001": whole numbers, fractions and decimals; the decimals that broadcast
// rates are written as (23.976, 29.97, 59.94, 119.88) stand for N*1000/1001. False when not a
// rate from 1 to 1000 frames per second.
bool parseFrameRate(const std::string& text, frameRate& rate);
// The music samples played before frame k: round(k * 44100 * den / num), from k alone, so that
// captures of adjacent ranges join sample for sample.
std::int64_t frameSample(std::int64_t frame, frameRate fps);
// Virtual time of frame k in nanoseconds after the start of playback: k * den / num s, rounded up.
std::int64_t frameNanoseconds(std::int64_t frame, frameRate fps);
// The time at which `sample` samples have been played (rounded up).
std::int64_t sampleNanoseconds(std::int64_t sample);
// Virtual time of sub-frame i of n of frame k: the sub-frames are spread evenly over the first
// `shutter` of the frame interval, the first at the frame's own time.
std::int64_t subframeNanoseconds(std::int64_t frame, int i, int n, double shutter, frameRate fps);
// The frames [first, first + count) of part `index` (from 1) of `parts` of a range.
void segmentFrames(std::int64_t rangeFirst, std::int64_t rangeCount, int index, int parts,
                   std::int64_t& first, std::int64_t& count);
