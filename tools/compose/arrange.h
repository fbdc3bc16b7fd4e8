// From the parsed song to the module file: voices synthesised, channels' panning applied.
#pragma once

#include "songtext.h"
#include "xmwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace compose {

// The module of a parsed song. Throws songError (line 0) for an instrument whose voice is unknown.
xmw::module buildModule(const songSpec& song, const std::string& fileName);

// Parses, builds and serialises: the bytes of the XM file.
std::vector<std::uint8_t> composeModule(const std::string& text, const std::string& fileName);

} // namespace compose
