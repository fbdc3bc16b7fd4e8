// texview: renders a texture bytecode program (hex bytes) to a 256 x 256 PNG.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "png/pngfile.h"
#include "texgen/texprogram.h"

namespace {

constexpr int exitBadInput = 2;

const char usage[] =
    "usage: texview [--channel r|g|b|a|rgb|all] HEX... out.png\n"
    "\n"
    "Runs a texture program and writes its 256 x 256 image as a PNG.\n"
    "\n"
    "  HEX               the program's bytes in hexadecimal, e.g. \"0c 18 55 01 0c 5d 66 01 0c e4 66 01 "
    "00\";\n"
    "                    spaces are allowed anywhere between bytes, and the bytes may also be given\n"
    "                    as several arguments. A program is four trees: red, green, blue, alpha.\n"
    "  --channel r|g|b|a one channel as a grey image\n"
    "  --channel rgb     the three colour channels (the default; alpha is dropped)\n"
    "  --channel all     red, green, blue and alpha\n"
    "  -h, --help        this text\n"
    "\n"
    "A malformed program is reported with the byte position and reason; nothing is written and\n"
    "the exit status is 2.\n";

enum class channelChoice { red, green, blue, alpha, rgb, all };

std::optional<channelChoice> parseChannel(const std::string& s) {
    if (s == "r") return channelChoice::red;
    if (s == "g") return channelChoice::green;
    if (s == "b") return channelChoice::blue;
    if (s == "a") return channelChoice::alpha;
    if (s == "rgb") return channelChoice::rgb;
    if (s == "all") return channelChoice::all;
    return std::nullopt;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "texview: %s\n", message.c_str());
    return exitBadInput;
}

// Hex digits in pairs; white space between bytes is ignored, an optional 0x prefix per byte too.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& bytes, std::string& error) {
    auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    auto where = [](std::size_t i) { return " at character " + std::to_string(i + 1); };
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (text[i] == '0' && i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            digit(text[i + 2]))
            i += 2;
        for (std::size_t k = i; k < i + 2; ++k) {
            if (k < text.size() && digit(text[k])) continue;
            if (k == i + 1 && (k == text.size() || std::isspace(static_cast<unsigned char>(text[k]))))
                error = "hex digit '" + std::string(1, text[i]) + "'" + where(i) +
                        " has no partner (bytes are two digits)";
            else
                error = "'" + std::string(1, text[k]) + "'" + where(k) + " is not a hex digit";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    if (bytes.empty()) {
        error = "no program bytes given";
        return false;
    }
    return true;
}

// Writes through a temporary name and renames, so a failure leaves no half-written file behind.
bool writePng(const std::string& path, const std::vector<std::uint8_t>& pixels, channelChoice choice,
              std::string& error) {
    const std::string temporary = path + ".part";
    const int components = choice == channelChoice::all ? 4 : choice == channelChoice::rgb ? 3 : 1;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(256) * 256 * components);
    for (std::size_t i = 0; i < 256 * 256; ++i) {
        const std::uint8_t* p = &pixels[i * 4]; // B, G, R, A
        std::uint8_t* out = &rows[i * components];
        switch (choice) {
        case channelChoice::red:
            out[0] = p[2];
            break;
        case channelChoice::green:
            out[0] = p[1];
            break;
        case channelChoice::blue:
            out[0] = p[0];
            break;
        case channelChoice::alpha:
            out[0] = p[3];
            break;
        case channelChoice::rgb:
        case channelChoice::all:
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            if (components == 4) out[3] = p[3];
            break;
        }
    }
    const pngfile::layout layout = components == 4   ? pngfile::layout::rgba
                                   : components == 3 ? pngfile::layout::rgb
                                                     : pngfile::layout::grey;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    std::string reason;
    bool ok = pngfile::write(file, pngfile::picture{256, 256, layout, rows.data(), 0}, reason);
    if (std::fclose(file) != 0) ok = false;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + (errno ? std::strerror(errno) : reason.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    channelChoice channel = channelChoice::rgb;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--channel" || arg.rfind("--channel=", 0) == 0) {
            std::string value;
            if (arg == "--channel") {
                if (i + 1 >= argc) return fail("--channel needs a value: r, g, b, a, rgb or all");
                value = argv[++i];
            } else {
                value = arg.substr(10);
            }
            const auto parsed = parseChannel(value);
            if (!parsed) return fail("unknown channel '" + value + "' (use r, g, b, a, rgb or all)");
            channel = *parsed;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-' && arg != "-")
            return fail("unknown option " + arg + " (see --help)");
        words.push_back(arg);
    }
    if (words.size() < 2) {
        std::fputs(usage, stderr);
        return exitBadInput;
    }
    const std::string output = words.back();
    words.pop_back();
    std::string hex;
    for (const auto& w : words)
        hex += w + " ";

    std::vector<std::uint8_t> program;
    std::string error;
    if (!parseHex(hex, program, error)) return fail(error);

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(256) * 1024);
    texProgramError problem;
    if (!runCheckedTexProgram(program, pixels.data(), 1024, &problem))
        return fail("byte " + std::to_string(problem.position) + ": " + problem.reason);
    if (!writePng(output, pixels, channel, error)) return fail(error);
    return 0;
}
