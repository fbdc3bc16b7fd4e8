/*
 * Joins rendered segments into one result, checking the segments before it replaces any output.
 * joinSegments tests that the inputs exist and picks the path: joinFolders for outDir, otherwise
 * joinVideos. Folders must form one unbroken run of frame numbers with music of matching length;
 * their frames are linked or copied and their samples appended. Videos are probed by describe,
 * concatenated by ffmpeg without re-encoding the pictures, and given music freshly rendered for
 * the whole range. Both paths report the joined frame count through frames on success.
 */
#include "join.h"

#include "ffmpegprocess.h"
#include "framewriter.h"
#include "musicfile.h"
#include "preflight.h"
#include "videoformat.h"
#include "wav/wavfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Places the name beside its target, so the later rename stays within one directory:
// videos/out.mp4 with .partial becomes videos/.out.mp4.partial.
std::string hidden(const std::string& path, const std::string& suffix) {
    const fs::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + suffix)).string();
}

// Works in two phases: everything up to the loaded music just reads the segments, then the target
// is cleared and filled. A refused segment therefore leaves earlier frames in outDir untouched.
bool joinFolders(const captureOptions& o, std::int64_t& frames, std::string& error) {
    std::error_code fsError;
    fs::create_directories(o.outDir, fsError);
    if (!fs::is_directory(o.outDir, fsError)) {
        error = "cannot create the directory " + o.outDir;
        return false;
    }
    if (!o.overwrite && holdsFrames(o.outDir)) {
        error = o.outDir + " holds the frames of an earlier capture" +
                (o.noOverwrite ? ", which -n keeps" : "; -y removes them first");
        return false;
    }
    // Every segment's frames, in order and without a gap, and its music as long as they are.
    struct part {
        std::string dir;
        std::vector<std::int64_t> numbers;
    };
    std::vector<part> parts;
    for (const std::string& dir : o.join) {
        // The target is cleared further down, which would delete a segment that is the same folder
        // under another spelling; equivalent compares the folders themselves, not the paths.
        if (fs::equivalent(dir, o.outDir, fsError)) {
            error = dir + " is the folder the segments are joined into";
            return false;
        }
        part p{dir, {}};
        for (const auto& entry : fs::directory_iterator(dir, fsError)) {
            const std::string name = entry.path().filename().string();
            if (isFrameFileName(name)) p.numbers.push_back(std::stoll(name.substr(6)));
        }
        if (fsError || p.numbers.empty()) {
            error = "cannot join " + dir + ": " + (fsError ? fsError.message() : "it holds no frames");
            return false;
        }
        std::sort(p.numbers.begin(), p.numbers.end());
        parts.push_back(std::move(p));
    }
    // File numbers are show frames shifted by startNumber: --from 10 at 60 frames per second with
    // --start-number 100 begins at 600 + 100 = 700.
    const std::int64_t first = o.rangeFirst() + o.startNumber;
    std::int64_t next = parts.front().numbers.front();
    if (next != first) {
        error = "the first segment, " + parts.front().dir + ", starts at " + frameFileName(next) +
                ", not at " + frameFileName(first) +
                " (give the joins the segments' --fps, --from and --start-number)";
        return false;
    }
    for (const part& p : parts)
        for (std::int64_t number : p.numbers) {
            // next runs on across folder borders, so a gap, an overlap or segments given out of
            // order all fail here.
            if (number != next) {
                error = "cannot join " + p.dir + ": " + frameFileName(next) + " is missing";
                return false;
            }
            ++next;
        }
    // Checked before anything is written: the music of each part is exactly its frames' length.
    std::vector<std::vector<std::int16_t>> music;
    for (const part& p : parts) {
        // Back to show frames, as the half-open range [k0, k1), because music positions count from
        // the show's start and not from the file numbering.
        const std::int64_t k0 = p.numbers.front() - o.startNumber, k1 = p.numbers.back() + 1 - o.startNumber;
        std::vector<std::int16_t> samples;
        wavfile::format shape;
        std::string reason;
        if (!wavfile::readFile(p.dir + "/music.wav", samples, shape, reason)) {
            error = "cannot join " + p.dir + "/music.wav: " + reason;
            return false;
        }
        // The difference of two rounded positions, not a rounded duration, so that the parts add
        // up exactly. At 30000/1001 frames per second frame 0 owns samples 0 to 1470 and frame 1
        // the 1472 from 1471 on.
        const std::int64_t want = frameSample(k1, o.fps) - frameSample(k0, o.fps);
        if (shape.channels != 2 || shape.rate != sampleRate ||
            static_cast<std::int64_t>(samples.size()) != 2 * want) {
            error = "cannot join " + p.dir + "/music.wav: it does not hold the " + std::to_string(want) +
                    " sample frames of its frames at " + o.fps.text() + " frames per second";
            return false;
        }
        music.push_back(std::move(samples));
    }
    for (const auto& entry : fs::directory_iterator(o.outDir, fsError)) {
        const std::string name = entry.path().filename().string();
        if (isFrameFileName(name) || isFrameFileName(name, true) || name == "music.wav")
            fs::remove(entry.path());
    }
    // An early return below leaves no music.wav: the destructor drops the unfinished temporary
    // file.
    musicFile out;
    if (!out.open(o.outDir + "/music.wav", error)) return false;
    for (const part& p : parts) {
        for (std::int64_t number : p.numbers) {
            const fs::path from = fs::path(p.dir) / frameFileName(number);
            const fs::path to = fs::path(o.outDir) / frameFileName(number);
            // A hard link costs no space but fails across file systems, where the copy takes over.
            // A successful copy clears fsError, so the next test sees the result of the last
            // attempt.
            fs::create_hard_link(from, to, fsError);
            if (fsError) fs::copy_file(from, to, fs::copy_options::overwrite_existing, fsError);
            if (fsError) {
                error = "cannot write " + to.string() + ": " + fsError.message();
                return false;
            }
        }
    }
    std::uint64_t total = 0;
    for (const std::vector<std::int16_t>& samples : music) {
        if (!out.append(samples.data(), samples.size() / 2, error)) return false;
        total += samples.size() / 2;
    }
    if (!out.finish(total, error)) return false;
    frames = next - first;
    return true;
}

// The number of video frames in a file, from its packets (no decoding), and its codec and rate.
bool describe(const std::string& path, std::int64_t& frames, std::string& codec, std::string& rate,
              std::string& error) {
    // ffprobe is ffmpeg's companion, installed with it.
    const std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                "stream=codec_name,r_frame_rate,nb_read_packets -of default=nw=1 -- '";
    // A quote in the path closes the shell string, adds an escaped quote and reopens it: it's.mp4
    // becomes 'it'\''s.mp4'.
    std::string quoted;
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::FILE* pipe = popen((command + quoted + "' 2>/dev/null").c_str(), "r");
    if (!pipe) {
        error = "cannot run ffprobe";
        return false;
    }
    std::string text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    // Stays -1 when no packet count is printed, as for a file without a video stream, which
    // ffprobe can report with exit status 0.
    frames = -1;
    while (std::getline(lines, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") codec = value;
        if (key == "r_frame_rate") rate = value;
        if (key == "nb_read_packets") frames = std::atoll(value.c_str());
    }
    if (status != 0 || frames < 0 || codec.empty()) {
        error = "cannot join " + path + ": ffprobe finds no video in it";
        return false;
    }
    return true;
}

bool joinVideos(const captureOptions& o, const musicRenderer& render, std::int64_t& frames,
                std::string& error) {
    videoFormat format;
    if (!chooseVideoFormat(o.video, videoChoice(o), format, error)) return false;
    std::error_code fsError;
    if (fs::exists(o.video, fsError) && !o.overwrite) {
        error = o.video + " exists" + (o.noOverwrite ? " and -n keeps it" : "; -y replaces it");
        return false;
    }
    std::int64_t total = 0;
    std::string firstCodec, firstRate;
    for (const std::string& segment : o.join) {
        if (fs::equivalent(segment, o.video, fsError)) {
            error = segment + " is the video the segments are joined into";
            return false;
        }
        std::int64_t count = 0;
        std::string codec, rate;
        if (!describe(segment, count, codec, rate, error)) return false;
        // describe never succeeds with an empty codec, so empty means this is the first segment,
        // which sets what the others must match: the pictures are copied, not re-encoded.
        if (firstCodec.empty()) {
            firstCodec = codec;
            firstRate = rate;
        } else if (codec != firstCodec || rate != firstRate) {
            error = "cannot join " + segment + ": its video is " + codec + " at " + rate +
                    ", the first segment's " + firstCodec + " at " + firstRate;
            return false;
        }
        total += count;
    }
    frameRate probed;
    // parseFrameRate reduces to lowest terms, so 60/1 equals --fps 60 while 30/1 and 30000/1001
    // stay apart.
    if (!parseFrameRate(firstRate, probed) || !(probed == o.fps)) {
        error = "the segments run at " + firstRate + " frames per second, not --fps " + o.fps.text();
        return false;
    }
    const std::int64_t first = o.rangeFirst();
    const std::string list = hidden(o.video, ".segments"), temporary = hidden(o.video, ".partial");
    {
        std::ofstream out(list);
        for (const std::string& segment : o.join) {
            std::string quoted;
            // ffmpeg resolves relative names in a concat list against the list's folder, not the
            // working directory, hence absolute paths; -safe 0 below admits them.
            for (char c : fs::absolute(segment).string())
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            out << "file '" << quoted << "'\n";
        }
        if (!out) {
            error = "cannot write " + list;
            std::remove(list.c_str());
            return false;
        }
    }
    // Input 0 is the list of segments, input 1 raw music on descriptor 3. The sample format, rate
    // and channels must match what render delivers, since raw PCM has no header to say them.
    std::vector<std::string> args = {"-nostdin",  "-hide_banner",
                                     "-loglevel", "error",
                                     "-y",        "-f",
                                     "concat",    "-safe",
                                     "0",         "-i",
                                     list,        "-probesize",
                                     "32",        "-analyzeduration",
                                     "0",         "-f",
                                     "s16le",     "-ar",
                                     "44100",     "-ac",
                                     "2",         "-i",
                                     "pipe:3",    "-map",
                                     "0:v",       "-map",
                                     "1:a",       "-c:v",
                                     "copy"};
    args.insert(args.end(), format.audio.begin(), format.audio.end());
    args.insert(args.end(), format.output.begin(), format.output.end());
    // The muxer is named because ffmpeg cannot infer it from a name ending in .partial.
    args.insert(args.end(), {"-f", format.muxer, temporary});
    ffmpegProcess ffmpeg;
    if (!ffmpeg.start(args, true, false, error)) {
        std::remove(list.c_str());
        return false;
    }
    ffmpeg.closeInput();
    // Renders the whole range in one go: 1200 frames from frame 600 at 60 per second are samples
    // 441000 to 1323000. One sample frame is two 16-bit values, hence count * 4 bytes.
    bool fed = render(frameSample(first, o.fps), frameSample(first + total, o.fps),
                      [&](const std::int16_t* samples, std::size_t count) {
                          return writeAll(ffmpeg.extraInput(), samples, count * 4);
                      });
    // Must come before wait: ffmpeg reads the music until end of file.
    ffmpeg.closeExtraInput();
    const bool ended = ffmpeg.wait();
    std::remove(list.c_str());
    if (!ended || !fed) {
        std::remove(temporary.c_str());
        error = "ffmpeg could not join the segments into " + o.video + ": " + ffmpeg.lastMessage();
        return false;
    }
    // An existing video stays intact until this rename replaces it in one step.
    if (std::rename(temporary.c_str(), o.video.c_str()) != 0) {
        error = "cannot write " + o.video + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    frames = total;
    return true;
}
} // namespace

bool joinSegments(const captureOptions& o, const musicRenderer& music, std::int64_t& frames,
                  std::string& error) {
    std::error_code fsError;
    // Tested first so a mistyped name gets this message rather than a later one about frames or
    // codecs.
    for (const std::string& segment : o.join)
        if (!fs::exists(segment, fsError)) {
            error = "cannot join " + segment + ": there is no such " + (o.video.empty() ? "folder" : "file");
            return false;
        }
    if (!o.outDir.empty()) return joinFolders(o, frames, error);
    if (!ffmpegInstalled()) {
        error = "joining videos needs ffmpeg, which is not installed (apt-get install ffmpeg)";
        return false;
    }
    return joinVideos(o, music, frames, error);
}
