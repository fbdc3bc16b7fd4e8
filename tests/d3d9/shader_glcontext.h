// An OpenGL 3.3 core context for tests that check generated GLSL directly, and the two helpers
// they share. Include once per test program (it registers a global test environment).
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "gl/glcontext.h"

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
        for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                                  GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD})
            glDisable(capability);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (GLuint unit = 0; unit < 16; ++unit)
            glBindSampler(unit, 0); // texture parameters apply again
    }
    void TearDown() override { context.reset(); }
    std::unique_ptr<gltest::glDevice> context;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new glContext);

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
