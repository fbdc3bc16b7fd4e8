#include "framewriter.h"

#include <png.h>

#include <cerrno>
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
    const std::string temporary = path + ".partial";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(frame.width) * 3);
    volatile bool encoded = png && info; // survives libpng's longjmp
    if (encoded && setjmp(png_jmpbuf(png))) encoded = false;
    bool ok = encoded;
    if (ok) {
        png_init_io(png, file);
        png_set_compression_level(png, 3); // fast; frames are many and large
        png_set_filter(png, 0, PNG_FILTER_SUB);
        png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < frame.height; ++y) {
            const std::uint32_t* source = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width;
            for (int x = 0; x < frame.width; ++x) {
                row[3 * x + 0] = static_cast<std::uint8_t>(source[x] >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(source[x] >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(source[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    ok = encoded;
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    int reason = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) ok = false, reason = errno;
    if (std::fclose(file) != 0 && ok) ok = false, reason = errno;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false, reason = errno;
    if (!ok) {
        std::remove(temporary.c_str());
        error = "cannot write " + path + ": " + (reason ? std::strerror(reason) : "the PNG encoder failed");
    }
    return ok;
}

pngQueue::pngQueue(std::string directory, int threads) : directory(std::move(directory)) {
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([this] { work(); });
}

pngQueue::~pngQueue() {
    finish();
}

void pngQueue::push(capturedFrame frame) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return queue.size() < 2 * workers.size() + 2; });
    queue.push_back(std::move(frame));
    changed.notify_all();
}

void pngQueue::finish() {
    {
        std::lock_guard<std::mutex> guard(lock);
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
        if (number != n) break;
        ++n;
    }
    return n;
}

std::int64_t pngQueue::completeCount() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<std::int64_t>(done.size());
}

void pngQueue::keepOnly(std::int64_t n) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto i = done.lower_bound(n); i != done.end(); i = done.erase(i))
        std::remove((directory + "/" + frameFileName(*i)).c_str());
}

void pngQueue::work() {
    for (;;) {
        capturedFrame frame;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return closing || !queue.empty(); });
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
        if (ok)
            done.insert(frame.number);
        else if (firstError.empty())
            firstError = error;
    }
}
