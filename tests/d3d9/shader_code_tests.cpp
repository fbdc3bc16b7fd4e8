// Shader token streams without a GPU: the encoding the assembler produces, what the decoder
// rejects, the assembler's round trip and errors, and the scene programs run on the CPU interpreter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "d3d9/gl/shader_translate.h"
#include "shaderasm/assembler.h"
#include "shaderinterp/shaderinterp.h"
#ifdef ZT_HAVE_SCENE_SHADERS
#include "sceneshaders.h"
#endif

using namespace shaderCode;
using shaderInterp::float4;
using words = std::vector<std::uint32_t>;

namespace {

// The check is non-fatal, so a failed assembly still returns. assemble leaves its output untouched
// on failure, which makes the result an empty vector; callers that index into the tokens need
// their own size assertion first.
words assembled(const std::string& text) {
    words tokens;
    std::string error;
    EXPECT_TRUE(shaderAsm::assemble(text, tokens, error)) << error << "\n" << text;
    return tokens;
}

// The limit passed to decode counts 32-bit words, not bytes. A rejected stream is reported with
// the decoder's message, and the caller still receives p in whatever state decode left it.
program decoded(const words& tokens) {
    program p;
    std::string error;
    EXPECT_TRUE(decode(tokens.data(), tokens.size(), p, error)) << error;
    return p;
}

// Reads the whole file unchanged, line breaks included, through stream buffer iterators, which do
// not skip white space. ZT_SHADER_SOURCE_DIR has to be a string literal supplied by the build. A
// file that cannot be opened fails the check and yields an empty string.
std::string sourceFile(const char* name) {
    std::ifstream in(std::string(ZT_SHADER_SOURCE_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The words after the version token and before the end token (no constant table in these).
words body(const words& tokens) {
    // Needs at least two tokens: with fewer, the begin iterator would pass the end one.
    return words(tokens.begin() + 1, tokens.end() - 1);
}

} // namespace

// Pins the exact words for single instructions, so that a mistake shared by the assembler and the
// disassembler, which a round trip would not notice, still shows here.
TEST(shaderTokens, assemblerEncodesThePublicFormat) {
    struct row {
        const char* header;
        const char* line;
        words expected;
    };
    // An instruction word holds the opcode in its low half and the number of operand words in bits
    // 24 to 27. A relative operand takes two words: mov r0, c[a0.x + 5] is 0x03000001 for three
    // words, then r0, then 0xA0E42005 (bit 13 marks relative addressing, 5 is the offset), then
    // a0.x. A short swizzle repeats its last letter, two bits per component from the lowest: .xy
    // on c13 becomes x, y, y, y, which is 0x54.
    const row rows[] = {
        {"ps_2_0", "dcl_2d s0", {0x0200001F, 0x90000000, 0xA00F0800}},
        {"ps_2_0", "dcl t0.xy", {0x0200001F, 0x80000000, 0xB0030000}},
        {"ps_2_0", "def c1, 1, 0, 0, 0.5", {0x05000051, 0xA00F0001, 0x3F800000, 0, 0, 0x3F000000}},
        {"ps_2_0", "add_sat r1.x, c1.x, -r1.x", {0x03000002, 0x80110001, 0xA0000001, 0x81000001}},
        {"ps_2_0", "mov oC0, r0_abs.wzyx", {0x02000001, 0x800F0800, 0x8B1B0000}},
        {"vs_2_0", "dcl_position v0", {0x0200001F, 0x80000000, 0x900F0000}},
        {"vs_2_0", "dcl_texcoord1 v2.xy", {0x0200001F, 0x80010005, 0x90030002}},
        {"vs_2_0", "mov oPos, r0", {0x02000001, 0xC00F0000, 0x80E40000}},
        {"vs_2_0", "mov oD0, c13.xy", {0x02000001, 0xD00F0000, 0xA054000D}},
        {"vs_2_0", "mov oT7.zw, -r11_abs", {0x02000001, 0xE00C0007, 0x8CE4000B}},
        {"vs_2_0", "m4x4 r0, r1, c4", {0x03000014, 0x800F0000, 0x80E40001, 0xA0E40004}},
        {"vs_2_0", "mova a0.x, r1.y", {0x0200002E, 0xB0010000, 0x80550001}},
        {"vs_2_0", "mov r0, c[a0.x + 5]", {0x03000001, 0x800F0000, 0xA0E42005, 0xB0000000}},
        {"vs_2_0",
         "add r0, -c7[a0.w].yx, c[2 + a0.y]",
         {0x05000002, 0x800F0000, 0xA1012007, 0xB0030000, 0xA0E42002, 0xB0010000}},
    };
    for (const auto& r : rows) {
        // None of the lines reads an input, so none needs a declaration before it.
        std::string text = std::string(r.header) + "\n" + r.line;
        // The first letter of the header selects the upper half of the expected version word,
        // 0xFFFF for ps and 0xFFFE for vs. The lower half is 0x0200 for both, meaning version 2.0.
        bool pixel = r.header[0] == 'p';
        words tokens = assembled(text);
        // Fatal, because front, back and body below need both the version word and the end word to
        // exist.
        ASSERT_GE(tokens.size(), 2u) << r.line;
        EXPECT_EQ(tokens.front(), pixel ? 0xFFFF0200u : 0xFFFE0200u);
        EXPECT_EQ(tokens.back(), 0x0000FFFFu);
        EXPECT_EQ(body(tokens), r.expected) << r.line;
    }
}

// Streams are built from raw tokens instead of assembled text, since the assembler refuses to
// produce most of these.
TEST(shaderTokens, decoderRejectsWhatItCannotTranslate) {
    // Building blocks shared by the rows: a mov that announces two operand words, with r0 as its
    // destination and r1 as its source. Rows alter one of them with an extra bit or swap one out.
    const std::uint32_t movR0R1 = instructionToken(opcode::mov, 2);
    const std::uint32_t r0 = destinationToken(registerType::temp, 0);
    const std::uint32_t r1 = sourceToken(registerType::temp, 1);
    // message is a fragment that the decoder's error has to contain, so a stream refused for some
    // reason other than the one the row is about still fails the test.
    struct row {
        const char* what;
        words tokens;
        const char* message;
    };
    // Apart from its one defect each stream is meant to be well formed, or an earlier check could
    // answer first. Two rows depend on counting: the mov that announces 5 operands has only 2
    // words left, and m4x4 starting at c253 reads c253 to c256, one past the last register,
    // although c253 itself is valid.
    const row rows[] = {
        {"vertex shader 1.1", {vertexVersion(1, 1), endToken}, "not supported"},
        {"vertex shader 3.0", {vertexVersion(3, 0), endToken}, "not supported"},
        {"not a version", {0x12345678, endToken}, "version"},
        {"missing end token", {vertexVersion(2, 0), movR0R1, r0, r1}, "no end token"},
        {"operands past the end",
         {vertexVersion(2, 0), instructionToken(opcode::mov, 5), r0, r1},
         "past the end"},
        {"comment past the end", {vertexVersion(2, 0), commentToken(9), 0, endToken}, "past the end"},
        {"wrong length",
         {vertexVersion(2, 0), instructionToken(opcode::mov, 3), r0, r1, r1, endToken},
         "operand"},
        {"call",
         {vertexVersion(2, 0), instructionToken(opcode(25), 1), sourceToken(registerType(18), 0), endToken},
         "unsupported"},
        {"expp", {vertexVersion(2, 0), instructionToken(opcode(78), 2), r0, r1, endToken}, "unsupported"},
        {"lit in a pixel program",
         {pixelVersion(2, 0), instructionToken(opcode::lit, 2), r0, r1, endToken},
         "not a ps_2_0"},
        {"sincos writing z",
         {vertexVersion(2, 0), instructionToken(opcode::sincos, 4),
          destinationToken(registerType::temp, 0, 7), r1, r1, r1, endToken},
         "x and y only"},
        {"loop", {vertexVersion(2, 0), instructionToken(opcode(27), 2), r0, r1, endToken}, "unsupported"},
        {"texld in a vertex program",
         {vertexVersion(2, 0), instructionToken(opcode::tex, 3), r0, r1, r1, endToken},
         "not a vs_2_0"},
        {"slt in a pixel program",
         {pixelVersion(2, 0), instructionToken(opcode::slt, 3), r0, r1, r1, endToken},
         "not a ps_2_0"},
        {"relative addressing of a temporary",
         {vertexVersion(2, 0), instructionToken(opcode::mov, 3), r0, r1 | relativeBit, relativeToken(0),
          endToken},
         "relative"},
        {"relative addressing in a pixel program",
         {pixelVersion(2, 0), instructionToken(opcode::mov, 3), r0,
          sourceToken(registerType::constant, 0) | relativeBit, relativeToken(0), endToken},
         "relative"},
        {"relative address not by a0",
         {vertexVersion(2, 0), instructionToken(opcode::mov, 3), r0,
          sourceToken(registerType::constant, 0) | relativeBit, r1, endToken},
         "needs a0"},
        {"relative address token missing",
         {vertexVersion(2, 0), movR0R1, r0, sourceToken(registerType::constant, 0) | relativeBit, endToken},
         "missing"},
        {"relative destination",
         {vertexVersion(2, 0), movR0R1, r0 | relativeBit, r1, endToken},
         "destination"},
        {"c5 defined twice",
         {vertexVersion(2, 0), instructionToken(opcode::def, 5), destinationToken(registerType::constant, 5),
          0, 0, 0, 0, instructionToken(opcode::def, 5), destinationToken(registerType::constant, 5), 0, 0, 0,
          0, endToken},
         "defined twice"},
        {"mova to a temporary",
         {vertexVersion(2, 0), instructionToken(opcode::mova, 2), r0, r1, endToken},
         "r0"},
        {"mov to a0",
         {vertexVersion(2, 0), movR0R1, destinationToken(registerType::texture, 0, 1), r1, endToken},
         "cannot be written"},
        {"bias modifier (ps_1_x)", {pixelVersion(2, 0), movR0R1, r0, r1 | 2u << 24, endToken}, "modifier"},
        {"result shift (ps_1_x)", {pixelVersion(2, 0), movR0R1, r0 | 1u << 24, r1, endToken}, "shift"},
        {"empty write mask",
         {vertexVersion(2, 0), movR0R1, destinationToken(registerType::temp, 0, 0), r1, endToken},
         "mask"},
        {"predicated", {vertexVersion(2, 0), movR0R1 | 0x10000000, r0, r1, endToken}, "predication"},
        {"r12",
         {vertexVersion(2, 0), movR0R1, destinationToken(registerType::temp, 12), r1, endToken},
         "r12"},
        {"c256",
         {vertexVersion(2, 0), movR0R1, r0, sourceToken(registerType::constant, 256), endToken},
         "c256"},
        {"c32 in a pixel program",
         {pixelVersion(2, 0), movR0R1, r0, sourceToken(registerType::constant, 32), endToken},
         "c32"},
        {"m4x4 rows past c255",
         {vertexVersion(2, 0), instructionToken(opcode::m4x4, 3), r0, r1,
          sourceToken(registerType::constant, 253), endToken},
         "c253"},
        {"undeclared input",
         {vertexVersion(2, 0), movR0R1, r0, sourceToken(registerType::input, 0), endToken},
         "not declared"},
        {"oC1",
         {pixelVersion(2, 0), movR0R1, destinationToken(registerType::colorOut, 1), r1, endToken},
         "multiple render targets"},
        {"reading an output",
         {vertexVersion(2, 0), movR0R1, r0, sourceToken(registerType::rastOut, 0), endToken},
         "cannot be read"},
        {"parameter where an instruction belongs", {vertexVersion(2, 0), r0, endToken}, "instruction token"},
        {"unknown result modifier",
         {vertexVersion(2, 0), movR0R1, r0 | 8u << 20, r1, endToken},
         "result modifier"},
        {"texkill with a modifier",
         {pixelVersion(2, 0), instructionToken(opcode::texkill, 1),
          destinationToken(registerType::temp, 0, 0xF, 1), endToken},
         "no result modifier"},
    };
    // The program and the error are new for each row, so text left by one rejection cannot satisfy
    // the search in the next.
    for (const auto& r : rows) {
        program p;
        std::string error;
        EXPECT_FALSE(decode(r.tokens.data(), r.tokens.size(), p, error)) << r.what;
        EXPECT_NE(error.find(r.message), std::string::npos) << r.what << ": " << error;
    }
    // The word limit is honoured even when the stream would go on.
    words fine = {vertexVersion(2, 0), movR0R1, r0, r1, endToken};
    program p;
    std::string error;
    EXPECT_TRUE(decode(fine.data(), fine.size(), p, error)) << error;
    // The count includes the version and end words: version, mov, r0, r1, end.
    EXPECT_EQ(p.words, 5u);
    // With a limit of 4 the end word still lies in memory but outside the limit, so the decoder
    // has to stop and report failure instead of reading on to it.
    EXPECT_FALSE(decode(fine.data(), fine.size() - 1, p, error));
}

TEST(shaderAssembler, reportsTheLineOfAnError) {
    struct row {
        const char* text;
        const char* message;
    };
    const row rows[] = {
        {"vs_2_0\nmov r0, r1\nfoo r0, r1\n", "line 3: unknown instruction 'foo'"},
        {"vs_2_0\n\nmov r0, q1\n", "line 3: unknown register 'q1'"},
        {"vs_2_0\nadd r0, r1\n", "line 2: add takes 3 operands"},
        {"vs_2_0\nmov r0.yx, r1\n", "line 2: bad write mask"},
        {"vs_2_0\nmov r0, r1.xq\n", "line 2: bad swizzle"},
        {"mov r0, r1\n", "line 1: the program must start with"},
        // Found by the checker of the whole stream, at the word the line assembled to.
        {"ps_2_0\ndcl_2d s0\ntexld r0, v0, s0\n", "line 3: texld reads its coordinates from r# or t#"},
        {"vs_2_0\n.const m, c0, 1, float4\ndcl_position v0\n\nadd r0, c300, v0\n",
         "line 5: c300 cannot be read here"},
        {"vs_2_0\ndcl_bogus v0\n", "line 2: unknown declaration"},
        {"vs_2_0\ndef c0, 1, 2, 3\n", "line 2: def takes"},
        {"vs_2_0\n.const x, r0, 1, float4\n", "line 2: .const needs"},
    };
    for (const auto& r : rows) {
        // Starts with recognisable contents, so that clearing the output or writing part of it
        // before an error is noticed below.
        words tokens = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(shaderAsm::assemble(r.text, tokens, error)) << r.text;
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
        EXPECT_EQ(tokens, (words{1, 2, 3})) << "output untouched on failure";
    }
}

TEST(shaderAssembler, roundTripsThroughTheDisassembler) {
    // The scene programs are written in canonical order, so their tokens come back identical.
    for (const char* file : {"scene_vertex.asm", "scene_pixel.asm"}) {
        // Tokens are compared rather than text, because the disassembler is free to lay out or
        // spell the source differently.
        words first = assembled(sourceFile(file));
        std::string text = shaderAsm::disassemble(decoded(first));
        EXPECT_EQ(assembled(text), first) << file << "\n" << text;
    }
    // Every instruction, modifier and register kind, one program per stage (definitions first,
    // then declarations, the order the disassembler writes).
    const char* programs[] = {
        "vs_2_0\ndef c255, -1.5, 0.25, 3e+10, -0\n"
        "dcl_position v0\ndcl_normal1 v1.xyz\ndcl_color v3\ndcl_psize v15\n"
        "nop\nmov r0, v0\nadd r1.xy, r0.yxzw, -c3\nsub_sat r2, v1_abs, -c0_abs.w\nmad r3, r0, r1.x, r2.zw\n"
        "mul r4.w, r3, c255\nrcp r5.x, r4.w\nrsq r5.y, -r4.z\ndp3 r6, v1, v1\ndp4 r6.z, r0, c7\nmin r7, r0, "
        "r1\n"
        "max r7.yz, r0, r1\nslt r8, r0, c1\nsge r8.x, r0, c1\nexp r9, r0.x\nlog r9.y, r0.y\nlrp r10, r0, r1, "
        "r2\n"
        "frc r11, r0\nm4x4 r0, v0, c8\nm4x3 r0.xyz, v0, c12\nm3x4 r0, v1, c16\nm3x3 r0.xyz, v1, c20\n"
        "m3x2 r0.xy, v1, c24\npow r1, r0.x, r0.y\ncrs r2.xyz, r0, r1\nabs r3, -r0\nnrm r4, r3\n"
        "lit r5, r4\ndst r6, r4, r5\nsgn r7, r6, r8, r9\nsincos r8.xy, r7.z, c0, c1\n"
        "mova a0.xw, r8\nmov r9, c[a0.x + 17]\nm4x4 r10, v0, c[a0.w + 40]_abs.yzx\nadd r11, -c[a0.x + "
        "3]_abs, c250\n"
        "mov oPos, r0\nmov oFog, r1.x\nmov oPts, v15.x\nmov oD1, r2\nmov oT5.xz, r3\n",
        "ps_2_x\n.creator \"tests\"\n.const ambient, c0, 1, float4\n.const m, c4, 3, float3x4\n"
        ".const $tex0, s0, 1, sampler2d\n.const sky, s3, 1, samplercube\n.const vol, s15, 1, sampler3d\n"
        "def c31, 1, 2, 3, 4\ndcl t0.xy\ndcl t7\ndcl v0\ndcl v1.xyz\ndcl_2d s0\ndcl_cube s3\ndcl_volume s15\n"
        "texld r0, t0, s0\ntexldp r1, t7, s3\ntexldb_pp r2, r0, s15\ntexkill t7\ntexkill r1\n"
        "cmp r3, r0, v0, v1\ndp2add r4, r0, r1, c31.z\nmul_centroid r5, r0, c4\nmov oC0, r3\nmov oDepth, "
        "r4.x\n",
    };
    // Equality covers the whole stream, including the comment words that carry the constant table
    // and the creator string. It also compares floats by their bits: the -0 in the vertex
    // program's def must come back as 0x80000000, which a floating-point comparison could not tell
    // from 0.
    for (const char* text : programs) {
        words first = assembled(text);
        program p = decoded(first);
        std::string again = shaderAsm::disassemble(p);
        EXPECT_EQ(assembled(again), first) << again;
    }
}

TEST(shaderAssembler, constantsItCannotSpellBecomeComments) {
    // One constant gives a table with a single entry, which keeps the offsets used below fixed.
    words tokens = assembled("vs_2_0\n.const m, c4, 4, float4x4\nmov oPos, c4\n");
    // Words: version, comment token, "CTAB", then the table: 28-byte header, one 20-byte entry,
    // then the entry's type description, whose rows field (a 16-bit word) we damage.
    ASSERT_EQ(tokens[2], 0x42415443u);
    // The table starts at word 3, and the type description at byte 28 + 20 = 48 of it. The rows
    // field is 4 bytes further on, so the word is 3 + 52 / 4 = 16.
    const std::size_t rowsWord = 3 + (28 + 20 + 4) / 4;
    // Rows sit in the low 16 bits and columns in the high 16, so the mask keeps the columns. A
    // count of 116 rows matches no matrix type that .const can spell.
    tokens[rowsWord] = (tokens[rowsWord] & 0xFFFF0000u) | 116;
    // The decoder is expected to accept the damaged table, as it does not affect the instructions;
    // coping with it is left to the disassembler.
    std::string text = shaderAsm::disassemble(decoded(tokens));
    EXPECT_NE(text.find("// constant table entry 0 cannot be written as .const"), std::string::npos) << text;
    // The search includes the line break because the comment that replaces the directive itself
    // contains the text ".const".
    EXPECT_EQ(text.find("\n.const"), std::string::npos) << "no directive for it\n" << text;
    EXPECT_EQ(text.find(".creator"), std::string::npos) << "no table is written for it" << text;
    // What is left assembles, and comes back the same.
    EXPECT_EQ(shaderAsm::disassemble(decoded(assembled(text))), "vs_2_0\nmov oPos, c4\n");
}

// Checks the names and register ranges that a program can look up in the stream's embedded table,
// using the two scene programs.
TEST(shaderAssembler, embedsTheConstantTable) {
    program v = decoded(assembled(sourceFile("scene_vertex.asm")));
    // Fatal, because the loop below indexes five entries.
    ASSERT_EQ(v.constants.size(), 5u);
    struct row {
        const char* name;
        unsigned index, count, rows;
    };
    // The ranges follow one another without gaps: c0 to c3, c4 to c7, c8 to c11, then c12 and c13.
    // The vertexProgramOutputs test fills its constants by these same numbers, so moving a
    // register in the source means changing both.
    const row expected[] = {{"matWorldViewProj", 0, 4, 4},
                            {"matWorld", 4, 4, 4},
                            {"matNormalWorld", 8, 4, 4},
                            {"cameraPosition", 12, 1, 1},
                            {"color", 13, 1, 1}};
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(v.constants[i].name, expected[i].name);
        // Set 2 is the float constant registers; the sampler checked further down is in set 3.
        EXPECT_EQ(v.constants[i].registerSet, 2u);
        EXPECT_EQ(v.constants[i].registerIndex, expected[i].index);
        EXPECT_EQ(v.constants[i].registerCount, expected[i].count);
        EXPECT_EQ(v.constants[i].rows, expected[i].rows);
        EXPECT_EQ(v.constants[i].columns, 4u);
    }
    EXPECT_EQ(v.target, "vs_2_0");
    program p = decoded(assembled(sourceFile("scene_pixel.asm")));
    ASSERT_EQ(p.constants.size(), 2u);
    EXPECT_EQ(p.constants[0].name, "ambient");
    EXPECT_EQ(p.constants[1].name, "$tex0");
    EXPECT_EQ(p.constants[1].registerSet, 3u);
    EXPECT_EQ(p.constants[1].type, 12u); // sampler2D
}

#ifdef ZT_HAVE_SCENE_SHADERS
// Guards against embedded programs that were generated from an older state of the .asm files: the
// two must match word for word.
TEST(sceneShaders, embeddedStreamsAreTheAssembledSources) {
    struct row {
        const DWORD* tokens;
        std::size_t bytes;
        const char* file;
    } rows[] = {{sceneVertexProgram(), sceneVertexProgramBytes_size, "scene_vertex.asm"},
                {scenePixelProgram(), scenePixelProgramBytes_size, "scene_pixel.asm"}};
    for (const auto& r : rows) {
        words expected = assembled(sourceFile(r.file));
        // Sizes are in bytes, four per token. This is fatal because the next check reads
        // expected.size() words from the embedded array, which would overrun a shorter one.
        ASSERT_EQ(r.bytes, 4 * expected.size()) << r.file;
        EXPECT_EQ(words(r.tokens, r.tokens + expected.size()), expected) << r.file;
    }
}
#endif

// The scene programs on the CPU: the relations the scenes rely on.
namespace {

// Inputs that vary between the pixel cases: the interpolated normal, the direction to the eye, and
// the value the texture lookup returns.
struct sceneCase {
    float4 normal, toEye, texel;
};

// Runs the pixel program once. Interpolators are filled the way the program expects them: texture
// coordinates in t0, normal in t1, eye direction in t2 and the vertex colour in v0. Constants
// other than c0 stay zero; a def inside the program is not supplied here.
float4 runScenePixel(const program& p, const float4& ambient, const float4& diffuse, const sceneCase& c) {
    float4 constants[32] = {};
    constants[0] = ambient;
    shaderInterp::pixelInput in;
    in.color[0] = diffuse;
    in.tex[0] = {0.5f, 0.5f, 0, 0};
    in.tex[1] = c.normal;
    in.tex[2] = c.toEye;
    // Returns the case's texel whatever the sampler, coordinates or bias, so the coordinates set
    // above do not influence the result.
    auto sample = [&](unsigned, const float4&, float) { return c.texel; };
    return shaderInterp::runPixel(p, constants, in, sample).color;
}

} // namespace

TEST(sceneShaders, pixelProgramBlendsFromAmbientToColour) {
    program p = decoded(assembled(sourceFile("scene_pixel.asm")));
    // Each channel has a different distance from ambient to colour except alpha, which is 1 in
    // both and so must stay 1 for any blend factor.
    const float4 ambient = {0, 0.1f, 0.1f, 1}, colour = {0.8f, 0.6f, 0.2f, 1};
    // Head on (k = 1): exactly the ambient colour, whatever the texel.
    EXPECT_EQ(runScenePixel(p, ambient, colour, {{0, 0, 1, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}}), ambient);
    // Edge on (k = 0) with a black texel of an X8 texture (alpha 1): f = 0.5.
    float4 edge = runScenePixel(p, ambient, colour, {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    // Allows a few units of rounding, since the program may order the arithmetic differently. For
    // red the blend is 0 + 0.5 * 0.8 = 0.4, for green 0.1 + 0.5 * 0.5 = 0.35.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(edge[i], ambient[i] + 0.5f * (colour[i] - ambient[i]));
    // Edge on with a white texel: f = 2, past the vertex colour, not clamped.
    float4 white = runScenePixel(p, ambient, colour, {{1, 0, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}});
    // Red reaches 0 + 2 * 0.8 = 1.6 and green 0.1 + 2 * 0.5 = 1.1, both above 1, so a clamp in the
    // program or the interpreter would fail here.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(white[i], ambient[i] + 2 * (colour[i] - ambient[i]));
}

// Vectors are rows, so a matrix takes four consecutive constants and its translation is in the
// last of them.
TEST(sceneShaders, vertexProgramOutputs) {
    program p = decoded(assembled(sourceFile("scene_vertex.asm")));
    float4 c[256] = {};
    // world x view x projection: a scale by 2 and a shift; world: a translation by (1, 2, 3).
    c[0] = {2, 0, 0, 0}, c[1] = {0, 2, 0, 0}, c[2] = {0, 0, 2, 0}, c[3] = {0.5f, 0, 0, 1};
    // Applied to the origin, this puts the vertex at (1, 2, 3, 1) in world space, the point the
    // eye direction below is measured from.
    c[4] = {1, 0, 0, 0}, c[5] = {0, 1, 0, 0}, c[6] = {0, 0, 1, 0}, c[7] = {1, 2, 3, 1};
    // normal matrix: a quarter turn about z (x -> y), no translation.
    c[8] = {0, 1, 0, 0}, c[9] = {-1, 0, 0, 0}, c[10] = {0, 0, 1, 0}, c[11] = {9, 9, 9, 1};
    // The camera shares x and y with the world position, so only z and w of the difference are
    // non-zero. Its own w of 0 against the position's 1 gives the -1.
    c[12] = {1, 2, -7, 0};
    c[13] = {0.25f, 0.5f, 0.75f, 1};
    float4 v[16] = {};
    // At the origin with w = 1, a transform returns just the matrix's last row, hence the expected
    // position of (0.5, 0, 0, 1).
    v[0] = {0, 0, 0, 1};
    // With w = 0 the 9s in c11 contribute nothing, and the normal becomes 3 * c8 = (0, 3, 0, 0). A
    // program that normalised it would give a length of 1.
    v[1] = {3, 0, 0, 0}; // not normalised, and stays so
    v[2] = {0.25f, 0.75f, 0, 0};
    auto out = shaderInterp::runVertex(p, c, v);
    EXPECT_EQ(out.position, (float4{0.5f, 0, 0, 1}));
    // The program doubles the texture coordinates: 0.25 becomes 0.5 and 0.75 becomes 1.5.
    EXPECT_EQ(out.tex[0][0], 0.5f);
    EXPECT_EQ(out.tex[0][1], 1.5f);
    EXPECT_EQ(out.tex[1], (float4{0, 3, 0, 0}));
    // d = camera - world position = (0, 0, -10, -1); the fourth component takes part in the length.
    float len = std::sqrt(101.0f);
    // The length is sqrt(100 + 1), about 10.05, so z is about -0.995. Leaving w out of the length
    // would give exactly -1, well outside the tolerance.
    EXPECT_NEAR(out.tex[2][2], -10 / len, 1e-6);
    EXPECT_NEAR(out.tex[2][3], -1 / len, 1e-6);
    EXPECT_EQ(out.color[0], c[13]);
}

// Damaged streams: every single-bit flip and every truncation of the scene programs either
// decodes into a program that translates, or fails with a message; none reads past its limit
// (run under AddressSanitizer to see that).
TEST(shaderTokens, damagedStreamsFailCleanly) {
    // Both stages are damaged, as the decoder applies different rules to each.
    for (const char* file : {"scene_vertex.asm", "scene_pixel.asm"}) {
        const words original = assembled(sourceFile(file));
        unsigned accepted = 0, rejected = 0;
        // Holds the contract between decoder and translator: whatever decode accepts, translate
        // must turn into non-empty source, so validation belongs in the decoder. A rejection must
        // explain itself.
        auto attempt = [&](const words& tokens) {
            // An exactly sized heap copy, so that a read past the end is caught.
            std::vector<std::uint32_t> copy(tokens);
            program p;
            std::string error;
            if (decode(copy.data(), copy.size(), p, error)) {
                glslShader shader;
                EXPECT_TRUE(translate(p, shader, error)) << error;
                EXPECT_FALSE(shader.source.empty());
                ++accepted;
            } else {
                EXPECT_FALSE(error.empty());
                ++rejected;
            }
        };
        for (std::size_t w = 0; w < original.size(); ++w)
            for (unsigned bit = 0; bit < 32; ++bit) {
                // Taken afresh from the original for each flip, so that errors do not accumulate.
                words damaged = original;
                damaged[w] ^= 1u << bit;
                attempt(damaged);
            }
        // The prefixes run from empty to one word short of complete. The empty one passes a limit
        // of zero and a data pointer that may be null.
        for (std::size_t n = 0; n < original.size(); ++n)
            attempt(words(original.begin(), original.begin() + n));
        // Both counters must move, otherwise the loop would have exercised just one of the two
        // outcomes.
        EXPECT_GT(accepted, 0u) << file; // flips inside the constant table or a def stay harmless
        EXPECT_GT(rejected, 0u) << file;
    }
}

#ifdef ZT_SHADERASM
// The tool: assembles to a file, refuses bad input with status 2 and writes nothing then.
TEST(shaderAssemblerTool, writesOnlyWhatAssembles) {
    // ZT_SHADERASM is the path of the assembler executable, supplied by the build.
    const std::string dir = ::testing::TempDir();
    const std::string good = dir + "/good.asm", bad = dir + "/bad.asm", out = dir + "/out.bin";
    // Carriage returns and a trailing comment are part of the input on purpose: both must be
    // accepted. The temporary stream closes at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(good) << "ps_2_0\r\nmov oC0, c0 ; a comment\r\n";
    std::ofstream(bad) << "ps_2_0\nmov oC0, q0\n";
    // Removes output left by an earlier run, which would otherwise make the check that nothing was
    // written fail.
    std::remove(out.c_str());
    // Runs the tool through the shell with its error output discarded. Arguments are not quoted,
    // so paths must not contain spaces. A tool that ends by a signal gives -1, which keeps a crash
    // from passing as the refusal status 2.
    auto run = [](const std::string& arguments) {
        int status = std::system((std::string(ZT_SHADERASM) + " " + arguments + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The refusals come before the successful run, because the check that no output exists holds
    // only until the good program has been written.
    EXPECT_EQ(run("-o " + out + " " + bad), 2);
    EXPECT_FALSE(std::ifstream(out).good()) << "nothing is written for a bad program";
    EXPECT_EQ(run("-o " + out + " " + dir + "/missing.asm"), 2);
    EXPECT_EQ(run("-o " + out + " " + dir), 2) << "a directory is not read as text";
    EXPECT_EQ(run("--no-such-option " + good), 2);
    EXPECT_EQ(run("-o " + out + " " + good), 0);
    std::ifstream written(out, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(written), {}};
    // Five words of four bytes, 20 in all: without a .const or .creator line no table is added.
    EXPECT_EQ(bytes.size(), 4u * 5) << "version, mov with two operands, end";
    EXPECT_EQ(run("--help"), 0);
}
#endif
