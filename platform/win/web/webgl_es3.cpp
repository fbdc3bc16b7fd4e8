// OpenGL ES 3.0 calls that WebGL 2 lacks, as far as the Direct3D stand-in uses them, served by the
// page's GL context: reading a buffer back through a read-only mapping (WebGL 2 reads buffers
// with getBufferSubData instead). Write mappings are refused (nullptr), which the caller handles.
#include <GLES3/gl3.h>

#include <emscripten.h>

#include <cstdlib>
#include <map>

// clang-format off
EM_JS(void, webglReadBuffer, (GLenum target, GLintptr offset, GLsizeiptr length, void* into), {
    GLctx.getBufferSubData(target, offset, HEAPU8, into, length);
});
// clang-format on

namespace {
std::map<GLenum, void*> mappings; // the copy handed out per buffer target
}

extern "C" void* glMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    if (access != GL_MAP_READ_BIT || length <= 0 || mappings.count(target)) return nullptr;
    void* copy = std::malloc(static_cast<std::size_t>(length));
    if (!copy) return nullptr;
    webglReadBuffer(target, offset, length, copy);
    mappings[target] = copy;
    return copy;
}

extern "C" GLboolean glUnmapBuffer(GLenum target) {
    auto found = mappings.find(target);
    if (found == mappings.end()) return GL_FALSE;
    std::free(found->second);
    mappings.erase(found);
    return GL_TRUE;
}
