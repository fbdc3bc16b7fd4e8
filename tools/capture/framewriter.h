// Where captured frames go: numbered PNG files (written by a few worker threads, so encoding
// overlaps rendering) and/or the raw pictures piped into ffmpeg.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A picture as read back: rows from the top, 4 bytes per pixel in the order B, G, R, A.
struct capturedFrame {
    std::int64_t number = 0; // names the file: frame_<number, 6 digits>.png
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// Writes one picture as an 8-bit RGB PNG; false with a reason on failure.
bool writePng(const std::string& path, const capturedFrame& frame, std::string& error);
// The file name of frame n: frame_000123.png.
std::string frameFileName(std::int64_t number);

class pngQueue {
  public:
    pngQueue(std::string directory, int threads);
    ~pngQueue();                     // waits for every queued frame
    void push(capturedFrame frame);  // blocks while the queue is full
    void finish();                   // waits for every queued frame; idempotent
    bool failed(std::string& error); // the first write failure, if any

  private:
    void work();
    std::string directory;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<capturedFrame> queue;
    std::vector<std::thread> workers;
    bool closing = false;
    std::string firstError;
};

// Pipes raw BGRA pictures into ffmpeg, which encodes a video without sound; muxWithMusic then
// adds the WAV.
class videoPipe {
  public:
    // false with a reason when ffmpeg cannot be started.
    bool open(const std::string& videoOnlyPath, int width, int height, int fps, std::string& error);
    bool write(const capturedFrame& frame);
    bool close(std::string& error); // waits for ffmpeg; false when it failed
    ~videoPipe();

  private:
    std::FILE* pipe = nullptr;
};

bool ffmpegAvailable();
// ffmpeg -i video -i wav: copies the video stream, encodes the music as AAC.
bool muxWithMusic(const std::string& videoOnlyPath, const std::string& wavPath, const std::string& outPath,
                  std::string& error);
