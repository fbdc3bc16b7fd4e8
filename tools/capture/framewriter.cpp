/*
 * Encodes captured frames to PNG on worker threads behind a bounded queue. push hands a frame over
 * and blocks when the workers fall behind; work takes it, encodes it outside the lock and records
 * its number in done or the first error in firstError. One mutex guards the queue, the results and
 * the recycled pixel buffers, and one condition variable serves both producer and workers. Call
 * finish before keepOnly, so that no late frame is added after the trimming.
 */
#include "framewriter.h"

#include "png/pngfile.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

std::string frameFileName(std::int64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(number));
    return name;
}

bool writePng(const std::string& path, const capturedFrame& frame, std::string& error) {
    // Fast compression: frames are many and large.
    const pngfile::picture picture{frame.width, frame.height, pngfile::layout::bgrx,
                                   reinterpret_cast<const std::uint8_t*>(frame.pixels.data()), 0};
    return pngfile::writeFileAtomically(path, picture, error, pngfile::speed::fast);
}

bool isFrameFileName(const std::string& name, bool partial) {
    const std::string end = partial ? ".png.partial" : ".png";
    // The length test comes first: it keeps the prefix, the digits and the ending from overlapping
    // and the substr length from wrapping below zero.
    if (name.size() < 6 + 6 + end.size() || name.compare(0, 6, "frame_") != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return false;
    const std::string digits = name.substr(6, name.size() - 6 - end.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

pngQueue::pngQueue(std::string directory, std::int64_t firstNumber, int threads)
    : directory(std::move(directory)), firstNumber(firstNumber) {
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([this] { work(); });
}

pngQueue::~pngQueue() {
    finish();
}

void pngQueue::push(capturedFrame frame) {
    std::unique_lock<std::mutex> guard(lock);
    // The bound limits memory: 4 workers allow 10 waiting frames.
    changed.wait(guard, [this] { return queue.size() < 2 * workers.size() + 2; });
    queue.push_back(std::move(frame));
    // push and work wait on the same variable, so waking just one thread could pick the wrong
    // kind.
    changed.notify_all();
}

void pngQueue::finish() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so a worker between its test and its sleep cannot miss the wake-up.
        closing = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        if (worker.joinable()) worker.join();
}

bool pngQueue::failed(std::string& error) {
    std::lock_guard<std::mutex> guard(lock);
    error = firstError;
    return !firstError.empty();
}

std::int64_t pngQueue::completePrefix() {
    std::lock_guard<std::mutex> guard(lock);
    std::int64_t n = 0;
    for (std::int64_t number : done) {
        // done is sorted, so with firstNumber 100 and {100, 101, 103} the count stops at 2.
        if (number != firstNumber + n) break;
        ++n;
    }
    return n;
}

std::vector<std::uint32_t> pngQueue::spare() {
    std::lock_guard<std::mutex> guard(lock);
    if (spares.empty()) return {};
    std::vector<std::uint32_t> out = std::move(spares.back());
    spares.pop_back();
    return out;
}

std::int64_t pngQueue::completeCount() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<std::int64_t>(done.size());
}

void pngQueue::keepOnly(std::int64_t n) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto i = done.lower_bound(firstNumber + n); i != done.end(); i = done.erase(i))
        std::remove((directory + "/" + frameFileName(*i)).c_str());
}

void pngQueue::work() {
    for (;;) {
        capturedFrame frame;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return closing || !queue.empty(); });
            // closing alone does not end a worker: frames still queued are drained first.
            if (queue.empty()) return;
            frame = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
            // After a failure the rest is not written: the capture stops at the next frame.
            if (!firstError.empty()) continue;
        }
        std::string error;
        const std::string path = directory + "/" + frameFileName(frame.number);
        const bool ok = writePng(path, frame, error);
        struct stat info {};
        if (ok && ::stat(path.c_str(), &info) == 0) written += static_cast<std::uint64_t>(info.st_size);
        std::lock_guard<std::mutex> guard(lock);
        // The cap keeps the pool bounded; a buffer beyond it is freed with the frame.
        if (spares.size() < workers.size() + 2) spares.push_back(std::move(frame.pixels));
        if (ok)
            done.insert(frame.number);
        else if (firstError.empty())
            firstError = error;
    }
}
