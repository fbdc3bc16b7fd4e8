// The texts an XM module carries besides its title: each instrument's name and its samples'
// names (where trackers keep a song's message, too), read from the file's own layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xmrender {

struct instrumentTexts {
    std::string name;
    std::vector<std::string> samples;
};

// Up to the end of the bytes: a module cut short gives the instruments it has. Unprintable bytes
// show as '?', trailing blanks are dropped.
std::vector<instrumentTexts> moduleTexts(const std::vector<std::uint8_t>& bytes);

// A fixed-size text field at `at` (trailing blanks and zeros dropped, other bytes outside
// printable ASCII as '?').
std::string fieldText(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size);

} // namespace xmrender
