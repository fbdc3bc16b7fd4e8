// The PNG output: numbered frame files written by a few worker threads, so encoding overlaps
// rendering. Each file appears complete or not at all (written under a temporary name, then
// renamed).
#pragma once

#include "picture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Writes one picture as an 8-bit RGB PNG; false with a reason naming the file on failure.
bool writePng(const std::string& path, const capturedFrame& frame, std::string& error);
// The file name of frame n: frame_000123.png.
std::string frameFileName(std::int64_t number);
// Whether `name` is a frame file's name (frame_ and six digits or more, .png); with `partial`, the
// name such a file is written under before it is complete (frame_000123.png.partial).
bool isFrameFileName(const std::string& name, bool partial = false);

class pngQueue {
  public:
    // Frames are numbered from `firstNumber` on.
    pngQueue(std::string directory, std::int64_t firstNumber, int threads);
    ~pngQueue();                     // waits for every queued frame
    void push(capturedFrame frame);  // blocks while the queue is full
    void finish();                   // waits for every queued frame; idempotent
    bool failed(std::string& error); // the first write failure, if any
    std::uint64_t bytes() const { return written.load(); }
    // The frames first .. first+n-1 are all written: n. Frames after a gap are removed by keepOnly.
    std::int64_t completePrefix();
    std::int64_t completeCount(); // frames written
    // A picture buffer of a frame already written, to be filled again (saves page faults), or an
    // empty one.
    std::vector<std::uint32_t> spare();
    // Removes the written frames after the first n (after finish).
    void keepOnly(std::int64_t n);

  private:
    void work();
    std::string directory;
    std::int64_t firstNumber;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<capturedFrame> queue;
    std::vector<std::thread> workers;
    std::set<std::int64_t> done;
    std::vector<std::vector<std::uint32_t>> spares;
    bool closing = false;
    std::string firstError;
    std::atomic<std::uint64_t> written{0};
};
