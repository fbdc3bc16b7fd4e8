/*
 * Walks the raw bytes of an XM module to collect instrument and sample names, without loading the
 * song. moduleTexts steps over the header and the patterns by their stored sizes, then goes from
 * instrument to instrument, and fieldText cleans each name. Reads past the end give zero, so short
 * input ends the walk early.
 */
#include "moduletexts.h"

namespace xmrender {

namespace {
std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0;
}
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24 : 0;
}
constexpr std::size_t sampleHeaderBytes = 40; // what the loader reads for each sample
} // namespace

std::string fieldText(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    std::string text;
    for (std::size_t i = at; i < at + size && i < bytes.size(); ++i)
        text += bytes[i] >= 32 && bytes[i] < 127 ? static_cast<char>(bytes[i]) : bytes[i] == 0 ? ' ' : '?';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::vector<instrumentTexts> moduleTexts(const std::vector<std::uint8_t>& bytes) {
    std::vector<instrumentTexts> found;
    if (bytes.size() < 80) return found;
    const std::uint32_t patterns = u16(bytes, 70), instruments = std::min<std::uint32_t>(u16(bytes, 72), 128);
    // 64-bit positions: sizes in a damaged file may be anything.
    std::uint64_t at = 60 + std::uint64_t(u32(bytes, 60));
    // Each pattern takes its header length plus the packed data size stored 7 bytes into it.
    for (std::uint32_t i = 0; i < patterns && at < bytes.size(); ++i)
        at += std::uint64_t(u32(bytes, at)) + u16(bytes, at + 7);
    for (std::uint32_t i = 0; i < instruments && at + 29 <= bytes.size(); ++i) {
        instrumentTexts ins;
        ins.name = fieldText(bytes, at + 4, 22);
        const std::uint32_t count = std::min<std::uint32_t>(u16(bytes, at + 27), 16);
        // At least the 29 bytes just read, so a stored size of 0 still moves forward.
        std::uint64_t next = at + std::max<std::uint32_t>(u32(bytes, at), 29);
        std::uint64_t data = 0;
        for (std::uint32_t k = 0; k < count && next + sampleHeaderBytes <= bytes.size(); ++k) {
            // An instrument's sample headers stand together, followed by the data of them all; the
            // sizes are summed here and skipped in one step afterwards.
            data += u32(bytes, next);
            ins.samples.push_back(fieldText(bytes, next + 18, 22));
            next += sampleHeaderBytes;
        }
        found.push_back(std::move(ins));
        at = next + data;
    }
    return found;
}

} // namespace xmrender
