// The video formats the capture writes through ffmpeg, chosen by the file name's extension and the
// encoding options, and the ffmpeg arguments for each.
#pragma once

#include <string>
#include <vector>

struct encodingChoice {
    bool lossless = false;
    int crf = -1;            // -1: the format's default
    std::string preset;      // empty: the format's default
    std::string container;   // "mkv": the format, where the name has none; empty: from the name
    double fps = 60;         // for the default keyframe interval
    int keyint = -1;         // frames between keyframes at most; -1: two seconds' worth
    std::string pixelFormat; // empty: the format's default
    std::string audioCodec;  // empty: the format's default
    std::string audioBitrate;
    std::vector<std::string> metadata;       // KEY=VALUE
    std::vector<std::string> encoderOptions; // KEY=VALUE: -KEY VALUE
};

struct videoFormat {
    std::string muxer;        // ffmpeg's name of the container (-f)
    std::string videoEncoder; // ffmpeg's names of the encoders
    std::string audioEncoder;
    std::string description;         // "H.264 and AAC in MP4"
    std::vector<std::string> video;  // the video stream's arguments (-c:v ... -pix_fmt ...)
    std::vector<std::string> audio;  // the audio stream's arguments (-c:a ...)
    std::vector<std::string> output; // arguments for the container (-movflags ...)
    bool evenSize = false;           // the pixel format halves the chroma: width and height even
    bool evenWidth = false;          // it halves the chroma across (4:2:2): the width even
    bool streams = false;            // the container can be written to a pipe (no index to seek back to)
    std::string extension;           // ".mkv"
    int audioFrame = 0;              // samples per audio codec frame at 44.1 kHz (1 for PCM)
};

// The format for `path` (or choice.container) and `choice`, or false with a reason (unknown extension, an
// option that the format does not take, a value outside its range).
bool chooseVideoFormat(const std::string& path, const encodingChoice& choice, videoFormat& format,
                       std::string& error);
// The extensions known, for messages: ".mp4, .mkv, .webm, .mov".
std::string knownVideoExtensions();
