// Where the frames of a capture go: PNG files and music.wav in a directory, a video through
// ffmpeg, a log line per frame. Every write is checked; the first failure stops the capture.
// However it ends, what is kept is consistent: the first n complete frames with a music.wav of
// exactly their length, and a video of the frames it was given; no temporary file is left.
#pragma once

#include "common/outputfile.h"
#include "framewriter.h"
#include "musicfile.h"
#include "options.h"
#include "picture.h"
#include "videoencoder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct frameRecord {
    double showTime = 0;
    int order = 0, row = 0, scene = 0;
};

class captureOutputs {
  public:
    ~captureOutputs();
    // Each returns false with a reason naming the file.
    // Frames numbered from firstNumber on. With `clear`, an earlier capture's frames and music.wav
    // are removed first; the partial files a killed run left are removed always.
    bool openFrames(const std::string& directory, std::int64_t firstNumber, bool withMusic, bool clear,
                    std::string& error);
    // The video into `path`, a named pipe directly; with streamFd >= 0 (for "-") into that.
    bool openVideo(const videoFormat& format, int width, int height, frameRate rate, const std::string& path,
                   int streamFd, std::string& error);
    bool openLog(const std::string& path, std::string& error);

    // One finished frame and the music that plays during it (empty without music); `musicEnd` is
    // where the music of the frames so far ends, in sample frames from the first frame's start.
    void deliver(capturedFrame frame, const std::vector<std::int16_t>& music, const frameRecord& record,
                 std::int64_t musicEnd);
    // Music that came after its frame (the rest of the last frame's).
    void deliverMusic(const std::vector<std::int16_t>& music);
    // A picture buffer to render into again, when one is free.
    std::vector<std::uint32_t> spare();
    // The first failure so far, if any.
    bool failed(std::string& error);
    // Output bytes so far (frames, music, video).
    std::uint64_t bytes();

    struct result {
        std::int64_t frames = 0; // frames kept
        bool video = false;      // the video is complete and in place
        bool music = false;      // music.wav is complete and in place
        std::string error;       // the first failure, or empty
        bool folderGone = false; // the --out folder was removed during the capture
    };
    // Ends every output: waits for queued frames, completes music.wav and the video, closes the log.
    result finish();

  private:
    void fail(const std::string& error);
    std::string directory, videoPath, videoTemporary, logPath;
    std::optional<pngQueue> pngs;
    std::optional<musicFile> music;
    std::optional<videoEncoder> video;
    toolcli::outputFile logFile;
    std::FILE* log = nullptr; // logFile's stream while open
    std::string firstError;
    std::int64_t delivered = 0;
    std::vector<std::int64_t> musicEnds; // sample frames of music.wav after each delivered frame
    bool directVideo = false;            // written to a pipe or standard output: no temporary, no rename
};
