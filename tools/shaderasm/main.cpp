// shaderasm: assembles vs_2_0 / ps_2_0 assembly text into a Direct3D 9 token stream (a file of
// little-endian 32-bit words), or prints a token stream back as text.
#include "common/cli.h"
#include "common/inputfile.h"
#include "common/outputfile.h"
#include "shaderasm/assembler.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts shader programs between text and token stream, with the token vector as the meeting
// point of both directions. Text goes through the assembler, a binary stream is unpacked word by
// word, and from there one path serves both: the tokens are decoded, the decoded program feeds the
// listing and the GLSL, and the tokens themselves are what -o writes. Printing and writing come
// last, so a program that fails to assemble, decode or translate produces neither.
constexpr const char* tool = "shaderasm";

int failure(const std::string& message) {
    return toolcli::fail(tool, message);
}

} // namespace

int main(int argc, char** argv) {
    toolcli::commandLine cli(tool, "Assembles shader assembly text (vs_2_0, ps_2_0) into a Direct3D 9 token "
                                   "stream, or prints a token stream as text.");
    std::string input, output;
    bool disassemble = false, glsl = false;
    cli.app
        .add_option("-o,--output", output,
                    "write the token stream (32-bit little-endian words) to FILE; - writes standard output")
        ->type_name("FILE");
    cli.app.add_flag("--disassemble", disassemble,
                     "read INPUT as a token stream and print it as assembly text");
    cli.app.add_flag("--glsl", glsl, "print the GLSL the device translates the program into");
    cli.app.add_option("INPUT", input, "the assembly text (or token stream); - reads standard input")
        ->required()
        ->type_name("");
    cli.app.footer("Without -o the assembled program is only checked. Errors name the input and line; the "
                   "exit status is 2 on any error, and no output "
                   "file is written then.");
    // A negative status means carry on; zero or more is the exit code to end with.
    if (int status = cli.parse(argc, argv); status >= 0) return status;
    std::string error;
    if (!output.empty() && toolcli::overwritesInput(input, output, error)) return failure(error);

    std::vector<std::uint8_t> bytes;
    if (!toolcli::readInput(input, bytes, toolcli::textLimit, error)) return failure("cannot read " + input + ": " + error);
    const std::string data(bytes.begin(), bytes.end());

    std::vector<std::uint32_t> tokens;
    if (disassemble) {
        // An empty input passes this test with zero tokens, which leaves the verdict to decode
        // below.
        if (data.size() % 4) return failure(input + ": not a token stream (size is not a multiple of 4)");
        tokens.resize(data.size() / 4);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            // Read as unsigned char because a plain char may be signed, and a byte of 0x80 or more
            // would then smear ones over the higher bytes. The shifts make the result independent
            // of the host's byte order: 00 02 FE FF becomes 0xFFFE0200.
            const auto* b = reinterpret_cast<const unsigned char*>(data.data() + 4 * i);
            tokens[i] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24;
        }
    } else if (!shaderAsm::assemble(data, tokens, error)) {
        bool atLine = error.compare(0, 5, "line ") == 0;
        return failure(input + (atLine ? ":" : ": ") + error.substr(atLine ? 5 : 0));
    }
    shaderCode::program p;
    if (!shaderCode::decode(tokens.data(), tokens.size(), p, error)) return failure(input + ": " + error);
    std::string text;
    std::vector<std::uint8_t> stream;
    if (disassemble) text = shaderAsm::disassemble(p);
    if (glsl) {
        // Appended, so with both flags the listing comes first and the GLSL after it.
        shaderCode::glslShader shader;
        if (!shaderCode::translate(p, shader, error)) return failure(input + ": " + error);
        text += shader.source;
    }
    // Low byte first, the exact inverse of the unpacking above.
    for (std::uint32_t w : tokens)
        for (int k = 0; k < 4; ++k)
            stream.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    // Tests the text and not the flags: -o - alone is fine, since only the stream then reaches
    // standard output.
    if (output == "-" && !text.empty())
        return failure("-o - and the printed text (--disassemble, --glsl) would mix on standard output");
    std::fputs(text.c_str(), stdout);
    if (!output.empty()) {
        std::string why;
        if (!toolcli::writeOutput(output, stream, why)) return failure("cannot write " + output + ": " + why);
    }
    return toolcli::exitSuccess;
}
