// Joining the segments of a split render (--segment I/N) into what one run would have written:
// PNG folders into one folder (the frames linked or copied, the music.wav files end to end), or
// videos into one video (the pictures copied as they are, the music of the whole range rendered
// again and muxed once, so that it is in step at every seam whatever the music codec).
#pragma once

#include "options.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The music of sample frames [first, end) of the show, in chunks of interleaved stereo; false when
// the sink gives up.
using musicRenderer = std::function<bool(std::int64_t first, std::int64_t end,
                                         const std::function<bool(const std::int16_t*, std::size_t)>& sink)>;

// Joins options.join into options.outDir or options.video; false with a one-line reason. The range
// options (--fps, --from, --seconds, --frames, --start-number) are those the segments were made with.
bool joinSegments(const captureOptions& options, const musicRenderer& music, std::int64_t& frames,
                  std::string& error);
