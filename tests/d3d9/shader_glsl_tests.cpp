// The GLSL translation of every instruction, run on the GPU and compared with the CPU interpreter
// on a set of inputs. Vertex programs are read back through transform feedback, pixel programs
// from a float render target, one pixel per input, so both comparisons see exact floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/gl/shader_translate.h"
#include "shader_glcontext.h"
#include "shaderasm/assembler.h"
#include "shaderinterp/shaderinterp.h"

using namespace shaderCode;
using shaderInterp::float4;

namespace {

// Also sizes the vertex draw, the feedback buffer and the width of the pixel target. Both tests
// pair GPU result i with input i, so one constant has to drive all of them.
constexpr unsigned inputCount = 24; // input vectors per instruction

// Deterministic inputs in [-3, 3], kept away from 0 so that rcp, rsq, log and pow stay finite.
std::vector<float4> inputVectors(unsigned seed, float low = -3, float high = 3) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same list on every platform and
    // run. Callers pass different seeds so that registers hold different values and reading the
    // wrong one shows up.
    std::uint32_t state = seed * 2654435761u + 1;
    std::vector<float4> v(inputCount);
    for (auto& x : v)
        for (auto& c : x) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits convert to float without rounding, which gives a fraction in [0, 1).
            // With the default range, state >> 8 = 8388608 gives 0.5 and r = 0, which the next
            // line turns into 0.3.
            float r = low + (high - low) * float(state >> 8) / float(1 << 24);
            if (std::fabs(r) < 0.05f) r = r < 0 ? -0.3f : 0.3f;
            c = r;
        }
    return v;
}

// Assembles the text and decodes the tokens into the form that both the translator and the
// interpreter take. The checks are EXPECT because gtest's ASSERT needs a void function, so after a
// failure the caller still receives a program.
program assembleProgram(const std::string& text) {
    std::vector<std::uint32_t> tokens;
    std::string error;
    program p;
    EXPECT_TRUE(shaderAsm::assemble(text, tokens, error)) << error << "\n" << text;
    EXPECT_TRUE(decode(tokens.data(), tokens.size(), p, error)) << error;
    return p;
}

// Translates for the profile of the running context, so the source can be compiled as it is.
// Failure is recorded but does not stop the test here; callers check for an empty source before
// they use OpenGL.
glslShader translated(const program& p) {
    glslShader shader;
    std::string error;
    EXPECT_TRUE(translate(p, shader, error, contextDialect())) << error;
    return shader;
}

// The tolerance is absolute while |b| is at most 1 and relative above that: with 2e-6, an expected
// 100 may differ by 2e-4 and an expected 0.01 by 2e-6. Infinities must match with their sign,
// because inf - inf is NaN and would fail the comparison. A NaN on either side fails, even when
// both are NaN.
bool close(float a, float b, float tolerance) {
    if (std::isinf(b)) return a == b;
    return std::fabs(a - b) <= tolerance * std::max(1.0f, std::fabs(b));
}

void expectClose(const float4& gpu, const float4& cpu, float tolerance, const std::string& what) {
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_TRUE(close(gpu[i], cpu[i], tolerance))
            << what << " component " << i << ": gpu " << gpu[i] << ", interpreter " << cpu[i];
}

// One row of a table, and one test. The test adds the version and the declarations around the
// code.
struct instructionCase {
    // Becomes the test's name with everything but letters and digits replaced by underscores, so
    // names within one table must still differ after that.
    const char* name;
    // One instruction per line without indentation; everyOpcodeIsCovered finds mnemonics only at
    // the start of a line.
    const char* code;
    // Passed to close() for each component of each output the case is compared on.
    float tolerance;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it, it would
// dump the bytes of the struct.
void PrintTo(const instructionCase& c, std::ostream* os) {
    *os << c.name;
}

// "exact" still leaves room for a few roundings, since a GPU may, for instance, fuse a multiply
// and an add. The second value is a hundred times wider, for functions that GPUs approximate.
constexpr float exact = 2e-6f, transcendental = 2e-4f;

// --- vertex programs ----------------------------------------------------------------------------

const instructionCase vertexCases[] = {
    {"mov", "mov oT0, v0", exact},
    {"add with swizzle and negation", "add oT0, v0, -v1.yzxw", exact},
    {"sub", "sub oT0, v0, c1", exact},
    {"mul", "mul oT0, v0, v1.x", exact},
    {"mad", "mad oT0, v0, v1, v2", exact},
    {"rcp", "rcp oT0, v0.x\nrcp oT1.yw, v1.z", exact},
    {"rsq of a negative", "rsq oT0, v0.y", transcendental},
    {"rcp, rsq and log of zero",
     "def c250, 0, -0, 0, 0\nrcp oT0, c250.x\nrsq oT1, c250.y\nlog oT2, c250.x\nrcp oT3, c250.y", exact},
    {"exp", "exp oT0, v0.z", transcendental},
    {"log of a negative", "log oT0, v0.w", transcendental},
    {"pow", "pow oT0, v0.x, v1.y", transcendental},
    {"dp3", "dp3 oT0, v0, v1", exact},
    {"dp4", "dp4 oT0.xz, v0, c2", exact},
    {"min", "min oT0, v0, v1", exact},
    {"max", "max oT0, v0, -v1", exact},
    {"slt", "slt oT0, v0, v1\nslt oT1, v0, v0", exact},
    {"sge", "sge oT0, v0, v1\nsge oT1, v0, v0", exact},
    {"lrp", "lrp oT0, v0, v1, v2", exact},
    {"frc", "frc oT0, v0", exact},
    {"abs", "abs oT0, v0", exact},
    {"nrm", "nrm oT0, v0", transcendental},
    {"crs", "crs oT0.xyz, v0, v1", exact},
    {"lit", "lit oT0, v0\nmul r0, v1, c7\nlit oT1, r0", transcendental},
    {"dst", "dst oT0, v0, v1", exact},
    // a0 from the inputs (-3..3): some reads fall below c0 and read zero.
    {"mova and relative constants",
     "def c12, 0.5, -1, 2, 4\nmova a0.xy, v0\nmov oT0, c[a0.x + 1]\nmad oT1, c[a0.y + 12], v1, c[a0.x + 20]\n"
     "m4x4 oT2, v2, c[a0.y + 100]\nmova a0.z, -v3.w\nmov oT3, -c[a0.z + 255]_abs.zxyw",
     exact},
    {"sgn", "def c250, 0, 0, 0, 0\nmov r1, v0\nmov r1.y, c250.x\nsgn oT0, r1, r2, r3", exact},
    {"sincos", "sincos oT0.xy, v0.z, c0, c1\nsincos r0.y, v1.x, c0, c1\nmov oT1, r0", transcendental},
    {"m4x4", "m4x4 oT0, v0, c0", exact},
    {"m4x3", "m4x3 oT0.xyz, v0, c1", exact},
    {"m3x4", "m3x4 oT0, v0, c2", exact},
    {"m3x3", "m3x3 oT0.xyz, v0, c3", exact},
    {"m3x2", "m3x2 oT0.xy, v0, c4", exact},
    {"saturate", "mad_sat oT0, v0, v1, c0", exact},
    {"abs modifiers", "add oT0, -v0_abs, v1_abs.wzyx", exact},
    {"write masks on a temporary", "mov r0, c3\nmov r0.xz, v0\nmov r0.w, v1.y\nmov oT0, r0", exact},
    {"def overrides the constant array", "def c5, 1.5, -2, 0.25, 8\nmul oT0, v0, c5\nmov oT1, c6", exact},
    {"every output", "mov oPos, v2\nmov oD0, v0\nmov oD1, v1\nmov oT7, v3\nmov oT3.y, v1.x", exact},
    {"a longer chain",
     "mul r1, v0, c0\nmad r1, v1, c1, r1\ndp4 r2.x, r1, r1\nrsq r2.x, r2.x\nmul oT0, r1, r2.x",
     transcendental},
};

class vertexInstruction : public ::testing::TestWithParam<instructionCase> {};

// Runs one case for all inputs in a single draw of points, captures every output register and
// compares it with runVertex on the same decoded program, constants and inputs. Outputs the case
// never writes are compared too, so both sides have to agree on their values.
TEST_P(vertexInstruction, gpuMatchesInterpreter) {
    const instructionCase& c = GetParam();
    // All four inputs are declared whichever ones the case reads, so one vertex layout fits every
    // case and the check for four shader inputs below holds.
    std::string text = std::string("vs_2_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\n"
                                   "dcl_texcoord3 v3\n") +
                       c.code + "\n";
    program p = assembleProgram(text);
    glslShader shader = translated(p);
    ASSERT_FALSE(shader.source.empty());
    ASSERT_EQ(shader.inputs.size(), 4u);
    EXPECT_EQ(shader.inputs[2].usage, declUsage::texCoord);
    EXPECT_EQ(shader.inputs[2].usageIndex, 2u);

    // From here on this variable hides the type of the same name, so the decoded program has to be
    // declared above it.
    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, shader.source);
    glAttachShader(program, vs);
    attachFragmentStage(program);
    // This order is the layout of a captured record: position at 0, the two colours at 1 and 2,
    // texture coordinates 0 to 7 at 3 to 10.
    const char* varyings[] = {"gl_Position", "zt_color0", "zt_color1", "zt_tex0", "zt_tex1", "zt_tex2",
                              "zt_tex3",     "zt_tex4",   "zt_tex5",   "zt_tex6", "zt_tex7"};
    constexpr unsigned outputs = sizeof varyings / sizeof varyings[0];
    // Takes effect at the next link, so it has to come before link(). The 11 vec4 are 44
    // components, within the 64 that OpenGL guarantees for interleaved capture; separate capture
    // guarantees only 4 outputs.
    glTransformFeedbackVaryings(program, outputs, varyings, GL_INTERLEAVED_ATTRIBS);
    ASSERT_TRUE(link(program)) << shader.source;
    glUseProgram(program);

    float4 constants[256];
    auto constantValues = inputVectors(99);
    // The 24 vectors repeat through the array, so c24 equals c0 and c255 equals c15. The
    // interpreter reads this same array.
    for (unsigned i = 0; i < 256; ++i)
        constants[i] = constantValues[i % inputCount];
    // Sets the program in use, hence after glUseProgram. If the linker dropped an unused uniform
    // its location is -1, which OpenGL ignores without an error.
    glUniform4fv(glGetUniformLocation(program, "zt_vc"), 256, constants[0].data());
    // The captured position is compared directly with the interpreter's, so these values must
    // leave it unchanged.
    glUniform4f(glGetUniformLocation(program, "zt_clipAdjust"), 0, 0, 1, 0);

    std::vector<float4> inputs[4] = {inputVectors(1), inputVectors(2), inputVectors(3), inputVectors(4)};
    std::vector<float4> interleaved;
    for (unsigned v = 0; v < inputCount; ++v)
        for (unsigned r = 0; r < 4; ++r)
            interleaved.push_back(inputs[r][v]);
    GLuint vao, vbo, feedback;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float4)), interleaved.data(),
                 GL_STATIC_DRAW);
    // Attribute r feeds register v[r], so the generated shader must place its inputs at locations
    // 0 to 3 in that order. A vertex takes 64 bytes, with v2 at offset 32.
    for (unsigned r = 0; r < 4; ++r) {
        glEnableVertexAttribArray(r);
        glVertexAttribPointer(r, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float4),
                              reinterpret_cast<const void*>(r * sizeof(float4)));
    }
    glGenBuffers(1, &feedback);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, feedback);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, inputCount * outputs * sizeof(float4), nullptr,
                 GL_STATIC_READ);
    // Capture writes to the indexed binding point, which the plain glBindBuffer above does not
    // set. This call sets the general one as well, which readBuffer maps later.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, feedback);
    // Capture happens before rasterization, so no pixels are needed. It must be switched off again
    // after the draw: the context is shared, and the pixel tests would otherwise draw nothing.
    glEnable(GL_RASTERIZER_DISCARD);
    // The mode must match that of the draw. Each point appends one record in vertex order, so
    // record v belongs to input v.
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, inputCount);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    std::vector<float4> captured(inputCount * outputs);
    readBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, captured.size() * sizeof(float4), captured.data());
    // OpenGL keeps an error until it is asked for, so this one check covers the calls above.
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    for (unsigned v = 0; v < inputCount; ++v) {
        // Registers v4 to v15 stay zero; the cases declare only the first four.
        float4 in[16] = {};
        for (unsigned r = 0; r < 4; ++r)
            in[r] = inputs[r][v];
        auto expected = shaderInterp::runVertex(p, constants, in);
        // Records are 11 vectors long: input 2 starts at element 22, and its oT0 is element 25.
        const float4* got = &captured[v * outputs];
        std::string where = std::string(c.name) + ", input " + std::to_string(v);
        expectClose(got[0], expected.position, c.tolerance, where + ", position");
        expectClose(got[1], expected.color[0], c.tolerance, where + ", oD0");
        expectClose(got[2], expected.color[1], c.tolerance, where + ", oD1");
        for (unsigned t = 0; t < 8; ++t)
            expectClose(got[3 + t], expected.tex[t], c.tolerance, where + ", oT" + std::to_string(t));
    }
    glDeleteBuffers(1, &feedback);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    // The program is still in use, so OpenGL only marks it for deletion and frees it once another
    // one replaces it.
    glDeleteProgram(program);
    glDeleteShader(vs);
}

// gtest accepts only letters, digits and underscores here: "rsq of a negative" becomes
// "rsq_of_a_negative".
INSTANTIATE_TEST_SUITE_P(translation, vertexInstruction, ::testing::ValuesIn(vertexCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// --- pixel programs -----------------------------------------------------------------------------

const instructionCase pixelCases[] = {
    {"mov", "mov oC0, t0", exact},
    {"add sub mul mad", "add r0, t0, -t1\nsub r1, r0, c1\nmul r1, r1, t2.y\nmad oC0, r1, t3, v0", exact},
    {"rcp rsq", "rcp r0.x, t0.x\nrsq r0.yz, t0.w\nrcp r0.w, c2.z\nmov oC0, r0", transcendental},
    {"exp log pow", "exp r0.x, t0.x\nlog r0.y, t1.y\npow r0.zw, t2.z, t3.w\nmov oC0, r0", transcendental},
    {"dp3 dp4", "dp3 r0.xy, t0, t1\ndp4 r0.zw, t2, c3\nmov oC0, r0", exact},
    {"min max", "min r0, t0, t1\nmax r1, t2, -t3\nadd oC0, r0, r1", exact},
    {"lrp", "lrp oC0, t0, t1, t2", exact},
    {"frc abs", "frc r0, t0\nabs r1, t1\nadd oC0, r0, r1", exact},
    {"nrm", "nrm oC0, t1", transcendental},
    {"crs", "mov r0, c0\ncrs r0.xyz, t0, t1\nmov oC0, r0", exact},
    {"sincos", "mov r0, t2\nsincos r0.xy, t0.w, c0, c1\nmov oC0, r0", transcendental},
    {"matrices", "m4x4 r0, t0, c0\nm3x3 r1.xyz, t1, c4\nm3x2 r1.xy, t2, c6\nadd oC0, r0, r1", exact},
    {"cmp", "cmp oC0, t0, t1, t2", exact},
    {"dp2add", "dp2add oC0, t0, t1, t2.z", exact},
    {"saturate and partial precision", "mul_sat_pp oC0, t0, t1", exact},
    {"colour inputs", "mad oC0, v0, v1, c0", exact},
    {"def overrides the constant array", "def c2, 0.5, -1, 2, 0.125\nmul oC0, t0, c2", exact},
    {"texld", "texld r0, t3, s0\nmov oC0, r0", exact},
    {"texld from a temporary", "mul r1, t3, c7.w\ntexld r0, r1, s0\nadd oC0, r0, t0", exact},
    {"texldp", "texldp r0, t3, s0\nmov oC0, r0", exact},
    {"texldb", "texldb r0, t3, s0\nmov oC0, r0", exact},
    // All four components are tested: t3 (coordinates, w > 0) and the products below keep some inputs.
    {"texkill", "texkill t3\nmov oC0, t1", exact},
    {"texkill on a temporary", "mul r0, t3, t3.w\ntexkill r0\nmov oC0, t1", exact},
    {"texkill on the fourth component", "abs r0, t0\nmov r0.w, t0.w\ntexkill r0\nmov oC0, t1", exact},
};

constexpr unsigned textureSize = 4;

// Fills the texture and also answers the interpreter's samples, so both sides see the same values.
// Red depends on x alone and green on y alone, so a wrong column or row shows: texel (3, 2) is
// about (0.7, 0.55, 0.667, 0.7).
float4 texel(unsigned x, unsigned y) {
    return {0.1f + 0.2f * float(x), 0.05f + 0.25f * float(y), float(x * y) / 9.0f, float(x + 2 * y) / 10.0f};
}

// Nearest sampling with wrapping, as the GL texture below is set up.
float4 sampleNearest(const float4& c) {
    // Subtracting the floor wraps negative coordinates too: -1.625 gives 0.375 and index 1. A tiny
    // negative u can round to f = 1 and index 4, which the minimum brings back to 3.
    auto index = [](float u) {
        float f = u - std::floor(u);
        return std::min(textureSize - 1, unsigned(f * textureSize));
    };
    return texel(index(c[0]), index(c[1]));
}

// Texture coordinates at texel centres (any tile), so that nearest sampling is unambiguous; w is
// a power of two so that texldp's division stays exact.
std::vector<float4> texelCoordinates() {
    std::vector<float4> v(inputCount);
    for (unsigned i = 0; i < inputCount; ++i) {
        float w = float(1u << (i % 3));
        // The cast to int comes before the subtraction because unsigned 0 - 2 would wrap to a huge
        // tile number. For i = 5, w is 4, u is 0.375 - 2 = -1.625 and t is 0.375 + 1 = 1.375,
        // stored as (-6.5, 5.5, 0.5, 4); texldp divides back to texel (1, 1).
        float u = (float(i % textureSize) + 0.5f) / textureSize + float(int(i % 5) - 2);
        float t = (float((i / textureSize) % textureSize) + 0.5f) / textureSize + float(int(i % 3) - 1);
        v[i] = {u * w, t * w, 0.5f, w};
        if (i % 2 == 0) v[i] = {u, t, 0.5f, 1}; // w = 1 half of the time
    }
    return v;
}

// Vertex stage for the pixel tests, handing attributes on unchanged. The output names must match
// the inputs of the generated fragment shader, and the locations match the vertex layout built in
// the test. ES leaves the point size undefined unless it is written. The version line comes from
// inDialect.
const char passThrough[] = R"(layout(location = 0) in vec4 position;
layout(location = 1) in vec4 in0;
layout(location = 2) in vec4 in1;
layout(location = 3) in vec4 in2;
layout(location = 4) in vec4 in3;
layout(location = 5) in vec4 colour0;
layout(location = 6) in vec4 colour1;
out vec4 zt_color0, zt_color1, zt_tex0, zt_tex1, zt_tex2, zt_tex3, zt_tex4, zt_tex5, zt_tex6, zt_tex7;
void main() {
    gl_Position = position;
    gl_PointSize = 1.0;
    zt_tex0 = in0; zt_tex1 = in1; zt_tex2 = in2; zt_tex3 = in3;
    zt_tex4 = zt_tex5 = zt_tex6 = zt_tex7 = vec4(0.0);
    zt_color0 = colour0; zt_color1 = colour1;
}
)";

class pixelInstruction : public ::testing::TestWithParam<instructionCase> {};

// Draws each input as a one-pixel point into its own column of a float target, then compares the
// pixels with runPixel. The interpreter samples through sampleNearest, which mirrors the bound
// texture. A killed pixel is recognised by the clear colour it leaves behind.
TEST_P(pixelInstruction, gpuMatchesInterpreter) {
    const instructionCase& c = GetParam();
    std::string text =
        std::string("ps_2_0\ndcl t0\ndcl t1\ndcl t2\ndcl t3\ndcl v0\ndcl v1\ndcl_2d s0\n") + c.code + "\n";
    program p = assembleProgram(text);
    glslShader shader = translated(p);
    ASSERT_FALSE(shader.source.empty());

    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, inDialect(passThrough)),
           fs = compile(GL_FRAGMENT_SHADER, shader.source);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    ASSERT_TRUE(link(program)) << shader.source;
    glUseProgram(program);
    float4 constants[32];
    auto constantValues = inputVectors(77);
    for (unsigned i = 0; i < 32; ++i)
        constants[i] = constantValues[i % inputCount];
    glUniform4fv(glGetUniformLocation(program, "zt_pc"), 32, constants[0].data());
    // The location is -1 for a case that samples nothing. Otherwise the sampler is pointed at
    // texture unit 0.
    GLint sampler = glGetUniformLocation(program, "zt_s0");
    if (sampler >= 0) glUniform1i(sampler, 0);

    // The texture of s0 on unit 0.
    GLuint texture;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<float4> texels;
    // Rows go in from y = 0, which OpenGL places at t = 0, so sampleNearest needs no vertical
    // flip.
    for (unsigned y = 0; y < textureSize; ++y)
        for (unsigned x = 0; x < textureSize; ++x)
            texels.push_back(texel(x, y));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, textureSize, textureSize, 0, GL_RGBA, GL_FLOAT, texels.data());
    // The default minifying filter expects mipmaps, and with a single level the texture would be
    // incomplete. The single level also means that texldb's bias has no other level to choose.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    // One pixel per input in an inputCount x 1 float target.
    GLuint target, framebuffer;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // A float format keeps negative results and results above 1 unclamped and without 8-bit
    // rounding.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, inputCount, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    // Creating the target replaced the sampled texture on unit 0, so it is bound again before the
    // draw.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // ES 3.0 can render to this format only with an extension; without it the test stops here.
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, inputCount, 1);
    // Discarded pixels keep this value, which a float target stores exactly, so the check for them
    // uses a tolerance of 0.
    const float sentinel = -7.0f;
    glClearColor(sentinel, sentinel, sentinel, sentinel);
    glClear(GL_COLOR_BUFFER_BIT);

    std::vector<float4> t[4] = {inputVectors(11), inputVectors(12), inputVectors(13), texelCoordinates()};
    std::vector<float4> colours[2] = {inputVectors(14, 0, 1), inputVectors(15, 0, 1)};
    std::vector<float4> vertices;
    for (unsigned i = 0; i < inputCount; ++i) {
        // The viewport maps this x to i + 0.5, the centre of pixel i: input 0 sits at 1/24 - 1 and
        // lands on 0.5. A point has a single vertex, so its values reach the pixel without
        // blending between inputs.
        vertices.push_back({(2.0f * float(i) + 1.0f) / inputCount - 1.0f, 0, 0, 1});
        for (unsigned r = 0; r < 4; ++r)
            vertices.push_back(t[r][i]);
        vertices.push_back(colours[0][i]);
        vertices.push_back(colours[1][i]);
    }
    GLuint vao, vbo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float4)), vertices.data(),
                 GL_STATIC_DRAW);
    // Position, t0 to t3 and the two colours, in the order pushed above and at the locations of
    // passThrough. A vertex takes 112 bytes, with t3 at offset 64.
    for (unsigned a = 0; a < 7; ++a) {
        glEnableVertexAttribArray(a);
        glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float4),
                              reinterpret_cast<const void*>(a * sizeof(float4)));
    }
    glDrawArrays(GL_POINTS, 0, inputCount);
    std::vector<float4> pixels(inputCount);
    glReadPixels(0, 0, inputCount, 1, GL_RGBA, GL_FLOAT, pixels.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The sampler index is ignored because the cases use only s0, and the last argument because
    // there is a single level.
    auto sample = [](unsigned, const float4& coordinates, float) { return sampleNearest(coordinates); };
    unsigned killed = 0;
    for (unsigned i = 0; i < inputCount; ++i) {
        shaderInterp::pixelInput in;
        for (unsigned r = 0; r < 4; ++r)
            in.tex[r] = t[r][i];
        in.color[0] = colours[0][i];
        in.color[1] = colours[1][i];
        auto expected = shaderInterp::runPixel(p, constants, in, sample);
        std::string where = std::string(c.name) + ", input " + std::to_string(i);
        // A pixel killed on only one side fails either way: the GPU shows a colour where the clear
        // value is due, or the clear value where a colour is due.
        if (expected.killed) {
            ++killed;
            expectClose(pixels[i], {sentinel, sentinel, sentinel, sentinel}, 0, where + " (killed)");
        } else {
            expectClose(pixels[i], expected.color, c.tolerance, where);
        }
    }
    // Makes sure that both outcomes really occur. If every input were killed, the case would pass
    // without comparing a single colour.
    if (std::string(c.code).find("texkill") != std::string::npos) {
        EXPECT_GT(killed, 0u) << "the inputs should kill some pixels";
        EXPECT_LT(killed, inputCount) << "the inputs should keep some pixels";
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

// The prefix can repeat the vertex suite's because the fixture class is part of the full test
// name.
INSTANTIATE_TEST_SUITE_P(translation, pixelInstruction, ::testing::ValuesIn(pixelCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Every opcode the decoder accepts is exercised by one of the tables above.
TEST(translation, everyOpcodeIsCovered) {
    // Walks the translator's own opcode table, so an opcode added there fails here until a case
    // uses it. Declarations, constant definitions and nop are skipped, having no result of their
    // own to compare.
    for (const auto& info : opcodeTable()) {
        if (info.kind == operandKind::dcl || info.kind == operandKind::def || info.op == opcode::nop)
            continue;
        std::string name = info.name;
        bool found = false;
        auto search = [&](const instructionCase* begin, const instructionCase* end) {
            for (auto* c = begin; c != end; ++c) {
                // The added newline lets the first instruction match like the later ones. The
                // character after the name separates mnemonics: "mov " does not match "mova
                // a0.xy", while "mad_" accepts "mad_sat".
                std::string code = std::string("\n") + c->code;
                if (code.find("\n" + name + " ") != std::string::npos ||
                    code.find("\n" + name + "_") != std::string::npos)
                    found = true;
            }
        };
        // Both searches set the same flag, so for an opcode that exists in both stages a case in
        // either table is enough.
        if (info.vertex) search(std::begin(vertexCases), std::end(vertexCases));
        if (info.pixel) search(std::begin(pixelCases), std::end(pixelCases));
        EXPECT_TRUE(found) << name << " has no GPU test";
    }
}

} // namespace
