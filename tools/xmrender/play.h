// xmrender --play: a module played through the show's audio output in real time.
#pragma once

#include "render.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xmrender {

// Plays the module (with the selection) until the song first returns to an order it has played,
// for `frames` frames when frames > 0, or until SIGINT / SIGTERM. On a terminal, one line on
// stderr shows the order, row and time. False with a reason when no audio device opens.
bool playModule(const std::vector<std::uint8_t>& bytes, const selection& choice, std::int64_t frames,
                const std::string& name, std::string& error);

} // namespace xmrender
