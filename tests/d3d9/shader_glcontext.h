// The device's OpenGL context (3.3 core, or ES 3.0 with ZANTHOPIA_GL=es3) for tests that check
// generated GLSL directly, and the helpers they share. Include once per test program (it registers
// a global test environment).
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "d3d9/gl/shader_translate.h"
#include "gl/glcontext.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The context comes from a device of our Direct3D stand-in, made the way the show makes its own;
// the tests then drive OpenGL directly on it.
class glContext : public ::testing::Environment {
  public:
    void SetUp() override {
        context = std::make_unique<gltest::glDevice>(
            gltest::deviceOptions{.width = 64, .height = 64, .depth = false});
        ASSERT_TRUE(context->ok()) << context->error;
        // Whatever the device left enabled, these tests start from plain OpenGL state.
        for (GLenum capability :
             {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_RASTERIZER_DISCARD})
            glDisable(capability);
        if (epoxy_is_desktop_gl()) glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (GLuint unit = 0; unit < 16; ++unit)
            glBindSampler(unit, 0); // texture parameters apply again
    }
    void TearDown() override { context.reset(); }
    std::unique_ptr<gltest::glDevice> context;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new glContext);

// The GLSL of the context's profile, as the device generates it.
[[maybe_unused]] const shaderCode::glslDialect& contextDialect() {
    return epoxy_is_desktop_gl() ? shaderCode::glsl330Core : shaderCode::glslEs300;
}
// A test's own GLSL (without a version line) for the context.
[[maybe_unused]] std::string inDialect(const std::string& code) {
    return contextDialect().prologue + code;
}

[[maybe_unused]] GLuint compile(GLenum stage, const std::string& source) {
    GLuint s = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        ADD_FAILURE() << "GLSL does not compile:\n" << log << "\n" << source;
    }
    return s;
}

// ES links no program without a fragment stage, even one whose pixels are discarded: a stage that
// reads nothing, for vertex-only programs captured by transform feedback.
[[maybe_unused]] void attachFragmentStage(GLuint program) {
    if (epoxy_is_desktop_gl()) return;
    GLuint fs = compile(GL_FRAGMENT_SHADER,
                        inDialect("out vec4 zt_unused;\nvoid main() { zt_unused = vec4(0.0); }\n"));
    glAttachShader(program, fs);
    glDeleteShader(fs);
}

// The first bytes of the buffer bound to target (glGetBufferSubData is not in ES 3.0).
[[maybe_unused]] void readBuffer(GLenum target, std::size_t bytes, void* out) {
    const void* mapped = glMapBufferRange(target, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
    ASSERT_NE(mapped, nullptr);
    std::memcpy(out, mapped, bytes);
    glUnmapBuffer(target);
}

[[maybe_unused]] bool link(GLuint program) {
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        ADD_FAILURE() << "GLSL does not link:\n" << log;
    }
    return ok;
}

} // namespace
