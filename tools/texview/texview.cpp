// texview: renders a texture bytecode program (hex bytes, or one of the show's programs by name)
// to a PNG: the colours, one channel, or all four channels side by side, optionally tiled.
#include "common/cli.h"
#include "common/inputfile.h"
#include "common/outputfile.h"
#include "png/pngfile.h"
#include "texgen/showprograms.h"
#include "texgen/texprogram.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

// Runs a small byte program and saves the image it makes. The bytes come from parseHex or from the
// built-in table, runCheckedTexProgram fills a buffer of four bytes per pixel with them, and
// compose rearranges that buffer into rgb or grey pixels, with label stamping the letters on the
// four-panel view. main owns both pixel buffers and passes them along, and it opens the output
// only once the picture is complete.
constexpr const char* tool = "texview";
constexpr int side = 256; // a texture is 256 x 256

// The numeric values matter: the --channel option replaces the name typed with the enumerator's
// number, which is then converted back to this type.
enum class channelChoice { red, green, blue, alpha, rgb, all };

// The show's programs by the names texview knows them.
const std::map<std::string, std::span<const std::uint8_t>> showPrograms = {
    {"surface", surfaceTexProgram},
    {"blob-detail", blobDetailTexProgram},
    {"sprite", spriteTexProgram},
    {"displacement", displacementTexProgram},
};

// Hex digits in pairs; white space between bytes is ignored, an optional 0x prefix per byte too.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& bytes, std::string& error) {
    // The cast is needed because the ctype functions are undefined for negative values, which a
    // plain char can hold.
    auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // Positions are reported counting from 1, over the whole text.
    auto where = [](std::size_t i) { return " at character " + std::to_string(i + 1); };
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        // The prefix is skipped only if a hex digit follows it. In "0xZ" the 0 is therefore taken
        // as the first digit of a byte, and the x is what gets reported.
        if (text[i] == '0' && i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            digit(text[i + 2]))
            i += 2;
        // Checks both digits before converting. A lone digit at the end or before white space gets
        // its own message: in "0c 1" the 1 at character 4 has no partner. Only the second position
        // can lie past the end, and that case takes the first branch, so text[k] is in range in
        // the other one.
        for (std::size_t k = i; k < i + 2; ++k) {
            if (k < text.size() && digit(text[k])) continue;
            if (k == i + 1 && (k == text.size() || std::isspace(static_cast<unsigned char>(text[k]))))
                error = "hex digit '" + std::string(1, text[i]) + "'" + where(i) +
                        " has no partner (bytes are two digits)";
            else
                error = "'" + std::string(1, text[k]) + "'" + where(k) + " is not a hex digit";
            return false;
        }
        // Both characters are known to be hex digits here, so stoul cannot throw. Bytes need no
        // space between them: "0c18" gives 0x0c and 0x18.
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    // Reached with empty text or nothing but white space, as when the output file is the only
    // argument.
    if (bytes.empty()) {
        error = "no program bytes given";
        return false;
    }
    return true;
}

// Letters 5 pixels wide and 7 high, one row per byte (bit 4 is the left column).
const std::map<char, std::array<std::uint8_t, 7>> glyphs = {
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
};

// A letter at (x, y), white on a black box, three pixels to a glyph pixel.
void label(std::vector<std::uint8_t>& grey, int width, int x, int y, char letter) {
    // The box comes to 19 x 25 pixels (5 * 3 + 4 by 7 * 3 + 4). It is not clipped, so the caller
    // must place it wholly within the image.
    constexpr int scale = 3, margin = 2;
    for (int dy = 0; dy < 7 * scale + 2 * margin; ++dy)
        for (int dx = 0; dx < 5 * scale + 2 * margin; ++dx) {
            // Integer division rounds towards zero, so a dx of 0 or 1 also gives gx = 0. That is
            // why the next line compares dx and dy with the margin and does not rely on gx and gy
            // alone.
            const int gx = (dx - margin) / scale, gy = (dy - margin) / scale;
            const bool inside = dx >= margin && dy >= margin && gx < 5 && gy < 7;
            // inside is tested first, which keeps gy within the seven rows. Column 0 is bit 4: row
            // 0x1E lights columns 0 to 3 and leaves column 4 dark.
            const bool on = inside && (glyphs.at(letter)[static_cast<std::size_t>(gy)] >> (4 - gx) & 1);
            grey[static_cast<std::size_t>(y + dy) * width + x + dx] = on ? 255 : 0;
        }
}

// The picture to write: the texture's B, G, R, A pixels tiled `tiles` x `tiles`, as the chosen
// channels. All four channels are four grey panels (R, G in the top row, B, A below), each
// labelled in its top left corner.
pngfile::picture compose(const std::vector<std::uint8_t>& bgra, channelChoice choice, int tiles,
                         std::vector<std::uint8_t>& storage) {
    const int size = side * tiles;
    // The modulo does the tiling: with two tiles, x = 300 reads column 44 again. Offsets within a
    // pixel are 0 blue, 1 green, 2 red, 3 alpha.
    auto texel = [&](int x, int y, int offset) {
        return bgra[(static_cast<std::size_t>(y % side) * side + static_cast<std::size_t>(x % side)) * 4 +
                    static_cast<std::size_t>(offset)];
    };
    if (choice == channelChoice::rgb) {
        storage.resize(static_cast<std::size_t>(size) * size * 3);
        // 2 - k reverses the order from B, G, R in the texture to R, G, B in the picture.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                for (int k = 0; k < 3; ++k)
                    storage[(static_cast<std::size_t>(y) * size + x) * 3 + k] = texel(x, y, 2 - k);
        // The picture merely points into storage, so the caller must keep that vector alive and
        // unresized until the picture has been written.
        return {size, size, pngfile::layout::rgb, storage.data(), 0};
    }
    if (choice == channelChoice::all) {
        // Two panels each way make the image square, hence width serves as the height too; with 8
        // tiles it is 4096.
        const int width = 2 * size;
        storage.resize(static_cast<std::size_t>(width) * width);
        const struct {
            int offset;
            char letter;
        } panels[4] = {{2, 'R'}, {1, 'G'}, {0, 'B'}, {3, 'A'}};
        for (int p = 0; p < 4; ++p) {
            // p % 2 picks the column and p / 2 the row: p = 2, blue, lands at left 0, top size.
            const int left = (p % 2) * size, top = (p / 2) * size;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    storage[static_cast<std::size_t>(top + y) * width + left + x] =
                        texel(x, y, panels[p].offset);
            // Stamped after the panel is filled, or the texels would cover it. It goes on once per
            // panel, not once per tile.
            label(storage, width, left + 4, top + 4, panels[p].letter);
        }
        return {width, width, pngfile::layout::grey, storage.data(), 0};
    }
    // rgb and all have returned by now, so the final 3 can only mean alpha.
    const int offset = choice == channelChoice::red     ? 2
                       : choice == channelChoice::green ? 1
                       : choice == channelChoice::blue  ? 0
                                                        : 3;
    storage.resize(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            storage[static_cast<std::size_t>(y) * size + x] = texel(x, y, offset);
    return {size, size, pngfile::layout::grey, storage.data(), 0};
}

} // namespace

int main(int argc, char** argv) {
    toolcli::commandLine cli(tool, "Runs a texture program and writes its 256 x 256 image as a PNG.");
    channelChoice channel = channelChoice::rgb;
    int tiles = 1;
    std::string showName;
    std::vector<std::string> words;
    // The validator below holds a reference to this map, so it has to outlive cli.parse.
    const std::map<std::string, channelChoice> channelNames = {
        {"r", channelChoice::red},   {"g", channelChoice::green}, {"b", channelChoice::blue},
        {"a", channelChoice::alpha}, {"rgb", channelChoice::rgb}, {"all", channelChoice::all}};
    std::string programNames;
    for (const auto& [name, program] : showPrograms)
        programNames += (programNames.empty() ? "" : ", ") + name;
    cli.app
        .add_option("--channel", channel,
                    "rgb: the colours (the default; alpha is dropped); r, g, b or a: one channel as a grey "
                    "image; all: the four channels as labelled grey panels, R G above B A")
        ->transform(CLI::Validator(
            [&channelNames](std::string& v) -> std::string {
                // Rewrites the argument in place, "g" becoming "1", so that the library can
                // convert it to the enum. An empty return string means accepted; anything else is
                // the error shown.
                const auto found = channelNames.find(v);
                if (found == channelNames.end())
                    return "unknown channel '" + v + "' (use r, g, b, a, rgb or all)";
                v = std::to_string(static_cast<int>(found->second));
                return "";
            },
            ""))
        ->type_name("r|g|b|a|rgb|all");
    cli.app
        .add_option("--tile", tiles, "show the texture repeated N x N times, for looking at its seams (1-8)")
        ->check(toolcli::wholeNumber(1, 8))
        ->type_name("N");
    cli.app.add_option("--show", showName, "run one of the show's own programs: " + programNames)
        ->check(CLI::IsMember(showPrograms).description(""))
        ->type_name("NAME");
    cli.app
        .add_option(
            "HEX", words,
            "the program's bytes in hexadecimal (e.g. \"0c 18 55 01 0c 5d 66 01 0c e4 66 01 00\"; "
            "spaces anywhere between bytes, 0x prefixes allowed, several arguments; - reads them from "
            "standard input); the last word is the PNG file to write (- writes standard output)")
        ->type_name("");
    cli.app.footer("A program is four trees: red, green, blue, alpha. A malformed program is reported with "
                   "the byte position and reason; nothing is written and the exit status is 2.");
    cli.usage("[OPTIONS] HEX... OUT.png\n   or: texview [OPTIONS] --show NAME OUT.png");
    if (int status = cli.parse(argc, argv); status >= 0) return status;
    // The positional words are not marked as required, so their absence has to be caught before
    // back() is called on an empty vector.
    if (words.empty()) return toolcli::fail(tool, "no output file (see --help)");
    // One option collects all positional words, so the output name has to be split off the end.
    // With --show nothing may remain after that.
    const std::string output = words.back();
    words.pop_back();

    std::vector<std::uint8_t> program;
    std::string error;
    if (!showName.empty()) {
        if (!words.empty()) return toolcli::fail(tool, "--show and program bytes exclude each other");
        // IsMember has already limited the name to the table's keys, so at() finds it.
        const auto bytes = showPrograms.at(showName);
        program.assign(bytes.begin(), bytes.end());
    } else {
        std::string hex;
        // Only a lone - reads standard input; mixed with other words it reaches parseHex and is
        // rejected as no hex digit.
        if (words.size() == 1 && words[0] == "-") {
            if (!toolcli::readInputText("-", hex, toolcli::textLimit, error))
                return toolcli::fail(tool, "cannot read standard input: " + error);
        } else {
            // The added space stops digits of neighbouring arguments from pairing up: "0" and "c"
            // are two errors in waiting, not the byte 0c. Positions in error messages count
            // through this joined text.
            for (const auto& w : words)
                hex += w + " ";
        }
        if (!parseHex(hex, program, error)) return toolcli::fail(tool, error);
    }

    // Rows are packed without gaps, 1024 bytes each, which is the layout compose indexes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
    texProgramError problem;
    if (!runCheckedTexProgram(program, pixels.data(), side * 4, &problem))
        return toolcli::fail(tool, "byte " + std::to_string(problem.position) + ": " + problem.reason);

    // Declared here, outside compose, because picture refers to its memory until the write below
    // is done.
    std::vector<std::uint8_t> storage;
    const pngfile::picture picture = compose(pixels, channel, tiles, storage);
    toolcli::outputFile out;
    // Opening waits until the program has run, so a malformed one returns before the output is
    // touched.
    if (!out.open(output, error)) return toolcli::fail(tool, "cannot write " + output + ": " + error);
    if (!pngfile::write(out.file(), picture, error)) // out abandons itself
        return toolcli::fail(tool, "cannot write " + output + ": " + error);
    // Finishing the file can fail too, so success is reported only after commit.
    if (!out.commit(error)) return toolcli::fail(tool, "cannot write " + output + ": " + error);
    return toolcli::exitSuccess;
}
