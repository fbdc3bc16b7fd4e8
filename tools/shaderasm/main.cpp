// shaderasm: assembles vs_2_0 / ps_2_0 assembly text into a Direct3D 9 token stream (a file of
// little-endian 32-bit words), or prints a token stream back as text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "shaderasm/assembler.h"

namespace {

const char usage[] = "usage: shaderasm [options] <input>\n"
                     "Assembles shader assembly text (vs_2_0, ps_2_0) into a Direct3D 9 token stream.\n"
                     "\n"
                     "  -o <file>        write the token stream to <file> (32-bit little-endian words)\n"
                     "  --disassemble    read <input> as a token stream and print it as assembly text\n"
                     "  --glsl           print the GLSL the device translates the program into\n"
                     "  -h, --help       show this help\n"
                     "\n"
                     "Without -o the assembled program is only checked. Errors name the input and line;\n"
                     "the exit status is 2 on any error, and no output file is written then.\n";

int failure(const std::string& message) {
    std::fprintf(stderr, "shaderasm: %s\n", message.c_str());
    return 2;
}

// False with errno set when the file cannot be opened or read (a directory, for one).
bool readFile(const std::string& path, std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    const int readError = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    errno = readError;
    return readError == 0;
}

// Writes next to the destination and renames, so a failed run never leaves a partial file.
bool writeFile(const std::string& path, const std::vector<std::uint32_t>& words, std::string& why) {
    std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = true;
    for (std::uint32_t w : words) {
        unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                              static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
        ok = ok && std::fwrite(b, 1, 4, f) == 4;
    }
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string input, output;
    bool disassemble = false, glsl = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--disassemble") {
            disassemble = true;
        } else if (a == "--glsl") {
            glsl = true;
        } else if (a == "-o") {
            if (++i >= argc) return failure("-o needs a file name");
            output = argv[i];
        } else if (!a.empty() && a[0] == '-') {
            return failure("unknown option '" + a + "' (see --help)");
        } else if (input.empty()) {
            input = a;
        } else {
            return failure("more than one input (see --help)");
        }
    }
    if (input.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string data;
    if (!readFile(input, data)) return failure("cannot read " + input + ": " + std::strerror(errno));

    std::vector<std::uint32_t> tokens;
    if (disassemble) {
        if (data.size() % 4) return failure(input + ": not a token stream (size is not a multiple of 4)");
        tokens.resize(data.size() / 4);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const auto* b = reinterpret_cast<const unsigned char*>(data.data() + 4 * i);
            tokens[i] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24;
        }
    } else {
        std::string error;
        if (!shaderAsm::assemble(data, tokens, error)) {
            bool atLine = error.compare(0, 5, "line ") == 0;
            return failure(input + (atLine ? ":" : ": ") + error.substr(atLine ? 5 : 0));
        }
    }
    shaderCode::program p;
    std::string error;
    if (!shaderCode::decode(tokens.data(), tokens.size(), p, error)) return failure(input + ": " + error);
    if (disassemble) std::fputs(shaderAsm::disassemble(p).c_str(), stdout);
    if (glsl) {
        shaderCode::glslShader shader;
        if (!shaderCode::translate(p, shader, error)) return failure(input + ": " + error);
        std::fputs(shader.source.c_str(), stdout);
    }
    if (!output.empty()) {
        std::string why;
        if (!writeFile(output, tokens, why)) return failure("cannot write " + output + ": " + why);
    }
    return 0;
}
