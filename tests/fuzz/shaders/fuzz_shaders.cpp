// Fuzz entry: any byte string as a shader token stream. A stream the decoder accepts must translate
// to GLSL, and its disassembly must assemble back into the same program.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9/gl/shader_translate.h"
#include "shaderasm/assembler.h"

namespace {
std::string withoutComments(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, 2, "//") != 0) out.append(text, start, end - start + 1);
        start = end + 1;
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exactly sized copy, so that a read past the stream's end is caught.
    std::vector<std::uint32_t> words(size / 4);
    if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
    shaderCode::program p;
    std::string error;
    if (!shaderCode::decode(words.data(), words.size(), p, error)) {
        if (error.empty()) std::abort(); // a failure always says why
        return 0;
    }
    shaderCode::glslShader shader;
    if (!shaderCode::translate(p, shader, error) || shader.source.empty()) std::abort();
    const std::string text = shaderAsm::disassemble(p);
    std::vector<std::uint32_t> again;
    shaderCode::program q;
    if (!shaderAsm::assemble(text, again, error) || !shaderCode::decode(again.data(), again.size(), q, error))
        std::abort();
    // The round trip keeps everything but constant-table entries the text cannot express, which
    // the disassembler writes as comments.
    if (withoutComments(shaderAsm::disassemble(q)) != withoutComments(text)) std::abort();
    return 0;
}
