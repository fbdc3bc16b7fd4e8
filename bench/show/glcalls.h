// Counts the GL calls a process makes through libepoxy: every entry point listed below is routed
// through a counting wrapper by swapping epoxy's function pointer. Epoxy's first call of an entry
// point resolves it and rewrites the pointer; the wrapper keeps what was stored and puts itself back.
//
// Usage: glcalls::install() once, before any GL call; glcalls::take() returns the counts since the
// last take (total and per entry point). A call only adds to its entry point's own counter; the
// names are put together in take(), outside the frames being timed.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace glcalls {

struct counts {
    std::uint64_t total = 0;
    std::uint64_t vectorUniformBytes = 0; // sent through glUniform4fv (shader constants among them)
    std::map<std::string, std::uint64_t> byName;
};

// Every hooked entry point's name and counter, and the bytes glUniform4fv has sent.
inline std::vector<std::pair<const char*, std::uint64_t*>>& counters() {
    static std::vector<std::pair<const char*, std::uint64_t*>> all;
    return all;
}
inline std::uint64_t& vectorUniformBytes() {
    static std::uint64_t bytes = 0;
    return bytes;
}

template <auto& pointer, class F> struct hook;
template <auto& pointer, class R, class... A> struct hook<pointer, R(EPOXY_CALLSPEC*)(A...)> {
    using function = R(EPOXY_CALLSPEC*)(A...);
    static inline function original = nullptr;
    static inline std::uint64_t calls = 0;
    static inline void (*observe)(A...) = nullptr; // sees the arguments of each call
    static R EPOXY_CALLSPEC call(A... a) {
        ++calls;
        if (observe) observe(a...);
        // Epoxy's stub resolves only while the pointer holds the stub itself, so the pointer holds
        // what the wrapper calls during the call and the wrapper again afterwards.
        pointer = original;
        if constexpr (std::is_void_v<R>) {
            original(a...);
            reinstall();
        } else {
            R r = original(a...);
            reinstall();
            return r;
        }
    }
    static void reinstall() {
        original = pointer; // the resolved function after the first call
        pointer = &call;
    }
    static void install(const char* name) {
        counters().emplace_back(name, &calls);
        original = pointer;
        pointer = &call;
    }
};

#define ZT_GLCALL(f) hook<epoxy_##f, decltype(epoxy_##f)>::install(#f);
inline void install() {
    ZT_GLCALL(glActiveTexture)
    ZT_GLCALL(glAttachShader)
    ZT_GLCALL(glBindBuffer)
    ZT_GLCALL(glBindFramebuffer)
    ZT_GLCALL(glBindRenderbuffer)
    ZT_GLCALL(glBindSampler)
    ZT_GLCALL(glBindTexture)
    ZT_GLCALL(glBindVertexArray)
    ZT_GLCALL(glBlendEquationSeparate)
    ZT_GLCALL(glBlendFuncSeparate)
    ZT_GLCALL(glBlitFramebuffer)
    ZT_GLCALL(glBufferData)
    ZT_GLCALL(glBufferSubData)
    ZT_GLCALL(glCheckFramebufferStatus)
    ZT_GLCALL(glClear)
    ZT_GLCALL(glClearColor)
    ZT_GLCALL(glClearDepth)
    ZT_GLCALL(glClearStencil)
    ZT_GLCALL(glColorMask)
    ZT_GLCALL(glCompileShader)
    ZT_GLCALL(glCreateProgram)
    ZT_GLCALL(glCreateShader)
    ZT_GLCALL(glCullFace)
    ZT_GLCALL(glDeleteBuffers)
    ZT_GLCALL(glDeleteFramebuffers)
    ZT_GLCALL(glDeleteProgram)
    ZT_GLCALL(glDeleteRenderbuffers)
    ZT_GLCALL(glDeleteSamplers)
    ZT_GLCALL(glDeleteShader)
    ZT_GLCALL(glDeleteTextures)
    ZT_GLCALL(glDeleteVertexArrays)
    ZT_GLCALL(glDepthFunc)
    ZT_GLCALL(glDepthMask)
    ZT_GLCALL(glDepthRange)
    ZT_GLCALL(glDetachShader)
    ZT_GLCALL(glDisable)
    ZT_GLCALL(glDisableVertexAttribArray)
    ZT_GLCALL(glDrawArrays)
    ZT_GLCALL(glDrawElementsBaseVertex)
    ZT_GLCALL(glEnable)
    ZT_GLCALL(glEnableVertexAttribArray)
    ZT_GLCALL(glFramebufferRenderbuffer)
    ZT_GLCALL(glFramebufferTexture2D)
    ZT_GLCALL(glGenBuffers)
    ZT_GLCALL(glGenFramebuffers)
    ZT_GLCALL(glGenRenderbuffers)
    ZT_GLCALL(glGenSamplers)
    ZT_GLCALL(glGenTextures)
    ZT_GLCALL(glGenVertexArrays)
    ZT_GLCALL(glGenerateMipmap)
    ZT_GLCALL(glGetError)
    ZT_GLCALL(glGetProgramiv)
    ZT_GLCALL(glGetShaderiv)
    ZT_GLCALL(glGetUniformLocation)
    ZT_GLCALL(glLinkProgram)
    ZT_GLCALL(glPixelStorei)
    ZT_GLCALL(glPointSize)
    ZT_GLCALL(glPolygonMode)
    ZT_GLCALL(glReadBuffer)
    ZT_GLCALL(glReadPixels)
    ZT_GLCALL(glRenderbufferStorage)
    ZT_GLCALL(glSamplerParameterf)
    ZT_GLCALL(glSamplerParameterfv)
    ZT_GLCALL(glSamplerParameteri)
    ZT_GLCALL(glScissor)
    ZT_GLCALL(glShaderSource)
    ZT_GLCALL(glStencilFunc)
    ZT_GLCALL(glStencilMask)
    ZT_GLCALL(glStencilOp)
    ZT_GLCALL(glTexImage2D)
    ZT_GLCALL(glTexParameteri)
    ZT_GLCALL(glTexParameteriv)
    ZT_GLCALL(glTexSubImage2D)
    ZT_GLCALL(glUniform1f)
    ZT_GLCALL(glUniform1i)
    ZT_GLCALL(glUniform4f)
    ZT_GLCALL(glUniform4fv)
    ZT_GLCALL(glUniformMatrix3fv)
    ZT_GLCALL(glUniformMatrix4fv)
    ZT_GLCALL(glUseProgram)
    ZT_GLCALL(glVertexAttribPointer)
    ZT_GLCALL(glViewport)
    hook<epoxy_glUniform4fv, decltype(epoxy_glUniform4fv)>::observe = [](GLint, GLsizei count,
                                                                         const GLfloat*) {
        vectorUniformBytes() += static_cast<std::uint64_t>(count) * 16;
    };
}
#undef ZT_GLCALL

inline counts take() {
    counts c;
    for (auto& [name, calls] : counters()) {
        if (*calls) c.byName[name] = *calls;
        c.total += *calls;
        *calls = 0;
    }
    c.vectorUniformBytes = std::exchange(vectorUniformBytes(), 0);
    return c;
}

} // namespace glcalls
