// The video output: one ffmpeg process taking raw BGRA pictures on one pipe and the music as
// 16-bit stereo PCM on another. A writer thread per pipe feeds it: the pictures from a small
// bounded queue, so that rendering and encoding overlap, the music (small) as soon as it is played.
// ffmpeg opens its inputs one after the other and reads a packet of each before it takes any more
// pictures, so the queue of pictures holds more until some music has gone ahead.
#pragma once

#include "ffmpegprocess.h"
#include "options.h"
#include "picture.h"
#include "videoformat.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class videoEncoder {
  public:
    videoEncoder() = default;
    ~videoEncoder();
    // Starts ffmpeg writing `path` in `format`; messages name the file as `name`. False with a reason
    // when it cannot be started.
    // With streamFd >= 0 the video goes there (a pipe or terminal: ffmpeg's pipe:1) and path is
    // not used.
    bool open(const videoFormat& format, int width, int height, frameRate fps, const std::string& path,
              const std::string& name, std::string& error, int streamFd = -1);
    // Queues a frame and the music that plays during it; blocks while the queue is full. False once
    // writing has failed (see finish for the reason).
    bool push(capturedFrame frame, std::vector<std::int16_t> music);
    // Music without a picture (the end of the last frame's).
    bool pushMusic(std::vector<std::int16_t> music);
    // A buffer of a frame already written, to be filled again (saves page faults), or an empty one.
    std::vector<std::uint32_t> spare();
    bool failed() const;
    // Writes what is queued, ends the streams and waits for ffmpeg: false with a reason naming the
    // file when anything failed.
    bool finish(std::string& error);
    std::int64_t framesWritten() const;

  private:
    void writePictures();
    void writeMusic();
    void stop(int error); // a write failed: both writers give up
    ffmpegProcess ffmpeg;
    std::string path, name;
    std::thread pictureWriter, musicWriter;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<capturedFrame> pictures;
    std::deque<std::vector<std::int16_t>> music;
    std::size_t musicBytesQueued = 0; // in all
    std::size_t pictureLimit = 3;
    std::vector<std::vector<std::uint32_t>> spares;
    bool closing = false;
    bool writeFailed = false;
    int writeErrno = 0;
    std::int64_t written = 0;
    std::size_t expectedBytes = 0;
};

// A test encode before rendering: one black frame of this size and its music through the same
// arguments into `path` (removed afterwards). False with ffmpeg's own reason.
bool tryVideoFormat(const videoFormat& format, int width, int height, frameRate fps, const std::string& path,
                    std::string& error);
