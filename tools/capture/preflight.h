// Everything about a capture's outputs that can be checked before rendering: the video format,
// the sizes its codec takes, ffmpeg and its encoders, the folders and files to be written, the
// length a WAV file can hold.
#pragma once

#include "options.h"
#include "videoformat.h"

#include <string>

struct capturePlan {
    videoFormat video; // with options.video
};

// How --video encodes, from the options.
encodingChoice videoChoice(const captureOptions& options);
// Whether `directory` holds frame files or a music.wav.
bool holdsFrames(const std::string& directory);
// False with the one-line reason; nothing has been written then.
bool checkCapture(const captureOptions& options, capturePlan& plan, std::string& error);
