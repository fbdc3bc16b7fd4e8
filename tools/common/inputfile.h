// Whole input files for the tools; "-" reads standard input. Every read has a limit, so that a
// device or a huge file is refused instead of filling memory: a regular file over the limit is
// refused from its size before any byte is read, a pipe or device once it has given more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolcli {

// Modules: XM sample lengths are 32-bit, and sample-heavy modules run to tens of MB.
constexpr std::uint64_t moduleLimit = std::uint64_t(256) << 20;
// Song texts, token streams, hex programs.
constexpr std::uint64_t textLimit = std::uint64_t(16) << 20;

// "256 MiB", "16 MiB", "1500 bytes".
std::string sizeText(std::uint64_t bytes);

// False with a reason (like "No such file or directory", or "larger than the 16 MiB limit").
bool readInput(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
               std::string& error);
bool readInputText(const std::string& path, std::string& text, std::uint64_t limit, std::string& error);

} // namespace toolcli
