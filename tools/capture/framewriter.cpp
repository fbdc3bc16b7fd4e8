#include "framewriter.h"

#include "png/pngfile.h"

#include <cstdlib>
#include <sys/wait.h>

std::string frameFileName(std::int64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(number));
    return name;
}

bool writePng(const std::string& path, const capturedFrame& frame, std::string& error) {
    // Fast compression: frames are many and large.
    const pngfile::picture picture{frame.width, frame.height, pngfile::layout::bgrx, frame.bgra.data(), 0};
    return pngfile::writeFile(path, picture, error, pngfile::speed::fast);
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
        }
        std::string error;
        if (!writePng(directory + "/" + frameFileName(frame.number), frame, error)) {
            std::lock_guard<std::mutex> guard(lock);
            if (firstError.empty()) firstError = error;
        }
    }
}

namespace {
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}
} // namespace

bool ffmpegAvailable() {
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

bool videoPipe::open(const std::string& path, int width, int height, int fps, std::string& error) {
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" +
        std::to_string(height) + " -framerate " + std::to_string(fps) +
        " -i - -an -c:v libx264 -preset fast -crf 18 -pix_fmt yuv420p " + quoted(path);
    pipe = popen(command.c_str(), "w");
    if (!pipe) {
        error = "cannot start ffmpeg";
        return false;
    }
    return true;
}

bool videoPipe::write(const capturedFrame& frame) {
    return pipe && std::fwrite(frame.bgra.data(), 1, frame.bgra.size(), pipe) == frame.bgra.size();
}

bool videoPipe::close(std::string& error) {
    if (!pipe) return true;
    const int status = pclose(pipe);
    pipe = nullptr;
    if (status != 0) {
        error = "ffmpeg failed to encode the video";
        return false;
    }
    return true;
}

videoPipe::~videoPipe() {
    if (pipe) pclose(pipe);
}

bool muxWithMusic(const std::string& videoPath, const std::string& wavPath, const std::string& outPath,
                  std::string& error) {
    const std::string command = "ffmpeg -nostdin -y -loglevel error -i " + quoted(videoPath) + " -i " +
                                quoted(wavPath) + " -map 0:v -map 1:a -c:v copy -c:a aac -b:a 192k " +
                                quoted(outPath);
    if (std::system(command.c_str()) != 0) {
        error = "ffmpeg failed to add the music to " + outPath;
        return false;
    }
    return true;
}
