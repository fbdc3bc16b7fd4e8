/*
 * Moves frames and music from the rendering thread to one ffmpeg process. open starts ffmpeg and
 * then the two writer threads; push and pushMusic fill queues guarded by `lock`, and `changed`
 * wakes whoever waits for room or for work. A writer that fails calls stop, which empties both
 * queues and releases a blocked push. finish lets the writers drain what is queued, joins them and
 * collects ffmpeg's result, so it has to follow the last push.
 */
#include "videoencoder.h"

#include "options.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
// Frames that may wait on top of those one packet of music spans. At 60 fps, 4096 sample frames
// last 5.57 pictures, rounded up to 6, so open sets the limit to 9.
constexpr std::size_t queueLimit = 3;
} // namespace

videoEncoder::~videoEncoder() {
    std::string ignored;
    // Destroying a joinable std::thread ends the program, so an encoder dropped early is finished
    // here and its message discarded.
    if (pictureWriter.joinable()) finish(ignored);
}

bool videoEncoder::open(const videoFormat& format, int width, int height, frameRate fps,
                        const std::string& outPath, const std::string& shownName, std::string& error,
                        int streamFd) {
    path = outPath;
    name = shownName;
    // The cast comes first so that the product is computed in size_t, not int.
    expectedBytes = static_cast<std::size_t>(width) * height * 4;
    // ffmpeg reads the music in packets of 4096 sample frames (a tenth of a second, rounded down to
    // a power of two) and interleaves by time: the pictures wait for the next packet of music.
    pictureLimit =
        queueLimit + static_cast<std::size_t>((4096 * fps.num + 44100 * fps.den - 1) / (44100 * fps.den));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     // the pictures, one raw BGRA frame after the other
                                     "-thread_queue_size", "64", "-f", "rawvideo", "-pix_fmt", "bgra",
                                     "-video_size", size, "-framerate", fps.text(), "-i", "pipe:0",
                                     // the music that plays during them
                                     "-thread_queue_size", "1024", "-probesize", "32", "-analyzeduration",
                                     "0", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:3", "-map",
                                     "0:v", "-map", "1:a"};
    // ffmpeg applies options to the next file named, so these must follow both inputs and precede
    // the output.
    args.insert(args.end(), format.video.begin(), format.video.end());
    args.insert(args.end(), format.audio.begin(), format.audio.end());
    args.insert(args.end(), format.output.begin(), format.output.end());
    // The muxer is named outright, because neither a pipe nor a name ending in .trial tells ffmpeg
    // the container.
    args.insert(args.end(), {"-f", format.muxer, streamFd >= 0 ? "pipe:1" : path});
    ffmpeg.outputTo(streamFd);
    if (!ffmpeg.start(args, true, false, error)) return false;
    // The threads start only once ffmpeg runs; after a failed start there is nothing to join and
    // the destructor does nothing.
    pictureWriter = std::thread([this] { writePictures(); });
    musicWriter = std::thread([this] { writeMusic(); });
    return true;
}

bool videoEncoder::push(capturedFrame frame, std::vector<std::int16_t> samples) {
    std::unique_lock<std::mutex> guard(lock);
    musicBytesQueued += samples.size() * 2;
    // Queued before waiting for room: ffmpeg may need this very music before it takes more
    // pictures, and the two would otherwise wait for each other.
    music.push_back(std::move(samples));
    changed.notify_all();
    changed.wait(guard, [this] { return pictures.size() < pictureLimit || writeFailed; });
    if (writeFailed) return false;
    pictures.push_back(std::move(frame));
    changed.notify_all();
    return true;
}

// Does not wait, since the music queue has no limit.
bool videoEncoder::pushMusic(std::vector<std::int16_t> samples) {
    std::lock_guard<std::mutex> guard(lock);
    if (writeFailed) return false;
    musicBytesQueued += samples.size() * 2;
    music.push_back(std::move(samples));
    changed.notify_all();
    return true;
}

std::vector<std::uint32_t> videoEncoder::spare() {
    std::lock_guard<std::mutex> guard(lock);
    if (spares.empty()) return {};
    std::vector<std::uint32_t> out = std::move(spares.back());
    spares.pop_back();
    return out;
}

bool videoEncoder::failed() const {
    std::lock_guard<std::mutex> guard(lock);
    return writeFailed;
}

std::int64_t videoEncoder::framesWritten() const {
    std::lock_guard<std::mutex> guard(lock);
    return written;
}

void videoEncoder::stop(int error) {
    // Takes the lock itself, so a writer must have released its own before calling.
    std::lock_guard<std::mutex> guard(lock);
    // The first error is kept; the other writer's is often only a consequence.
    if (!writeFailed) writeErrno = error;
    writeFailed = true;
    pictures.clear();
    music.clear();
    changed.notify_all();
}

void videoEncoder::writePictures() {
    for (;;) {
        capturedFrame next;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return closing || writeFailed || !pictures.empty(); });
            // `closing` alone does not end the loop: the queued pictures are written first.
            if (writeFailed || pictures.empty()) break;
            next = std::move(pictures.front());
            pictures.pop_front();
            changed.notify_all();
        }
        // Raw video has no frame boundaries, so a picture of the wrong size would shift all that
        // follow. It counts as a failed write, with EINVAL.
        if (next.pixels.size() * 4 != expectedBytes ||
            !writeAll(ffmpeg.input(), next.pixels.data(), expectedBytes)) {
            stop(next.pixels.size() * 4 != expectedBytes ? EINVAL : errno);
            break;
        }
        std::lock_guard<std::mutex> guard(lock);
        ++written;
        if (spares.size() < queueLimit + 1) spares.push_back(std::move(next.pixels));
    }
    ffmpeg.closeInput();
}

void videoEncoder::writeMusic() {
    for (;;) {
        std::vector<std::int16_t> next;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return closing || writeFailed || !music.empty(); });
            if (writeFailed || music.empty()) break;
            next = std::move(music.front());
            music.pop_front();
        }
        // Written outside the lock, so a full pipe does not hold up push.
        if (!writeAll(ffmpeg.extraInput(), next.data(), next.size() * 2)) {
            stop(errno);
            break;
        }
    }
    // Each stream ends as soon as it is written: ffmpeg may still be waiting for the end of the
    // music (it reads 4096 frames to open the input) before it takes the pictures.
    ffmpeg.closeExtraInput();
}

bool videoEncoder::finish(std::string& error) {
    {
        // Set under the lock, so a writer about to sleep cannot miss the change.
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    changed.notify_all();
    if (pictureWriter.joinable()) pictureWriter.join();
    if (musicWriter.joinable()) musicWriter.join();
    // Waits only after both writers have closed their pipes, because ffmpeg runs until its inputs
    // end.
    const bool ended = ffmpeg.wait();
    // Both are needed: ffmpeg can end well on input that was cut short. writeFailed is read
    // without the lock because the writers have been joined.
    if (ended && !writeFailed) return true;
    // ffmpeg's own words come first; the errno of a broken pipe tells only that it went away.
    const std::string said = ffmpeg.lastMessage();
    if (!said.empty())
        error = "ffmpeg could not write " + name + ": " + said;
    else if (writeFailed)
        error = "ffmpeg stopped taking frames for " + name + " (" + std::strerror(writeErrno) + ")";
    else
        error = "ffmpeg failed to write " + name;
    return false;
}

bool tryVideoFormat(const videoFormat& format, int width, int height, frameRate fps, const std::string& path,
                    std::string& error) {
    videoEncoder encoder;
    if (!encoder.open(format, width, height, fps, path, path, error)) return false;
    capturedFrame black;
    black.width = width;
    black.height = height;
    black.pixels.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
    const std::int64_t samples = frameSample(1, fps);
    // The result of push is not needed: finish reports the same failure with its reason. At 60 fps
    // the frame's music is 735 sample frames, so 1470 values.
    encoder.push(std::move(black), std::vector<std::int16_t>(static_cast<std::size_t>(samples) * 2, 0));
    const bool ok = encoder.finish(error);
    ::unlink(path.c_str());
    return ok;
}
