// The table of differences between the OpenGL 3.3 core and OpenGL ES 3.0 profiles, and the choice
// between them. Calls that exist in one profile only appear here and nowhere else; the core profile
// is not built where only ES exists (the browser build).
#include "d3d9/gl/profile.h"

#include "kernel/kernel.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace d3d9gl {

profileKind requestedProfile() {
#if defined(__EMSCRIPTEN__) || defined(ZT_GL_ES_ONLY)
    return profileKind::es30;
#else
    const char* asked = std::getenv("ZANTHOPIA_GL");
    if (!asked || !*asked || std::strcmp(asked, "core") == 0) return profileKind::core33;
    if (std::strcmp(asked, "es3") == 0) return profileKind::es30;
    OutputDebugStringA(
        ("ZANTHOPIA_GL=" + std::string(asked) + " is not a profile (core or es3): using OpenGL 3.3 core\n")
            .c_str());
    return profileKind::core33;
#endif
}

namespace {

// Framebuffer rows as 0xAARRGGBB words.
void readRgbaSwapped(GLint x, GLint y, GLsizei width, GLsizei height, std::uint32_t* pixels) {
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height); i < n;
         ++i) {
        const std::uint32_t p = pixels[i]; // bytes R, G, B, A: the word 0xAABBGGRR
        pixels[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
}

void esClearDepth(float depth) {
    glClearDepthf(depth);
}
void esDepthRange(float near, float far) {
    glDepthRangef(near, far);
}
void esSamplerExtras(GLuint, float, DWORD) {} // SetSamplerState refuses what would need them
void esSetup(bool) {}                         // points always take gl_PointSize; no glClipControl

const glProfile es30{profileKind::es30,
                     "OpenGL ES 3.0",
                     3,
                     0,
                     SDL_GL_CONTEXT_PROFILE_ES,
                     &shaderCode::glslEs300,
                     fillPath::primitives,
                     nullptr,
                     false,
                     esClearDepth,
                     esDepthRange,
                     false,
                     false,
                     esSamplerExtras,
                     false,
                     esSetup,
                     readRgbaSwapped};

#ifndef ZT_GL_ES_ONLY
void corePolygonMode(DWORD fillMode) {
    glPolygonMode(GL_FRONT_AND_BACK, fillMode == D3DFILL_WIREFRAME ? GL_LINE
                                     : fillMode == D3DFILL_POINT   ? GL_POINT
                                                                   : GL_FILL);
}
void coreSamplerExtras(GLuint sampler, float lodBias, DWORD borderColour) {
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, lodBias);
    const float border[4] = {float(borderColour >> 16 & 0xFF) / 255.0f,
                             float(borderColour >> 8 & 0xFF) / 255.0f, float(borderColour & 0xFF) / 255.0f,
                             float(borderColour >> 24) / 255.0f};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
}
void coreClearDepth(float depth) {
    glClearDepth(depth);
}
void coreDepthRange(float near, float far) {
    glDepthRange(near, far);
}
void coreSetup(bool clipControl) {
    glEnable(GL_PROGRAM_POINT_SIZE); // as ES: every vertex program writes gl_PointSize
    // D3D9 rule: a sprite's (0, 0) is its top left, which is GL's lower left in the flipped storage.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    // D3D9 rule: clip-space depth runs 0..w.
    if (clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
}
void readBgra(GLint x, GLint y, GLsizei width, GLsizei height, std::uint32_t* pixels) {
    glReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

const glProfile core33{profileKind::core33,
                       "OpenGL 3.3 core",
                       3,
                       3,
                       SDL_GL_CONTEXT_PROFILE_CORE,
                       &shaderCode::glsl330Core,
                       fillPath::polygonMode,
                       corePolygonMode,
                       true,
                       coreClearDepth,
                       coreDepthRange,
                       true,
                       true,
                       coreSamplerExtras,
                       true,
                       coreSetup,
                       readBgra};
#endif

} // namespace

bool samplerStateAvailable(const glProfile& profile, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    const bool address = type == D3DSAMP_ADDRESSU || type == D3DSAMP_ADDRESSV || type == D3DSAMP_ADDRESSW;
    const char* missing = nullptr;
    if (address && value == D3DTADDRESS_BORDER && !profile.borderAddress) missing = "border addressing";
    if (type == D3DSAMP_MIPMAPLODBIAS && value != 0 && !profile.lodBias) missing = "a mipmap LOD bias";
    if (!missing) return true;
    char line[160];
    std::snprintf(line, sizeof line, "SetSamplerState: %s is not available on %s (sampler %lu refused it)\n",
                  missing, profile.name, static_cast<unsigned long>(sampler));
    OutputDebugStringA(line);
    return false;
}

const glProfile& profileOf(profileKind kind) {
#ifndef ZT_GL_ES_ONLY
    if (kind == profileKind::core33) return core33;
#endif
    (void)kind;
    return es30;
}

} // namespace d3d9gl
