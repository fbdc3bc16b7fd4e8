/*
 * Turns an output file name and the user's quality options into ffmpeg arguments. The table holds
 * one row per container and codec pairing, and chooseVideoFormat picks a row by extension and the
 * lossless flag, checks the options against its limits and builds the codec, audio and container
 * arguments from it. A new format needs a row, and also a new presetKind with its own case when
 * its encoder takes quality options in another form.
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
    none,
    x264,      // -preset NAME
    vpxSpeed,  // -deadline NAME
    proresKind // -profile:v NUMBER (the index of the name)
};

// A row both describes a format and sets the limits for the user's options. The extension is lower
// case with its dot, as lowerExtension returns it, and two rows may share one if their lossless
// flags differ.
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
    // The order matters for ProRes, where the position in this list is the number sent to the
    // encoder. The default must be one of these names, because only a name given by the user is
    // checked against the list.
    std::span<const char* const> presetNames;
    // Null for a format without presets; chooseVideoFormat tests for that before making a string
    // of it.
    const char* presetDefault;
};

// The --preset names of each encoder; ProRes's are its profiles in their number order.
constexpr std::array<const char*, 9> x264Presets = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                                    "medium",    "slow",      "slower",   "veryslow"};
constexpr std::array<const char*, 3> vpxDeadlines = {"realtime", "good", "best"};
constexpr std::array<const char*, 5> proresProfiles = {"proxy", "lt", "standard", "hq", "4444"};

// One row per format. The pixel formats: 4:2:0 for the delivery codecs (what players expect, and
// it halves the chroma in both directions), 4:2:2 10-bit for ProRes (its usual editing form),
// 4:4:4 RGB for FFV1 (bit exact to the frames).
const formatRow formats[] = {
    {".mp4", false, "mp4", "libx264", "aac", "H.264 and AAC in MP4", "yuv420p", true, 1024, 0, 51, 18,
     presetKind::x264, x264Presets, "fast"},
    {".mkv", false, "matroska", "libx264", "flac", "H.264 and FLAC in Matroska", "yuv420p", true, 4608, 0, 51,
     18, presetKind::x264, x264Presets, "fast"},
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
     nullptr},
    {".webm", false, "webm", "libvpx-vp9", "libopus", "VP9 and Opus in WebM", "yuv420p", true, 882, 0, 63, 31,
     presetKind::vpxSpeed, vpxDeadlines, "good"},
    {".mov", false, "mov", "prores_ks", "pcm_s16le", "ProRes and 16-bit PCM in QuickTime", "yuv422p10le",
     true, 1, 0, -1, 0, presetKind::proresKind, proresProfiles, "hq"},
};

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: out.d/clip has no extension, while
    // out.d/clip.MP4 gives .mp4.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // The unsigned char parameter matters because tolower is undefined for negative values, which
    // bytes of non-ASCII names can be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string presetList(const formatRow& row) {
    std::string list;
    for (const char* name : row.presetNames)
        list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}
} // namespace

std::string knownVideoExtensions() {
    std::string list;
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        const std::string ext = formats[i].extension;
        const bool seen =
            std::any_of(formats, formats + i, [&](const formatRow& r) { return ext == r.extension; });
        if (!seen) list += (list.empty() ? "" : ", ") + ext;
    }
    return list;
}

bool chooseVideoFormat(const std::string& path, const encodingChoice& choice, videoFormat& format,
                       std::string& error) {
    const std::string ext = lowerExtension(path);
    const formatRow* row = nullptr;
    // Tracked apart from row so that two mistakes get their own messages. An unknown extension
    // leaves both unset, while clip.mp4 with --lossless is known but has no matching row.
    bool extensionKnown = false;
    for (const formatRow& r : formats) {
        if (ext != r.extension) continue;
        extensionKnown = true;
        if (r.lossless == choice.lossless) row = &r;
    }
    if (!extensionKnown) {
        error = "cannot tell the video format of " + path + " (" + (ext.empty() ? "no extension" : ext) +
                "): the known ones are " + knownVideoExtensions();
        return false;
    }
    if (!row) {
        error = "--lossless writes FFV1 and FLAC, which go in .mkv, not in " + ext;
        return false;
    }
    // Starts from an empty format so no arguments survive from an earlier choice. The option
    // checks come after this, so a false return from them leaves the format only partly filled.
    format = videoFormat{};
    format.muxer = row->muxer;
    format.videoEncoder = row->videoEncoder;
    format.audioEncoder = row->audioEncoder;
    format.description = row->description;
    format.evenSize = row->evenSize;
    format.audioFrame = row->audioFrame;

    // A negative crf means the user gave none. Only an explicit value is refused here, and the
    // row's default is used otherwise.
    if (choice.crf >= 0 && row->crfHigh < 0) {
        error =
            std::string("--crf does not apply to ") + row->description + ", which has no constant quality";
        return false;
    }
    // The scale depends on the encoder: 60 is valid for VP9, which goes to 63, but not for
    // libx264, which ends at 51.
    if (choice.crf >= 0 && (choice.crf < row->crfLow || choice.crf > row->crfHigh)) {
        error = "--crf for " + std::string(row->videoEncoder) + " goes from " + std::to_string(row->crfLow) +
                " to " + std::to_string(row->crfHigh) + ", not " + std::to_string(choice.crf);
        return false;
    }
    const int crf = choice.crf >= 0 ? choice.crf : row->crfDefault;
    // An empty preset takes the row's default, so .mp4 gets fast. It stays empty where the row has
    // none, and the search below then finds nothing, which is no error.
    std::string preset = choice.preset.empty() && row->presetDefault ? row->presetDefault : choice.preset;
    int presetIndex = -1;
    // The position found matters beyond the check: hq is at index 3, which ProRes receives as
    // -profile:v 3.
    for (int i = 0; i < static_cast<int>(row->presetNames.size()); ++i)
        if (preset == row->presetNames[i]) presetIndex = i;
    if (!choice.preset.empty() && presetIndex < 0) {
        // The list of names would be empty for a format without presets, so that case has its own
        // wording.
        error = row->presets == presetKind::none
                    ? std::string("--preset does not apply to ") + row->description
                    : "--preset for " + std::string(row->description) + " is one of " + presetList(*row) +
                          ", not \"" + choice.preset + "\"";
        return false;
    }

    std::string pixelFormat = row->pixelFormat;
    // The 4444 profile stores chroma at full resolution, so the row's 4:2:2 pixel format would
    // throw away what it is chosen for.
    if (row->presets == presetKind::proresKind && preset == "4444") pixelFormat = "yuv444p10le";
    format.video = {"-c:v", row->videoEncoder};
    switch (row->presets) {
    case presetKind::x264:
        // The two settings are independent: crf sets the quality aimed at, and the preset how much
        // time the encoder spends on making the result small.
        format.video.insert(format.video.end(), {"-preset", preset, "-crf", std::to_string(crf)});
        break;
    case presetKind::vpxSpeed:
        // Constant quality (bitrate 0); row-based threading and the speed step that make VP9
        // usable at video sizes.
        format.video.insert(format.video.end(),
                            {"-deadline", preset, "-cpu-used", preset == "best" ? "0" : "4", "-row-mt", "1",
                             "-b:v", "0", "-crf", std::to_string(crf)});
        break;
    case presetKind::proresKind:
        // Takes the profile by number. The crf computed above goes unused here and for FFV1, whose
        // rows refuse the option.
        format.video.insert(format.video.end(),
                            {"-profile:v", std::to_string(presetIndex), "-vendor", "apl0"});
        break;
    case presetKind::none:
        // FFV1 version 3: multithreaded slices with checksums.
        format.video.insert(format.video.end(), {"-level", "3", "-slices", "16", "-slicecrc", "1"});
        break;
    }
    format.video.insert(format.video.end(), {"-pix_fmt", pixelFormat});
    format.audio = {"-c:a", row->audioEncoder};
    // Only the lossy codecs get a bit rate; FLAC and PCM keep every sample, so there is none to
    // set.
    if (format.audioEncoder == "aac") format.audio.insert(format.audio.end(), {"-b:a", "192k"});
    if (format.audioEncoder == "libopus") format.audio.insert(format.audio.end(), {"-b:a", "160k"});
    // Moves the index of an MP4 or QuickTime file to its front once encoding is done, so playback
    // can start before the whole file has loaded. The other containers leave output empty.
    if (format.muxer == "mp4" || format.muxer == "mov") format.output = {"-movflags", "+faststart"};
    return true;
}
