// The device's OpenGL context (3.3 core, or ES 3.0 with ZANTHOPIA_GL=es3) for tests that check
// generated GLSL directly, and the helpers they share. Include once per test program (it registers
// a global test environment).
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "d3d9/d3d9.h"
#include "d3d9/gl/shader_translate.h"
#include "win/window.h"

#include <cstring>
#include <string>

namespace {

// The context comes from a device of our Direct3D stand-in, made the way the show makes its own;
// the tests then drive OpenGL directly on it.
class glContext : public ::testing::Environment {
  public:
    void SetUp() override {
        win::setHeadless(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "glslTests";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "glslTests", "tests", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr) << "no OpenGL context (no display?)";
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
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
    void TearDown() override {
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) DestroyWindow(window);
    }
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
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
    GLuint fs = compile(GL_FRAGMENT_SHADER, inDialect("out vec4 zt_unused;\nvoid main() { zt_unused = vec4(0.0); }\n"));
    glAttachShader(program, fs);
    glDeleteShader(fs);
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
