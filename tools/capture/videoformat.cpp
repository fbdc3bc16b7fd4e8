/*
 * Turns the output path and the video options into ffmpeg arguments, or into a one-line reason for
 * refusing them. The `formats` table holds what each container allows and its defaults;
 * chooseVideoFormat picks a row by extension and --lossless, then checks the options against it.
 * The argument lists for the encoders are built only after those checks, and videoEncoder::open
 * places them after its inputs as video, audio, output. A new format is mostly a new row, but its
 * audio codecs must also be in `audioCodecs`.
 */
#include "videoformat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <span>

namespace {
// How --crf and --preset reach an encoder.
enum class presetKind {
    // No presets; chooseVideoFormat also takes this kind to mean that every frame is a keyframe.
    none,
    x264,      // -preset NAME
    vpxSpeed,  // -deadline NAME
    proresKind // -profile:v NUMBER (the index of the name)
};

// The table fills these fields by position, so their order here and in the rows must agree. Two
// rows may share an extension if they differ in `lossless`.
struct formatRow {
    const char* extension;
    bool lossless; // the row for --lossless
    const char* muxer;
    const char* videoEncoder;
    const char* audioEncoder;
    const char* description;
    const char* pixelFormat;
    bool evenSize;
    int audioFrame;
    int crfLow, crfHigh, crfDefault; // crfHigh < 0: no --crf
    presetKind presets;
    std::span<const char* const> presetNames;
    // Null where the encoder has no presets; it must otherwise be one of presetNames, or its index
    // is not found.
    const char* presetDefault;
    std::span<const char* const> pixelFormats; // what --pix-fmt may choose
    // audioEncoder has to be in this list, because the default goes through the same test as a
    // name the user gives.
    std::span<const char* const> audioCodecs;  // what --audio-codec may choose, the default first
    // Whether the container can be written without seeking back; checkVideo refuses standard
    // output and named pipes where it is false.
    bool streams;
};

// The --preset names of each encoder; ProRes's are its profiles in their number order.
constexpr std::array<const char*, 9> x264Presets = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                                    "medium",    "slow",      "slower",   "veryslow"};
constexpr std::array<const char*, 3> vpxDeadlines = {"realtime", "good", "best"};
constexpr std::array<const char*, 5> proresProfiles = {"proxy", "lt", "standard", "hq", "4444"};
constexpr std::array<const char*, 6> h264Pixels = {"yuv420p",     "yuv422p",     "yuv444p",
                                                   "yuv420p10le", "yuv422p10le", "yuv444p10le"};
constexpr std::array<const char*, 4> vp9Pixels = {"yuv420p", "yuv444p", "yuv420p10le", "yuv444p10le"};
constexpr std::array<const char*, 2> proresPixels = {"yuv422p10le", "yuv444p10le"};
// A single entry, so --pix-fmt cannot move the lossless row away from RGB.
constexpr std::array<const char*, 1> ffv1Pixels = {"bgr0"};
constexpr std::array<const char*, 3> mp4Audio = {"aac", "alac", "flac"};
constexpr std::array<const char*, 5> mkvAudio = {"flac", "aac", "libopus", "pcm_s16le", "alac"};
constexpr std::array<const char*, 1> webmAudio = {"libopus"};
constexpr std::array<const char*, 3> movAudio = {"pcm_s16le", "aac", "alac"};

// Samples per codec frame at 44.1 kHz (1 for PCM), and whether --audio-bitrate applies.
struct audioRow {
    const char* name;
    int frame;
    bool bitrate;
};
// Every codec a row allows must appear here, because the lookup in chooseVideoFormat uses its
// result without testing for the end. Opus works in frames of 20 ms by default, and 0.02 * 44100
// is 882.
constexpr audioRow audioCodecs[] = {
    {"aac", 1024, true},     {"flac", 4608, false}, {"libopus", 882, true},
    {"pcm_s16le", 1, false}, {"alac", 4096, false},
};

// One row per format. The pixel formats: 4:2:0 for the delivery codecs (what players expect, and
// it halves the chroma in both directions), 4:2:2 10-bit for ProRes (its usual editing form),
// 4:4:4 RGB for FFV1 (bit exact to the frames).
const formatRow formats[] = {
    {".mp4", false, "mp4", "libx264", "aac", "H.264 and AAC in MP4", "yuv420p", true, 1024, 0, 51, 18,
     presetKind::x264, x264Presets, "fast", h264Pixels, mp4Audio, false},
    {".mkv", false, "matroska", "libx264", "flac", "H.264 and FLAC in Matroska", "yuv420p", true, 4608, 0, 51,
     18, presetKind::x264, x264Presets, "fast", h264Pixels, mkvAudio, true},
    {".mkv",
     true,
     "matroska",
     "ffv1",
     "flac",
     "lossless FFV1 and FLAC in Matroska",
     "bgr0",
     false,
     4608,
     0,
     -1,
     0,
     presetKind::none,
     {},
     nullptr,
     ffv1Pixels,
     mkvAudio,
     true},
    {".webm", false, "webm", "libvpx-vp9", "libopus", "VP9 and Opus in WebM", "yuv420p", true, 882, 0, 63, 31,
     presetKind::vpxSpeed, vpxDeadlines, "good", vp9Pixels, webmAudio, true},
    {".mov", false, "mov", "prores_ks", "pcm_s16le", "ProRes and 16-bit PCM in QuickTime", "yuv422p10le",
     true, 1, 0, -1, 0, presetKind::proresKind, proresProfiles, "hq", proresPixels, movAudio, false},
};

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: shots.v2/show has no extension. Neither has
    // "-", so standard output needs --format.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // The unsigned char matters: tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string nameList(std::span<const char* const> names) {
    std::string list;
    for (const char* name : names)
        list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

bool listed(std::span<const char* const> names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}
} // namespace

std::string knownVideoExtensions() {
    std::string list;
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        const std::string ext = formats[i].extension;
        // Looks only at the rows before this one, so .mkv, which has two rows, is listed once, at
        // its first place.
        const bool seen =
            std::any_of(formats, formats + i, [&](const formatRow& r) { return ext == r.extension; });
        if (!seen) list += (list.empty() ? "" : ", ") + ext;
    }
    return list;
}

bool chooseVideoFormat(const std::string& path, const encodingChoice& choice, videoFormat& format,
                       std::string& error) {
    // --format wins over the path's extension. It is given without a dot, so `--format MKV`
    // becomes .mkv after the lowering below.
    std::string ext = choice.container.empty() ? lowerExtension(path) : "." + choice.container;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const formatRow* row = nullptr;
    // Kept apart from `row` to tell two mistakes from each other: .avi is unknown, while .mp4 with
    // --lossless is known but has no matching row.
    bool extensionKnown = false;
    for (const formatRow& r : formats) {
        if (ext != r.extension) continue;
        extensionKnown = true;
        if (r.lossless == choice.lossless) row = &r;
    }
    if (!extensionKnown) {
        error = choice.container.empty()
                    ? "cannot tell the video format of " + path + " (" +
                          (ext.empty() ? "no extension" : ext) + "): the known ones are " +
                          knownVideoExtensions() + " (or --format NAME)"
                    : "--format " + choice.container + " is not a known container: the known ones are " +
                          knownVideoExtensions();
        return false;
    }
    if (!row) {
        error = "--lossless writes FFV1 and FLAC, which go in .mkv, not in " + ext;
        return false;
    }
    // Starts from an empty format, so nothing of an earlier choice remains. From here on `format`
    // is changed even when the function returns false.
    format = videoFormat{};
    format.muxer = row->muxer;
    format.videoEncoder = row->videoEncoder;
    format.audioEncoder = row->audioEncoder;
    format.description = row->description;
    format.extension = row->extension;
    format.streams = row->streams;

    // A negative crf means the option was not given. Zero cannot mean that, as it is a valid value
    // for both x264 and VP9.
    if (choice.crf >= 0 && row->crfHigh < 0) {
        error =
            std::string("--crf does not apply to ") + row->description + ", which has no constant quality";
        return false;
    }
    if (choice.crf >= 0 && (choice.crf < row->crfLow || choice.crf > row->crfHigh)) {
        error = "--crf for " + std::string(row->videoEncoder) + " goes from " + std::to_string(row->crfLow) +
                " to " + std::to_string(row->crfHigh) + ", not " + std::to_string(choice.crf);
        return false;
    }
    const int crf = choice.crf >= 0 ? choice.crf : row->crfDefault;
    // The default is tested for null first, because a std::string must not be built from a null
    // pointer. FFV1 therefore ends up with an empty preset.
    std::string preset = choice.preset.empty() && row->presetDefault ? row->presetDefault : choice.preset;
    int presetIndex = -1;
    for (int i = 0; i < static_cast<int>(row->presetNames.size()); ++i)
        if (preset == row->presetNames[i]) presetIndex = i;
    // Only a preset the user gave is refused. FFV1's empty one also leaves the index at -1, which
    // is harmless because its branch below does not read it.
    if (!choice.preset.empty() && presetIndex < 0) {
        error = row->presets == presetKind::none
                    ? std::string("--preset does not apply to ") + row->description
                    : "--preset for " + std::string(row->description) + " is one of " +
                          nameList(row->presetNames) + ", not \"" + choice.preset + "\"";
        return false;
    }

    std::string pixelFormat = row->pixelFormat;
    // The 4444 profile carries full chroma, so its default differs from the row's 4:2:2.
    if (row->presets == presetKind::proresKind && preset == "4444") pixelFormat = "yuv444p10le";
    if (!choice.pixelFormat.empty()) {
        if (!listed(row->pixelFormats, choice.pixelFormat)) {
            error = "--pix-fmt for " + std::string(row->description) + " is one of " +
                    nameList(row->pixelFormats) + ", not \"" + choice.pixelFormat + "\"";
            return false;
        }
        // Comparing the two conditions catches both mismatches: yuv422p10le with 4444, and
        // yuv444p10le with another profile such as hq.
        if (row->presets == presetKind::proresKind &&
            (choice.pixelFormat == "yuv444p10le") != (preset == "4444")) {
            error = "ProRes takes yuv444p10le with --preset 4444 and yuv422p10le with the other profiles";
            return false;
        }
        pixelFormat = choice.pixelFormat;
    }
    // Seven characters are compared so that the 10-bit forms match too: yuv420p10le needs both
    // sides even. This follows the format finally chosen, so H.264 with yuv444p takes odd sizes.
    format.evenSize = pixelFormat.compare(0, 7, "yuv420p") == 0;
    format.evenWidth = pixelFormat.compare(0, 7, "yuv422p") == 0;

    const std::string audio = choice.audioCodec.empty() ? row->audioEncoder : choice.audioCodec;
    if (!listed(row->audioCodecs, audio)) {
        error = "--audio-codec for " + std::string(row->extension) + " is one of " +
                nameList(row->audioCodecs) + ", not \"" + audio + "\"";
        return false;
    }
    // Finds an entry for certain, since the name has just passed the row's list.
    const audioRow* sound = std::find_if(std::begin(audioCodecs), std::end(audioCodecs),
                                         [&](const audioRow& a) { return audio == a.name; });
    if (!choice.audioBitrate.empty() && !sound->bitrate) {
        error = "--audio-bitrate does not apply to " + audio + ", which is lossless";
        return false;
    }
    // The first test refuses characters other than digits and k, such as the point in 1.5M; the
    // second wants a digit in front, so k alone fails.
    if (!choice.audioBitrate.empty() &&
        (choice.audioBitrate.find_first_not_of("0123456789k") != std::string::npos ||
         choice.audioBitrate.find_first_of("0123456789") != 0)) {
        error = "--audio-bitrate wants bits per second such as 192k or 256000, not \"" + choice.audioBitrate +
                "\"";
        return false;
    }
    format.audioEncoder = audio;
    format.audioFrame = sound->frame;

    // Both kinds code each frame on its own, so there is no distance between keyframes to set.
    const bool intraOnly = row->presets == presetKind::none || row->presets == presetKind::proresKind;
    if (choice.keyint > 0 && intraOnly) {
        error = std::string("--keyint does not apply to ") + row->description +
                ", whose every frame is a keyframe";
        return false;
    }
    // By default a keyframe about every two seconds, which bounds how far a player must decode
    // after a seek. 59.94 fps gives 119, the fraction being cut off; below 0.5 fps the product
    // would become 0, so 1 is the least.
    const int keyint = choice.keyint > 0 ? choice.keyint : std::max(1, static_cast<int>(2 * choice.fps));

    format.video = {"-c:v", row->videoEncoder};
    switch (row->presets) {
    case presetKind::x264:
        // -g is the longest distance between keyframes; x264 may still place one earlier, at a
        // scene cut.
        format.video.insert(format.video.end(),
                            {"-preset", preset, "-crf", std::to_string(crf), "-g", std::to_string(keyint)});
        break;
    case presetKind::vpxSpeed:
        // Constant quality (bitrate 0); row-based threading and the speed step that make VP9
        // usable at video sizes.
        format.video.insert(format.video.end(),
                            {"-deadline", preset, "-cpu-used", preset == "best" ? "0" : "4", "-row-mt", "1",
                             "-b:v", "0", "-crf", std::to_string(crf), "-g", std::to_string(keyint)});
        break;
    case presetKind::proresKind:
        // The profile goes by number, which is the position in proresProfiles: hq is 3 and 4444 is
        // 4. Reordering that array would change the output without any error.
        format.video.insert(format.video.end(),
                            {"-profile:v", std::to_string(presetIndex), "-vendor", "apl0"});
        break;
    case presetKind::none:
        // FFV1 version 3: multithreaded slices with checksums.
        format.video.insert(format.video.end(), {"-level", "3", "-slices", "16", "-slicecrc", "1"});
        break;
    }
    // The prefix leaves out FFV1's bgr0, which stays RGB and so needs no matrix or range.
    if (pixelFormat.compare(0, 3, "yuv") == 0) {
        // The frames are sRGB, as HD video is: converted with the BT.709 matrix into the limited
        // (tv) range and tagged so, which is how players decode HD video that says nothing.
        format.video.insert(format.video.end(),
                            {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-colorspace", "bt709",
                             "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
    }
    // ProRes keeps its colour tags in each frame's header, which its encoder leaves unset.
    if (row->presets == presetKind::proresKind)
        format.video.insert(
            format.video.end(),
            {"-bsf:v", "prores_metadata=color_primaries=bt709:color_trc=bt709:colorspace=bt709"});
    format.video.insert(format.video.end(), {"-pix_fmt", pixelFormat});
    format.audio = {"-c:a", audio};
    // The lossless codecs get an empty string and so no -b:a at all, since a bit rate means
    // nothing to them.
    const std::string bitrate = !choice.audioBitrate.empty() ? choice.audioBitrate
                                : audio == "aac"             ? "192k"
                                : audio == "libopus"         ? "160k"
                                                             : "";
    if (!bitrate.empty()) format.audio.insert(format.audio.end(), {"-b:a", bitrate});
    // The index is written last; faststart then moves it to the front of the file, so a player can
    // begin before it has the whole file.
    if (format.muxer == "mp4" || format.muxer == "mov") format.output = {"-movflags", "+faststart"};
    for (const std::string& tag : choice.metadata)
        format.output.insert(format.output.end(), {"-metadata", tag});
    // These come at the very end of the output options, and ffmpeg lets the last of a repeated
    // option win, so they can override what was chosen above.
    for (const std::string& option : choice.encoderOptions) {
        const std::size_t equals = option.find('=');
        // Expects NAME=VALUE with or without a leading dash: tune=film and -tune=film both become
        // -tune film. The split is at the first equals sign, so x264-params=ref=4:bframes=2 keeps
        // ref=4:bframes=2 whole as the value.
        const std::string key = option.substr(option[0] == '-' ? 1 : 0, equals - (option[0] == '-' ? 1 : 0));
        format.output.insert(format.output.end(), {"-" + key, option.substr(equals + 1)});
    }
    return true;
}
