// Whole input files for the tools; "-" reads standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolcli {

// False with a reason (like "No such file or directory").
bool readInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
bool readInputText(const std::string& path, std::string& text, std::string& error);

} // namespace toolcli
