// The OpenGL device: state kept as Direct3D sets it, flushed to GL before a draw (only what
// changed), generated programs cached by their key, and the back buffer presented to the window.
#include "d3d9/gl/glimpl.h"
#include "d3d9/implementation.h"
#include "win/window.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace d3d9gl {

namespace {

d3d9::presentObserver observer = nullptr;
void* observerContext = nullptr;
bool windowCapture = false;
std::vector<std::uint32_t> windowPixels;
UINT windowWidth = 0, windowHeight = 0;
const device* windowDevice = nullptr;

DWORD floatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
float bitsFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

D3DMATRIX identityMatrix() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Row-vector product, as Direct3D composes transforms: (A x B)(i, j) = sum A(i, k) B(k, j).
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// Inverse transpose of the upper 3 x 3, for normals (row-vector layout).
void normalMatrix(const D3DMATRIX& m, float out[9]) {
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32,
                i = m._33;
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const float det = a * A + b * B + c * C;
    const float k = std::fabs(det) > 1e-30f ? 1.0f / det : 0.0f;
    // inverse = adjugate / det, adjugate(r, c) = cofactor(c, r); we want the inverse's transpose:
    // element (r, c) of transpose(inverse) = cofactor(r, c) / det.
    const float cof[9] = {A, B, C, D, E, F, G, H, I};
    for (int n = 0; n < 9; ++n)
        out[n] = cof[n] * k;
}

void colourOf(D3DCOLOR c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

GLenum compareOf(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

GLenum blendOf(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum blendOpOf(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum stencilOpOf(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum addressOf(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

bool primitiveVertices(D3DPRIMITIVETYPE type, UINT primitives, GLsizei& vertices, GLenum& mode) {
    switch (type) {
    case D3DPT_POINTLIST:
        mode = GL_POINTS, vertices = static_cast<GLsizei>(primitives);
        return true;
    case D3DPT_LINELIST:
        mode = GL_LINES, vertices = static_cast<GLsizei>(primitives * 2);
        return true;
    case D3DPT_LINESTRIP:
        mode = GL_LINE_STRIP, vertices = static_cast<GLsizei>(primitives + 1);
        return true;
    case D3DPT_TRIANGLELIST:
        mode = GL_TRIANGLES, vertices = static_cast<GLsizei>(primitives * 3);
        return true;
    case D3DPT_TRIANGLESTRIP:
        mode = GL_TRIANGLE_STRIP, vertices = static_cast<GLsizei>(primitives + 2);
        return true;
    case D3DPT_TRIANGLEFAN:
        mode = GL_TRIANGLE_FAN, vertices = static_cast<GLsizei>(primitives + 2);
        return true;
    default:
        return false;
    }
}

// Fixed-function attribute location of a declaration element; -1 when the pipeline does not read it.
int ffLocation(BYTE usage, BYTE index) {
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
        return index == 0 ? attrPosition : -1;
    case D3DDECLUSAGE_NORMAL:
        return index == 0 ? attrNormal : -1;
    case D3DDECLUSAGE_COLOR:
        return index == 0 ? attrDiffuse : index == 1 ? attrSpecular : -1;
    case D3DDECLUSAGE_TEXCOORD:
        return index < maxStages ? attrTexCoord0 + index : -1;
    case D3DDECLUSAGE_PSIZE:
        return index == 0 ? attrPointSize : -1;
    default:
        return -1;
    }
}

constexpr UINT initialStreamSize = 1 << 20;
constexpr UINT initialStreamIndexSize = 1 << 18;

} // namespace

statistics stats;

namespace {
std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How many cached GL settings differ between two snapshots: one GL call each.
std::uint64_t changedSettings(const glState& a, const glState& b) {
    std::uint64_t n = 0;
    n += a.depthTest != b.depthTest;
    n += a.depthMask != b.depthMask;
    n += a.blend != b.blend;
    n += a.cull != b.cull;
    n += a.stencil != b.stencil;
    n += a.depthFunc != b.depthFunc;
    n += a.cullFace != b.cullFace;
    n += a.polygonMode != b.polygonMode;
    n += (a.blendSrc != b.blendSrc || a.blendDst != b.blendDst || a.blendSrcAlpha != b.blendSrcAlpha ||
          a.blendDstAlpha != b.blendDstAlpha);
    n += (a.blendEquation != b.blendEquation || a.blendEquationAlpha != b.blendEquationAlpha);
    n += a.colorWrite != b.colorWrite;
    return n;
}
} // namespace

glTimer::glTimer() : start(steadyNanoseconds()) {}
glTimer::~glTimer() {
    stats.nanosecondsInGl += steadyNanoseconds() - start;
}

device* asDevice(IDirect3DDevice9* d) {
    return dynamic_cast<device*>(d);
}
surface* asSurface(IDirect3DSurface9* s) {
    return dynamic_cast<surface*>(s);
}

GLuint compileShader(GLenum stage, const std::string& source, std::string& error) {
    GLuint s = glCreateShader(stage);
    ++stats.objectsCreated;
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// [SECTION] Life cycle
device::device(direct3d* parent, UINT adapter, HWND window, const D3DPRESENT_PARAMETERS& parameters)
    : parent(parent), adapter(adapter), window(window), parameters(parameters) {
    currentKey.clear();
}

device::~device() {
    if (windowDevice == this) windowDevice = nullptr;
    if (context) {
        makeCurrent();
        for (auto& p : programs)
            glDeleteProgram(p.second->program);
        programs.clear();
        for (auto& p : vertexParts)
            glDeleteShader(p.second);
        for (auto& p : pixelParts)
            glDeleteShader(p.second);
        for (auto& f : framebuffers)
            glDeleteFramebuffers(1, &f.second);
        framebuffers.clear();
        for (auto& d : fvfDeclarations) {
            d.second->fromFvf = true;
            delete d.second;
        }
        fvfDeclarations.clear();
        glDeleteSamplers(16, samplers);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(1, &streamBuffer);
        glDeleteBuffers(1, &streamIndexBuffer);
        glDeleteTextures(1, &blackTexture);
        delete backBuffer;
        delete autoDepth;
        backBuffer = autoDepth = nullptr;
        if (SDL_Window* w = win::sdlWindow(window)) {
            if (!parameters.Windowed) SDL_SetWindowFullscreen(w, 0);
        }
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    if (parent) parent->Release();
}

ULONG device::Release() {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
}

void device::makeCurrent() {
    if (context && SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(win::sdlWindow(window), context);
}

HRESULT device::initialise() {
    SDL_Window* w = win::sdlWindow(window);
    if (!w) return D3DERR_INVALIDCALL;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0); // depth lives in our own framebuffers
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    context = SDL_GL_CreateContext(w);
    if (!context) return D3DERR_NOTAVAILABLE;
    makeCurrent();

    if (!parameters.Windowed && !win::headless()) {
        // A real mode switch to the chosen mode (or the closest the display has).
        SDL_DisplayMode wanted{SDL_PIXELFORMAT_RGB888, static_cast<int>(parameters.BackBufferWidth),
                               static_cast<int>(parameters.BackBufferHeight),
                               static_cast<int>(parameters.FullScreen_RefreshRateInHz), nullptr};
        SDL_DisplayMode closest;
        const int display = parent->adapters[adapter].display;
        if (SDL_GetClosestDisplayMode(display, &wanted, &closest)) SDL_SetWindowDisplayMode(w, &closest);
        if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0)
            SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    const bool vsync = parameters.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE && !win::headless();
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);

    while (glGetError() != GL_NO_ERROR) {
    }
    // Mesa's software rasteriser allocates and frees its binning memory at every flush. With the C
    // library's default thresholds those blocks are mapped and unmapped (fresh zeroed pages) again
    // and again, which can triple the time of a frame of small draws; keep them in the heap instead.
    if (limits().renderer.find("llvmpipe") != std::string::npos ||
        limits().renderer.find("softpipe") != std::string::npos) {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    // D3D9 rule: clip-space depth runs 0..w.
    if (limits().clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenSamplers(16, samplers);
    for (GLuint i = 0; i < 16; ++i)
        glBindSampler(i, samplers[i]);
    // Units without a texture read opaque black, as Direct3D's unbound samplers do.
    glGenTextures(1, &blackTexture);
    const std::uint32_t black = 0xFF000000u;
    for (GLuint i = 0; i < 16; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, blackTexture);
        if (i == 0) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &black);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
    }
    streamSize = initialStreamSize;
    streamIndexSize = initialStreamIndexSize;
    glGenBuffers(1, &streamBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    glBufferData(GL_ARRAY_BUFFER, streamSize, nullptr, GL_STREAM_DRAW);
    glGenBuffers(1, &streamIndexBuffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, streamIndexBuffer);
    glBufferData(GL_COPY_WRITE_BUFFER, streamIndexSize, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Framebuffers are stored flipped: GL's lower left is Direct3D's top left, and so is a sprite's (0, 0).
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    backBuffer =
        new surface(this, surface::kind::backBuffer, parameters.BackBufferFormat, parameters.BackBufferWidth,
                    parameters.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    backBuffer->implicit = true;
    glGenRenderbuffers(1, &backBuffer->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, backBuffer->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(parameters.BackBufferWidth),
                          static_cast<GLsizei>(parameters.BackBufferHeight));
    if (parameters.EnableAutoDepthStencil) {
        const formatInfo* f = findFormat(parameters.AutoDepthStencilFormat);
        autoDepth = new surface(this, surface::kind::depthStencil, parameters.AutoDepthStencilFormat,
                                parameters.BackBufferWidth, parameters.BackBufferHeight,
                                D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
        autoDepth->implicit = true;
        glGenRenderbuffers(1, &autoDepth->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, autoDepth->renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, f->internal, static_cast<GLsizei>(parameters.BackBufferWidth),
                              static_cast<GLsizei>(parameters.BackBufferHeight));
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        return error == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_NOTAVAILABLE;
    renderTarget = backBuffer;
    depthStencil = autoDepth;
    setDefaults();
    bindFramebuffer();
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return D3DERR_NOTAVAILABLE;
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return D3D_OK;
}

void device::setDefaults() {
    DWORD* rs = renderStates;
    rs[D3DRS_ZENABLE] = parameters.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = floatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_POINTSIZE_MAX] = floatBits(std::min(64.0f, limits().maxPointSize)); // Direct3D's default
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (DWORD s = 0; s < maxStages; ++s) {
        DWORD* t = stageStates[s];
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        textureMatrix[s] = identityMatrix();
    }
    for (auto& sampler : samplerStates) {
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    world = view = projection = identityMatrix();
    std::memset(&lighting, 0, sizeof lighting);
    lighting.material.Diffuse = {1, 1, 1, 1}; // Direct3D's default material is white diffuse
    lighting.world = lighting.view = identityMatrix();
    for (auto& light : lighting.lights) {
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
    }
    lighting.pointSize = 1.0f;
    lighting.pointSizeMin = 1.0f;
    lighting.pointSizeMax = std::min(64.0f, limits().maxPointSize);
    lighting.pointScaleA = 1.0f;
    lighting.viewportHeight = static_cast<float>(parameters.BackBufferHeight);
    lighting.revision = 1;
    viewportState = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
    gl.viewport[2] = gl.viewport[3] = -1; // force the first glViewport
}

// [SECTION] Queries
HRESULT device::GetDirect3D(IDirect3D9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    parent->AddRef();
    *result = parent;
    return D3D_OK;
}

HRESULT device::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    fillCaps(adapter, *caps);
    return D3D_OK;
}

HRESULT device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
    if (!parameters.Windowed) {
        *mode = {parameters.BackBufferWidth, parameters.BackBufferHeight,
                 parameters.FullScreen_RefreshRateInHz, parameters.BackBufferFormat};
        return D3D_OK;
    }
    return parent->GetAdapterDisplayMode(adapter, mode);
}

HRESULT device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (swapChain != 0 || index >= parameters.BackBufferCount) return D3DERR_INVALIDCALL;
    backBuffer->AddRef();
    *result = backBuffer;
    return D3D_OK;
}

// [SECTION] Frame
HRESULT device::BeginScene() {
    if (inScene) return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HRESULT device::EndScene() {
    if (!inScene) return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

HRESULT device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                      DWORD stencil) {
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !findFormat(depthStencil->format)->stencil) return D3DERR_INVALIDCALL;
    if (!renderTarget) return D3DERR_INVALIDCALL;
    makeCurrent();
    glTimer timer;
    bindFramebuffer();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        colourOf(colour, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(SDL_clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE); // Direct3D clears depth whatever ZWRITEENABLE says
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // The viewport bounds the clear. Framebuffers are stored flipped, so Direct3D rows are GL rows.
    glEnable(GL_SCISSOR_TEST);
    const LONG vx0 = static_cast<LONG>(viewportState.X), vy0 = static_cast<LONG>(viewportState.Y);
    const LONG vx1 = vx0 + static_cast<LONG>(viewportState.Width),
               vy1 = vy0 + static_cast<LONG>(viewportState.Height);
    if (!count) {
        glScissor(vx0, vy0, vx1 - vx0, vy1 - vy0);
        glClear(mask);
    }
    for (DWORD i = 0; i < count; ++i) {
        const LONG x0 = SDL_max(rects[i].x1, vx0), y0 = SDL_max(rects[i].y1, vy0);
        const LONG x1 = SDL_min(rects[i].x2, vx1), y1 = SDL_min(rects[i].y2, vy1);
        if (x1 <= x0 || y1 <= y0) continue;
        glScissor(x0, y0, x1 - x0, y1 - y0);
        glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    const DWORD cw = gl.colorWrite;
    glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);
    glDepthMask(gl.depthMask ? GL_TRUE : GL_FALSE);
    glStencilMask(renderStates[D3DRS_STENCILWRITEMASK] & 0xFF);
    return D3D_OK;
}

HRESULT device::readPixels(surface* colour, std::vector<std::uint32_t>& pixels, UINT& width, UINT& height) {
    if (!colour || colour->what == surface::kind::depthStencil) return D3DERR_INVALIDCALL;
    const formatInfo* f = findFormat(colour->format);
    if (!f || f->bytes != 4 || f->external != GL_BGRA) return D3DERR_INVALIDCALL;
    if (colour->what == surface::kind::textureLevel && !(colour->usage & D3DUSAGE_RENDERTARGET)) {
        texture* t = colour->container;
        if (t->memory.empty()) return D3DERR_INVALIDCALL;
        width = colour->width;
        height = colour->height;
        pixels.resize(static_cast<std::size_t>(width) * height);
        std::memcpy(pixels.data(), t->memory[colour->level].data(), pixels.size() * 4);
    } else {
        makeCurrent();
        width = colour->width;
        height = colour->height;
        pixels.resize(static_cast<std::size_t>(width) * height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferFor(colour, nullptr));
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                     GL_UNSIGNED_BYTE,
                     pixels.data()); // GL row 0 is the top row: already in Direct3D order
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.drawFramebuffer == ~0u ? 0 : gl.drawFramebuffer);
    }
    if (f->swizzle[3] == GL_ONE)
        for (auto& p : pixels)
            p |= 0xFF000000u; // D3D9 rule: X8 reads alpha as 1
    return D3D_OK;
}

HRESULT device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const RGNDATA*) {
    makeCurrent();
    glTimer timer;
    SDL_Window* w = win::sdlWindow(destWindow ? destWindow : window);
    if (!w) return D3DERR_INVALIDCALL;
    if (observer) {
        std::vector<std::uint32_t> pixels;
        UINT width = 0, height = 0;
        if (SUCCEEDED(readPixels(backBuffer, pixels, width, height))) {
            d3d9::presentedFrame frame{width, height, pixels.data()};
            observer(frame, observerContext);
        }
    }
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(w, &drawableWidth, &drawableHeight);
    const RECT source = sourceRect ? *sourceRect
                                   : RECT{0, 0, static_cast<LONG>(parameters.BackBufferWidth),
                                          static_cast<LONG>(parameters.BackBufferHeight)};
    const RECT dest = destRect ? *destRect : RECT{0, 0, drawableWidth, drawableHeight};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferFor(backBuffer, nullptr));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // Scaled to fill the client area; flipped back to the window's bottom-up rows.
    glBlitFramebuffer(source.left, source.top, source.right, source.bottom, dest.left,
                      drawableHeight - dest.top, dest.right, drawableHeight - dest.bottom,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    if (windowCapture) {
        windowWidth = static_cast<UINT>(drawableWidth);
        windowHeight = static_cast<UINT>(drawableHeight);
        windowPixels.resize(static_cast<std::size_t>(windowWidth) * windowHeight);
        std::vector<std::uint32_t> rows(windowPixels.size());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, drawableWidth, drawableHeight, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (UINT y = 0; y < windowHeight; ++y) // the window's rows are bottom-up
            std::memcpy(&windowPixels[static_cast<std::size_t>(y) * windowWidth],
                        &rows[static_cast<std::size_t>(windowHeight - 1 - y) * windowWidth], windowWidth * 4);
        windowDevice = this;
    }
    SDL_GL_SwapWindow(w);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.drawFramebuffer == ~0u ? 0 : gl.drawFramebuffer);
    return D3D_OK;
}

// [SECTION] Resources
HRESULT device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** result, HANDLE* sharedHandle) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    const formatInfo* f = findFormat(format);
    const UINT maxSize = static_cast<UINT>(limits().maxTextureSize);
    if (sharedHandle || !f || !f->texture || !width || !height || width > maxSize || height > maxSize)
        return D3DERR_INVALIDCALL;
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (!f->renderTarget || pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    UINT chain = 1;
    while ((width >> chain) || (height >> chain))
        ++chain;
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;
    auto* t = new texture(this, width, height, levels, usage, f, pool);
    const HRESULT hr = t->create();
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    *result = t;
    return D3D_OK;
}

HRESULT device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvfCode, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** result, HANDLE* sharedHandle) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (sharedHandle || !length || pool > D3DPOOL_SCRATCH ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    auto* b = new vertexBuffer(this, length, usage, fvfCode, pool);
    const HRESULT hr = b->create();
    if (FAILED(hr)) {
        b->Release();
        return hr;
    }
    *result = b;
    return D3D_OK;
}

HRESULT device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** result, HANDLE* sharedHandle) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (sharedHandle || !length || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        pool > D3DPOOL_SCRATCH || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    auto* b = new indexBuffer(this, length, usage, format, pool);
    const HRESULT hr = b->create();
    if (FAILED(hr)) {
        b->Release();
        return hr;
    }
    *result = b;
    return D3D_OK;
}

HRESULT device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                   BOOL, IDirect3DSurface9** result, HANDLE* sharedHandle) {
    // A one-level render-target texture whose surface is handed out alone.
    if (!result) return D3DERR_INVALIDCALL;
    IDirect3DTexture9* t = nullptr;
    const HRESULT hr =
        CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t, sharedHandle);
    if (FAILED(hr)) {
        *result = nullptr;
        return hr;
    }
    t->GetSurfaceLevel(0, result);
    t->Release(); // the surface's reference keeps the texture
    return D3D_OK;
}

HRESULT device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                          DWORD, BOOL, IDirect3DSurface9** result, HANDLE* sharedHandle) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    const formatInfo* f = findFormat(format);
    const UINT maxSize = static_cast<UINT>(limits().maxTextureSize);
    if (sharedHandle || !f || !f->depth || !width || !height || width > maxSize || height > maxSize)
        return D3DERR_INVALIDCALL;
    makeCurrent();
    while (glGetError() != GL_NO_ERROR) {
    }
    auto* s = new surface(this, surface::kind::depthStencil, format, width, height, D3DUSAGE_DEPTHSTENCIL,
                          D3DPOOL_DEFAULT);
    AddRef();
    glGenRenderbuffers(1, &s->renderbuffer);
    ++stats.objectsCreated;
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, f->internal, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        s->Release();
        return error == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    }
    *result = s;
    return D3D_OK;
}

HRESULT device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (!elements) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    for (int i = 0;; ++i) {
        if (i > MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL; // no end marker
        list.push_back(elements[i]);
        if (elements[i].Stream == 0xFF) break;
        if (elements[i].Stream >= 4 || elements[i].Type >= D3DDECLTYPE_UNUSED ||
            elements[i].Type == D3DDECLTYPE_UDEC3 || elements[i].Type == D3DDECLTYPE_DEC3N)
            return D3DERR_INVALIDCALL;
    }
    *result = new vertexDeclaration(this, std::move(list));
    return D3D_OK;
}

namespace {
template <class object>
HRESULT createShader(device* owner, const DWORD* function, bool pixel, object** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (!function) return D3DERR_INVALIDCALL;
    shaderCode::program decoded;
    std::string error;
    if (!shaderCode::decode(function, 1 << 16, decoded, error) || decoded.pixel != pixel) {
        OutputDebugStringA(
            ("shader rejected: " + (error.empty() ? std::string("wrong kind") : error) + "\n").c_str());
        return D3DERR_INVALIDCALL;
    }
    shaderCode::glslShader translated;
    if (!shaderCode::translate(decoded, translated, error)) {
        OutputDebugStringA(("shader not translated: " + error + "\n").c_str());
        return D3DERR_INVALIDCALL;
    }
    owner->makeCurrent();
    const GLuint gl = compileShader(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, translated.source, error);
    if (!gl) {
        OutputDebugStringA(("shader not compiled: " + error + "\n").c_str());
        return D3DERR_INVALIDCALL;
    }
    std::vector<DWORD> tokens(function, function + decoded.words);
    *result = new object(owner, std::move(tokens), std::move(translated), gl);
    return D3D_OK;
}
} // namespace

HRESULT device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** result) {
    vertexShader* created = nullptr;
    const HRESULT hr = createShader(this, function, false, &created);
    if (result) *result = created;
    return hr;
}

HRESULT device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** result) {
    pixelShader* created = nullptr;
    const HRESULT hr = createShader(this, function, true, &created);
    if (result) *result = created;
    return hr;
}

void device::forget(IUnknown* object) {
    for (int i = 0; i < 16; ++i)
        if (textures[i] == object) {
            textures[i] = nullptr;
            texturesDirty |= 1u << i;
            keyDirty = true;
        }
    for (auto& s : streams)
        if (s.buffer == object) s.buffer = nullptr;
    if (indices == object) indices = nullptr;
    if (declaration == object) {
        declaration = nullptr;
        keyDirty = true;
    }
    if (currentVertexShader == object || currentPixelShader == object) {
        if (currentVertexShader == object) currentVertexShader = nullptr;
        if (currentPixelShader == object) currentPixelShader = nullptr;
        keyDirty = true;
    }
    // Programs linked with a shader go with it (their ids are never reused).
    std::uint32_t shaderId = 0;
    if (auto* vs = dynamic_cast<vertexShader*>(object)) shaderId = vs->id;
    if (auto* ps = dynamic_cast<pixelShader*>(object)) shaderId = ps->id;
    if (shaderId)
        for (auto it = programs.begin(); it != programs.end();) {
            if (it->second->vertexShaderId == shaderId || it->second->pixelShaderId == shaderId) {
                if (currentProgram == it->second.get()) currentProgram = nullptr;
                if (context) {
                    makeCurrent();
                    glDeleteProgram(it->second->program);
                    if (gl.program == it->second->program) gl.program = 0;
                }
                std::memset(inputSignature, 0, sizeof inputSignature);
                it = programs.erase(it);
            } else {
                ++it;
            }
        }
    surface* s = dynamic_cast<surface*>(object);
    if (s) {
        if (renderTarget == s) renderTarget = nullptr;
        if (depthStencil == s) depthStencil = nullptr;
        for (auto it = framebuffers.begin(); it != framebuffers.end();) {
            if (it->first.first == s || it->first.second == s) {
                if (context) {
                    makeCurrent();
                    glDeleteFramebuffers(1, &it->second);
                }
                if (gl.drawFramebuffer == it->second) gl.drawFramebuffer = ~0u;
                it = framebuffers.erase(it);
            } else {
                ++it;
            }
        }
        framebufferDirty = true;
    }
    if (currentProgram && keyDirty) currentProgram = nullptr;
}

// [SECTION] Targets
GLuint device::framebufferFor(surface* colour, surface* depth) {
    auto found = framebuffers.find({colour, depth});
    if (found != framebuffers.end()) return found->second;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    ++stats.objectsCreated;
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    if (colour) {
        if (colour->what == surface::kind::textureLevel)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   colour->container->name, static_cast<GLint>(colour->level));
        else
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      colour->renderbuffer);
    }
    if (depth) {
        const bool stencil = findFormat(depth->format)->internal == GL_DEPTH24_STENCIL8 ||
                             findFormat(depth->format)->internal == GL_DEPTH32F_STENCIL8;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depth->renderbuffer);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, gl.drawFramebuffer == ~0u ? 0 : gl.drawFramebuffer);
    framebuffers[{colour, depth}] = fb;
    return fb;
}

void device::bindFramebuffer() {
    if (!framebufferDirty) return;
    framebufferDirty = false;
    const GLuint fb = framebufferFor(renderTarget, depthStencil);
    if (fb != gl.drawFramebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        gl.drawFramebuffer = fb;
    }
    fixedStateDirty = true; // depth test depends on whether there is a depth surface
}

HRESULT device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
    if (index != 0) return D3DERR_INVALIDCALL;
    surface* s = asSurface(target);
    if (!s || !(s->usage & D3DUSAGE_RENDERTARGET) || s->dev != this) return D3DERR_INVALIDCALL;
    if (renderTarget != s) {
        renderTarget = s;
        framebufferDirty = true;
    }
    // Direct3D resets the viewport to the whole new target.
    D3DVIEWPORT9 full{0, 0, s->width, s->height, 0.0f, 1.0f};
    SetViewport(&full);
    return D3D_OK;
}

HRESULT device::GetRenderTarget(DWORD index, IDirect3DSurface9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (index != 0 || !renderTarget) return index != 0 ? D3DERR_INVALIDCALL : D3DERR_NOTFOUND;
    renderTarget->AddRef();
    *result = renderTarget;
    return D3D_OK;
}

HRESULT device::SetDepthStencilSurface(IDirect3DSurface9* target) {
    surface* s = nullptr;
    if (target) {
        s = asSurface(target);
        if (!s || s->what != surface::kind::depthStencil || s->dev != this) return D3DERR_INVALIDCALL;
    }
    if (depthStencil != s) {
        depthStencil = s;
        framebufferDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetDepthStencilSurface(IDirect3DSurface9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (!depthStencil) return D3DERR_NOTFOUND;
    depthStencil->AddRef();
    *result = depthStencil;
    return D3D_OK;
}

HRESULT device::SetViewport(const D3DVIEWPORT9* v) {
    if (!v || !renderTarget || v->X + v->Width > renderTarget->width ||
        v->Y + v->Height > renderTarget->height || !v->Width || !v->Height)
        return D3DERR_INVALIDCALL;
    viewportState = *v;
    ++viewportRev;
    lighting.viewportHeight = static_cast<float>(v->Height);
    ++lighting.revision;
    return D3D_OK;
}

HRESULT device::GetViewport(D3DVIEWPORT9* v) {
    if (!v) return D3DERR_INVALIDCALL;
    *v = viewportState;
    return D3D_OK;
}

void device::applyViewport() {
    const GLint x = static_cast<GLint>(viewportState.X), y = static_cast<GLint>(viewportState.Y);
    const GLint w = static_cast<GLint>(viewportState.Width), h = static_cast<GLint>(viewportState.Height);
    if (gl.viewport[0] != x || gl.viewport[1] != y || gl.viewport[2] != w || gl.viewport[3] != h) {
        glViewport(x, y, w, h); // rows are Direct3D rows (flipped storage)
        gl.viewport[0] = x, gl.viewport[1] = y, gl.viewport[2] = w, gl.viewport[3] = h;
    }
    if (gl.depthRange[0] != viewportState.MinZ || gl.depthRange[1] != viewportState.MaxZ) {
        glDepthRange(viewportState.MinZ, viewportState.MaxZ);
        gl.depthRange[0] = viewportState.MinZ, gl.depthRange[1] = viewportState.MaxZ;
    }
}

// [SECTION] State
HRESULT device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    D3DMATRIX* slot = nullptr;
    if (state == D3DTS_WORLD)
        slot = &world;
    else if (state == D3DTS_VIEW)
        slot = &view;
    else if (state == D3DTS_PROJECTION)
        slot = &projection;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        slot = &textureMatrix[state - D3DTS_TEXTURE0];
    else
        return D3D_OK; // further world matrices (vertex blending) are not used
    if (std::memcmp(slot, matrix, sizeof *matrix) == 0) return D3D_OK;
    *slot = *matrix;
    ++transformsRev;
    if (state == D3DTS_WORLD || state == D3DTS_VIEW) {
        lighting.world = world;
        lighting.view = view;
        ++lighting.revision;
    }
    return D3D_OK;
}

HRESULT device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
        *matrix = world;
    else if (state == D3DTS_VIEW)
        *matrix = view;
    else if (state == D3DTS_PROJECTION)
        *matrix = projection;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        *matrix = textureMatrix[state - D3DTS_TEXTURE0];
    else
        *matrix = identityMatrix();
    return D3D_OK;
}

HRESULT device::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    lighting.material = *material;
    ++lighting.revision;
    return D3D_OK;
}

HRESULT device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = lighting.material;
    return D3D_OK;
}

HRESULT device::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || index >= maxLights || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL ||
        light->Range < 0)
        return D3DERR_INVALIDCALL;
    if (lighting.lights[index].Type != light->Type) keyDirty = true;
    lighting.lights[index] = *light;
    ++lighting.revision;
    return D3D_OK;
}

HRESULT device::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light || index >= maxLights) return D3DERR_INVALIDCALL;
    *light = lighting.lights[index];
    return D3D_OK;
}

HRESULT device::LightEnable(DWORD index, BOOL enable) {
    if (index >= maxLights) return D3DERR_INVALIDCALL;
    if ((lightEnabled[index] != FALSE) != (enable != FALSE)) {
        lightEnabled[index] = enable ? TRUE : FALSE;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || index >= maxLights) return D3DERR_INVALIDCALL;
    *enable = lightEnabled[index] ? 128 : FALSE; // Direct3D answers 128 for an enabled light
    return D3D_OK;
}

HRESULT device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    if (renderStates[state] == value) return D3D_OK;
    renderStates[state] = value;
    switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
        fixedStateDirty = true;
        break;
    case D3DRS_LIGHTING:
    case D3DRS_SPECULARENABLE:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_LOCALVIEWER:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
        keyDirty = true;
        break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF:
        ++factorsRev;
        break;
    case D3DRS_AMBIENT:
        lighting.ambient = value, ++lighting.revision;
        break;
    case D3DRS_POINTSIZE:
        lighting.pointSize = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSIZE_MIN:
        lighting.pointSizeMin = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSIZE_MAX:
        lighting.pointSizeMax = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSCALE_A:
        lighting.pointScaleA = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSCALE_B:
        lighting.pointScaleB = bitsFloat(value), ++lighting.revision;
        break;
    case D3DRS_POINTSCALE_C:
        lighting.pointScaleC = bitsFloat(value), ++lighting.revision;
        break;
    default:
        break; // kept and answered by GetRenderState; no effect here (fog, multisampling, ...)
    }
    return D3D_OK;
}

HRESULT device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    *value = renderStates[state];
    return D3D_OK;
}

HRESULT device::SetTexture(DWORD stage, IDirect3DBaseTexture9* t) {
    if (stage >= 16)
        return stage >= 257 && stage <= 260 ? D3D_OK : D3DERR_INVALIDCALL; // vertex samplers: unused
    if (t && !dynamic_cast<texture*>(t)) return D3DERR_INVALIDCALL;
    if (textures[stage] == t) return D3D_OK;
    if ((textures[stage] == nullptr) != (t == nullptr)) keyDirty = true;
    textures[stage] = t;
    texturesDirty |= 1u << stage;
    return D3D_OK;
}

HRESULT device::GetTexture(DWORD stage, IDirect3DBaseTexture9** result) {
    if (!result || stage >= 16) return D3DERR_INVALIDCALL;
    *result = textures[stage];
    if (*result) (*result)->AddRef();
    return D3D_OK;
}

HRESULT device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= maxStages || type >= D3DTSS_COUNT)
        return D3D_OK; // as drivers do: out-of-range stages are accepted and ignored
    if (stageStates[stage][type] == value) return D3D_OK;
    stageStates[stage][type] = value;
    if (type == D3DTSS_CONSTANT || (type >= D3DTSS_BUMPENVMAT00 && type <= D3DTSS_BUMPENVMAT11))
        ++factorsRev;
    else
        keyDirty = true;
    return D3D_OK;
}

HRESULT device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= maxStages || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    *value = stageStates[stage][type];
    return D3D_OK;
}

HRESULT device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= 16 || type >= D3DSAMP_COUNT)
        return sampler >= 257 && sampler <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
    if (samplerStates[sampler][type] == value) return D3D_OK;
    samplerStates[sampler][type] = value;
    samplersDirty |= 1u << sampler;
    return D3D_OK;
}

HRESULT device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (!value || sampler >= 16 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    *value = samplerStates[sampler][type];
    return D3D_OK;
}

// [SECTION] Input
HRESULT device::SetVertexDeclaration(IDirect3DVertexDeclaration9* d) {
    vertexDeclaration* decl = nullptr;
    if (d && !(decl = dynamic_cast<vertexDeclaration*>(d))) return D3DERR_INVALIDCALL;
    if (declaration != decl) {
        declaration = decl;
        keyDirty = true;
    }
    fvf = 0;
    return D3D_OK;
}

HRESULT device::GetVertexDeclaration(IDirect3DVertexDeclaration9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = declaration;
    if (declaration) declaration->AddRef();
    return D3D_OK;
}

HRESULT device::SetFVF(DWORD code) {
    if (code == fvf && declaration && declaration->fromFvf) return D3D_OK;
    if (code == 0) {
        fvf = 0;
        return D3D_OK;
    }
    auto found = fvfDeclarations.find(code);
    vertexDeclaration* decl = nullptr;
    if (found != fvfDeclarations.end()) {
        decl = found->second;
    } else {
        std::vector<D3DVERTEXELEMENT9> elements;
        if (!declarationFromFvf(code, elements)) return D3DERR_INVALIDCALL;
        decl = new vertexDeclaration(this, std::move(elements));
        decl->fromFvf = true;
        --references; // owned by the device: no reference on it
        fvfDeclarations[code] = decl;
    }
    fvf = code;
    if (declaration != decl) {
        declaration = decl;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetFVF(DWORD* code) {
    if (!code) return D3DERR_INVALIDCALL;
    *code = fvf;
    return D3D_OK;
}

HRESULT device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* b, UINT offset, UINT stride) {
    if (stream >= 4 || (offset & 3)) return D3DERR_INVALIDCALL;
    vertexBuffer* vb = nullptr;
    if (b && !(vb = dynamic_cast<vertexBuffer*>(b))) return D3DERR_INVALIDCALL;
    streams[stream] = {vb, offset, stride};
    return D3D_OK;
}

HRESULT device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** b, UINT* offset, UINT* stride) {
    if (stream >= 4 || !b || !offset || !stride) return D3DERR_INVALIDCALL;
    *b = streams[stream].buffer;
    if (*b) (*b)->AddRef();
    *offset = streams[stream].offset;
    *stride = streams[stream].stride;
    return D3D_OK;
}

HRESULT device::SetIndices(IDirect3DIndexBuffer9* b) {
    indexBuffer* ib = nullptr;
    if (b && !(ib = dynamic_cast<indexBuffer*>(b))) return D3DERR_INVALIDCALL;
    indices = ib;
    return D3D_OK;
}

HRESULT device::GetIndices(IDirect3DIndexBuffer9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = indices;
    if (indices) indices->AddRef();
    return D3D_OK;
}

// [SECTION] Programs
HRESULT device::SetVertexShader(IDirect3DVertexShader9* s) {
    vertexShader* vs = nullptr;
    if (s && !(vs = dynamic_cast<vertexShader*>(s))) return D3DERR_INVALIDCALL;
    if (currentVertexShader != vs) {
        currentVertexShader = vs;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetVertexShader(IDirect3DVertexShader9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = currentVertexShader;
    if (currentVertexShader) currentVertexShader->AddRef();
    return D3D_OK;
}

HRESULT device::SetPixelShader(IDirect3DPixelShader9* s) {
    pixelShader* ps = nullptr;
    if (s && !(ps = dynamic_cast<pixelShader*>(s))) return D3DERR_INVALIDCALL;
    if (currentPixelShader != ps) {
        currentPixelShader = ps;
        keyDirty = true;
    }
    return D3D_OK;
}

HRESULT device::GetPixelShader(IDirect3DPixelShader9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = currentPixelShader;
    if (currentPixelShader) currentPixelShader->AddRef();
    return D3D_OK;
}

HRESULT device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    std::memcpy(vertexConstants[start], data, count * 16);
    ++vertexConstantsRev;
    return D3D_OK;
}

HRESULT device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, vertexConstants[start], count * 16);
    return D3D_OK;
}

HRESULT device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(pixelConstants[start], data, count * 16);
    ++pixelConstantsRev;
    return D3D_OK;
}

HRESULT device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, pixelConstants[start], count * 16);
    return D3D_OK;
}

// [SECTION] Drawing
void device::flushFixedState() {
    if (!fixedStateDirty) return;
    fixedStateDirty = false;
    const glState before = gl;
    struct counted {
        const glState& before;
        const glState& after;
        ~counted() { stats.stateChanges += changedSettings(before, after); }
    } counter{before, gl};
    const DWORD* rs = renderStates;
    const bool depthTest = depthStencil && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    if (depthTest != gl.depthTest) {
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        gl.depthTest = depthTest;
    }
    const GLenum depthFunc = compareOf(rs[D3DRS_ZFUNC]);
    if (depthFunc != gl.depthFunc) {
        glDepthFunc(depthFunc);
        gl.depthFunc = depthFunc;
    }
    const bool depthMask = rs[D3DRS_ZWRITEENABLE] != FALSE;
    if (depthMask != gl.depthMask) {
        glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
        gl.depthMask = depthMask;
    }
    // D3D9 rule: CULL_CCW removes triangles counter-clockwise on screen (y down). With the flipped
    // storage GL's counter-clockwise is Direct3D's clockwise, so CCW culls GL's back faces.
    const bool cull = rs[D3DRS_CULLMODE] != D3DCULL_NONE;
    if (cull != gl.cull) {
        cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        gl.cull = cull;
    }
    const GLenum cullFace = rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (cull && cullFace != gl.cullFace) {
        glCullFace(cullFace);
        gl.cullFace = cullFace;
    }
    const GLenum polygonMode = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                               : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                       : GL_FILL;
    if (polygonMode != gl.polygonMode) {
        glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
        gl.polygonMode = polygonMode;
    }
    const bool blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    if (blend != gl.blend) {
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        gl.blend = blend;
    }
    if (blend) {
        auto factors = [](DWORD src, DWORD dst, GLenum& s, GLenum& d) {
            if (src == D3DBLEND_BOTHSRCALPHA)
                s = GL_SRC_ALPHA, d = GL_ONE_MINUS_SRC_ALPHA;
            else if (src == D3DBLEND_BOTHINVSRCALPHA)
                s = GL_ONE_MINUS_SRC_ALPHA, d = GL_SRC_ALPHA;
            else
                s = blendOf(src), d = blendOf(dst);
        };
        GLenum src, dst, srcAlpha, dstAlpha;
        factors(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], src, dst);
        GLenum equation = blendOpOf(rs[D3DRS_BLENDOP]), equationAlpha = equation;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            factors(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], srcAlpha, dstAlpha);
            equationAlpha = blendOpOf(rs[D3DRS_BLENDOPALPHA]);
        } else {
            srcAlpha = src, dstAlpha = dst;
        }
        if (src != gl.blendSrc || dst != gl.blendDst || srcAlpha != gl.blendSrcAlpha ||
            dstAlpha != gl.blendDstAlpha) {
            glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
            gl.blendSrc = src, gl.blendDst = dst, gl.blendSrcAlpha = srcAlpha, gl.blendDstAlpha = dstAlpha;
        }
        if (equation != gl.blendEquation || equationAlpha != gl.blendEquationAlpha) {
            glBlendEquationSeparate(equation, equationAlpha);
            gl.blendEquation = equation, gl.blendEquationAlpha = equationAlpha;
        }
    }
    const DWORD cw = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    if (cw != gl.colorWrite) {
        glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);
        gl.colorWrite = cw;
    }
    const bool stencil = depthStencil && rs[D3DRS_STENCILENABLE] != FALSE;
    if (stencil != gl.stencil) {
        stencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
        gl.stencil = stencil;
    }
    if (stencil) {
        glStencilFunc(compareOf(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
                      rs[D3DRS_STENCILMASK]);
        glStencilOp(stencilOpOf(rs[D3DRS_STENCILFAIL]), stencilOpOf(rs[D3DRS_STENCILZFAIL]),
                    stencilOpOf(rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    }
}

void device::flushTextures() {
    for (std::uint32_t dirty = texturesDirty; dirty; dirty &= dirty - 1) {
        const int unit = __builtin_ctz(dirty);
        auto* t = static_cast<texture*>(textures[unit]);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, t ? t->name : blackTexture);
        ++stats.stateChanges;
    }
    texturesDirty = 0;
    for (std::uint32_t dirty = samplersDirty; dirty; dirty &= dirty - 1) {
        const int unit = __builtin_ctz(dirty);
        const DWORD* s = samplerStates[unit];
        const GLuint sampler = samplers[unit];
        ++stats.stateChanges;
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(addressOf(s[D3DSAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(addressOf(s[D3DSAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(addressOf(s[D3DSAMP_ADDRESSW])));
        const bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum minFilter;
        if (s[D3DSAMP_MIPFILTER] == D3DTEXF_NONE)
            minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        else if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, bitsFloat(s[D3DSAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(s[D3DSAMP_MAXMIPLEVEL]));
        float border[4];
        colourOf(s[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    }
    samplersDirty = 0;
}

linkedProgram* device::chooseProgram(D3DPRIMITIVETYPE type) {
    const bool points = type == D3DPT_POINTLIST;
    if (!keyDirty && currentProgram && (currentKey.points != 0) == points) return currentProgram;
    keyDirty = false;
    const DWORD* rs = renderStates;
    ffKey key;
    key.clear();
    vertexShader* vs =
        declaration->pretransformed ? nullptr : currentVertexShader; // pre-transformed skips it
    pixelShader* ps = currentPixelShader;
    if (!vs) {
        key.pretransformed = declaration->pretransformed;
        key.hasNormal = declaration->hasNormal;
        key.hasDiffuse = declaration->hasDiffuse;
        key.hasSpecular = declaration->hasSpecular;
        key.hasPointSize = declaration->hasPointSize;
        key.texCoordSets = static_cast<std::uint8_t>(declaration->texCoordSets);
        std::memcpy(key.texCoordSize, declaration->texCoordSize, sizeof key.texCoordSize);
        key.lighting = rs[D3DRS_LIGHTING] && !declaration->pretransformed;
        if (key.lighting) {
            key.specularEnable = rs[D3DRS_SPECULARENABLE] != FALSE;
            key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
            key.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
            key.colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
            for (int i = 0; i < maxLights; ++i)
                if (lightEnabled[i]) {
                    key.lightMask = static_cast<std::uint8_t>(key.lightMask | (1u << i));
                    key.lightType[i] = static_cast<std::uint8_t>(lighting.lights[i].Type);
                }
            key.diffuseSource = static_cast<std::uint8_t>(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
            key.specularSource = static_cast<std::uint8_t>(rs[D3DRS_SPECULARMATERIALSOURCE]);
            key.ambientSource = static_cast<std::uint8_t>(rs[D3DRS_AMBIENTMATERIALSOURCE]);
            key.emissiveSource = static_cast<std::uint8_t>(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
        }
        for (int i = 0; i < maxStages; ++i) {
            key.texCoordIndex[i] =
                static_cast<std::uint8_t>(SDL_min(stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF, 7u));
            const DWORD flags = stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
            key.transformCount[i] = static_cast<std::uint8_t>(flags <= 4 ? flags : 0);
        }
        key.points = points;
        key.pointSprite = points && rs[D3DRS_POINTSPRITEENABLE];
        key.pointScale = points && rs[D3DRS_POINTSCALEENABLE];
    }
    if (!ps) {
        int count = 0;
        for (; count < maxStages; ++count) {
            const DWORD* t = stageStates[count];
            if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
            // A stage that reads its texture while none is set ends the cascade, with the stages after it.
            auto reads = [&](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
            const DWORD op = t[D3DTSS_COLOROP];
            const bool usesTexture =
                reads(t[D3DTSS_COLORARG1]) || (op != D3DTOP_SELECTARG1 && reads(t[D3DTSS_COLORARG2])) ||
                ((op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP) && reads(t[D3DTSS_COLORARG0])) ||
                op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
            const bool selectsArg2Only = op == D3DTOP_SELECTARG2 && !reads(t[D3DTSS_COLORARG2]);
            if (!textures[count] && usesTexture && !selectsArg2Only) break;
            ffStageKey& s = key.stages[count];
            s.colorOp = static_cast<std::uint8_t>(op);
            s.colorArg0 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG0]);
            s.colorArg1 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG1]);
            s.colorArg2 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG2]);
            const DWORD alphaOp = t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTOP_SELECTARG1 : t[D3DTSS_ALPHAOP];
            s.alphaOp = static_cast<std::uint8_t>(alphaOp);
            s.alphaArg0 = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG0]);
            s.alphaArg1 = static_cast<std::uint8_t>(
                t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTA_CURRENT : t[D3DTSS_ALPHAARG1]);
            s.alphaArg2 = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG2]);
            s.resultTemp = t[D3DTSS_RESULTARG] == D3DTA_TEMP;
            s.textureBound = textures[count] != nullptr;
        }
        key.stageCount = static_cast<std::uint8_t>(count);
        key.alphaTest = rs[D3DRS_ALPHATESTENABLE] ? static_cast<std::uint8_t>(rs[D3DRS_ALPHAFUNC]) : 0;
        key.specularAdd = rs[D3DRS_SPECULARENABLE] != FALSE;
        key.spriteCoords = points && rs[D3DRS_POINTSPRITEENABLE];
    }
    currentKey = key;
    std::string id(reinterpret_cast<const char*>(&key), sizeof key);
    const std::uint32_t ids[2] = {vs ? vs->id : 0, ps ? ps->id : 0};
    id.append(reinterpret_cast<const char*>(ids), sizeof ids);
    auto found = programs.find(id);
    if (found != programs.end()) return currentProgram = found->second.get();
    linkedProgram* made = link(key, vs, ps);
    if (!made) return currentProgram = nullptr;
    programs[id].reset(made);
    return currentProgram = made;
}

GLuint device::ffVertexShader(const ffKey& key) {
    std::string id(reinterpret_cast<const char*>(&key), offsetof(ffKey, stageCount));
    auto found = vertexParts.find(id);
    if (found != vertexParts.end()) return found->second;
    std::string error;
    const GLuint s = compileShader(GL_VERTEX_SHADER, ffVertexSource(key), error);
    if (!s) OutputDebugStringA(("fixed-function vertex program: " + error + "\n").c_str());
    vertexParts[id] = s;
    return s;
}

GLuint device::ffPixelShader(const ffKey& key) {
    std::string id(reinterpret_cast<const char*>(&key) + offsetof(ffKey, stageCount),
                   sizeof key - offsetof(ffKey, stageCount));
    auto found = pixelParts.find(id);
    if (found != pixelParts.end()) return found->second;
    std::string error;
    const GLuint s = compileShader(GL_FRAGMENT_SHADER, ffPixelSource(key), error);
    if (!s) OutputDebugStringA(("fixed-function pixel program: " + error + "\n").c_str());
    pixelParts[id] = s;
    return s;
}

linkedProgram* device::link(const ffKey& key, vertexShader* vs, pixelShader* ps) {
    const GLuint vertexPart = vs ? vs->glShader : ffVertexShader(key);
    const GLuint pixelPart = ps ? ps->glShader : ffPixelShader(key);
    if (!vertexPart || !pixelPart) return nullptr;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexPart);
    glAttachShader(program, pixelPart);
    glLinkProgram(program);
    glDetachShader(program, vertexPart);
    glDetachShader(program, pixelPart);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        OutputDebugStringA((std::string("program link: ") + log + "\n").c_str());
        glDeleteProgram(program);
        return nullptr;
    }
    ++programCount;
    ++stats.objectsCreated;
    auto* p = new linkedProgram;
    p->program = program;
    p->key = key;
    p->vertexShaderId = vs ? vs->id : 0;
    p->pixelShaderId = ps ? ps->id : 0;
    p->vertexProgram = vs ? &vs->translated : nullptr;
    p->worldViewProj = glGetUniformLocation(program, "zt_worldViewProj");
    p->worldView = glGetUniformLocation(program, "zt_worldView");
    p->normalMatrix = glGetUniformLocation(program, "zt_normalMatrix");
    for (int i = 0; i < maxStages; ++i)
        p->texMatrix[i] = glGetUniformLocation(program, ("zt_texMatrix" + std::to_string(i)).c_str());
    p->clipAdjust = glGetUniformLocation(program, "zt_clipAdjust");
    p->viewportRect = glGetUniformLocation(program, "zt_viewportRect");
    p->textureFactor = glGetUniformLocation(program, "zt_textureFactor");
    p->stageConstants = glGetUniformLocation(program, "zt_stageConstant");
    p->alphaRef = glGetUniformLocation(program, "zt_alphaRef");
    p->vertexConstants = glGetUniformLocation(program, "zt_vc");
    p->pixelConstants = glGetUniformLocation(program, "zt_pc");
    glUseProgram(program);
    gl.program = program;
    for (int i = 0; i < 16; ++i) {
        const GLint sampler = glGetUniformLocation(program, ("zt_s" + std::to_string(i)).c_str());
        if (sampler >= 0) glUniform1i(sampler, i);
    }
    if (!vs) locateLighting(program, key, p->lighting);
    return p;
}

void device::uploadUniforms(linkedProgram& p) {
    stats.stateChanges +=
        (p.transforms != transformsRev) + (p.viewport != viewportRev) + (p.factors != factorsRev);
    if (p.transforms != transformsRev) {
        p.transforms = transformsRev;
        if (p.worldViewProj >= 0) {
            // Uploaded untransposed: GLSL's column-major reading makes M * v equal Direct3D's v x M.
            const D3DMATRIX wvp = multiply(multiply(world, view), projection);
            glUniformMatrix4fv(p.worldViewProj, 1, GL_FALSE, &wvp.m[0][0]);
        }
        const D3DMATRIX wv = multiply(world, view);
        if (p.worldView >= 0) glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &wv.m[0][0]);
        if (p.normalMatrix >= 0) {
            float n[9];
            normalMatrix(wv, n);
            glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, n);
        }
        for (int i = 0; i < maxStages; ++i)
            if (p.texMatrix[i] >= 0)
                glUniformMatrix4fv(p.texMatrix[i], 1, GL_FALSE, &textureMatrix[i].m[0][0]);
    }
    if (p.viewport != viewportRev) {
        p.viewport = viewportRev;
        const float w = static_cast<float>(viewportState.Width), h = static_cast<float>(viewportState.Height);
        // D3D9 rule: pixel centres at integers (half a pixel right and down), then the flip.
        if (p.clipAdjust >= 0)
            glUniform4f(p.clipAdjust, 1.0f / w, -1.0f / h, -1.0f, limits().clipControl ? 0.0f : 1.0f);
        if (p.viewportRect >= 0)
            glUniform4f(p.viewportRect, static_cast<float>(viewportState.X),
                        static_cast<float>(viewportState.Y), w, h);
    }
    if (p.factors != factorsRev) {
        p.factors = factorsRev;
        if (p.textureFactor >= 0) {
            float c[4];
            colourOf(renderStates[D3DRS_TEXTUREFACTOR], c);
            glUniform4fv(p.textureFactor, 1, c);
        }
        if (p.stageConstants >= 0) {
            float c[maxStages][4];
            for (int i = 0; i < maxStages; ++i)
                colourOf(stageStates[i][D3DTSS_CONSTANT], c[i]);
            glUniform4fv(p.stageConstants, maxStages, &c[0][0]);
        }
        if (p.alphaRef >= 0) glUniform1f(p.alphaRef, static_cast<float>(renderStates[D3DRS_ALPHAREF] & 0xFF));
    }
    if (p.vertexConstants >= 0 && p.vertexConstantsRev != vertexConstantsRev) {
        p.vertexConstantsRev = vertexConstantsRev;
        glUniform4fv(p.vertexConstants, 256, &vertexConstants[0][0]);
    }
    if (p.pixelConstants >= 0 && p.pixelConstantsRev != pixelConstantsRev) {
        p.pixelConstantsRev = pixelConstantsRev;
        glUniform4fv(p.pixelConstants, 32, &pixelConstants[0][0]);
    }
    if (!p.vertexShaderId && p.lightingRev != lighting.revision) {
        p.lightingRev = lighting.revision;
        uploadLighting(p.lighting, p.key, lighting);
    }
}

void device::bindInputs(linkedProgram& p, GLuint upBuffer, UINT upOffset, UINT upStride) {
    // Which GL buffer, offset and stride each stream reads from.
    GLuint names[4];
    UINT offsets[4], strides[4];
    for (int s = 0; s < 4; ++s) {
        names[s] = streams[s].buffer ? streams[s].buffer->name : 0;
        offsets[s] = streams[s].offset;
        strides[s] = streams[s].stride;
    }
    if (upBuffer) {
        names[0] = upBuffer;
        offsets[0] = upOffset;
        strides[0] = upStride;
    }
    const std::uint64_t signature[4] = {
        reinterpret_cast<std::uintptr_t>(&p) ^ (static_cast<std::uint64_t>(declaration->id) << 40),
        (static_cast<std::uint64_t>(names[0]) << 32) | offsets[0],
        (static_cast<std::uint64_t>(strides[0]) << 32) | (names[1] ^ (strides[1] << 16)),
        (static_cast<std::uint64_t>(names[2]) << 32) | (names[3] ^ offsets[1]),
    };
    if (std::memcmp(signature, inputSignature, sizeof signature) == 0) return;
    std::memcpy(inputSignature, signature, sizeof signature);
    ++stats.stateChanges;
    std::uint32_t used = 0;
    auto bind = [&](int location, const attributeFormat& a) {
        if (location < 0 || location >= 16 || !names[a.stream]) return;
        glBindBuffer(GL_ARRAY_BUFFER, names[a.stream]);
        glVertexAttribPointer(
            static_cast<GLuint>(location), a.size, a.type, a.normalized,
            static_cast<GLsizei>(strides[a.stream]),
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offsets[a.stream] + a.offset)));
        used |= 1u << location;
    };
    if (p.vertexProgram) {
        for (const shaderCode::declaration& input : p.vertexProgram->inputs) {
            const attributeFormat* a =
                declaration->find(static_cast<BYTE>(input.usage), static_cast<BYTE>(input.usageIndex));
            if (a) bind(static_cast<int>(input.number), *a);
        }
    } else {
        for (const attributeFormat& a : declaration->attributes)
            bind(ffLocation(a.usage, a.usageIndex), a);
    }
    for (GLuint location = 0; location < 16; ++location) {
        if (used & (1u << location))
            glEnableVertexAttribArray(location);
        else
            glDisableVertexAttribArray(location);
    }
}

bool device::prepareDraw(D3DPRIMITIVETYPE type) {
    makeCurrent();
    bindFramebuffer();
    if (!renderTarget) return false;
    flushFixedState();
    applyViewport();
    flushTextures();
    linkedProgram* p = chooseProgram(type);
    if (!p) return false;
    if (gl.program != p->program) {
        glUseProgram(p->program);
        gl.program = p->program;
        ++stats.stateChanges;
    }
    // Pre-transformed vertices are not clipped by their depth: the show draws text at z = 3 or 10 with
    // depth testing off, and it must appear. Clamping keeps those vertices and their depth in 0..1.
    const bool clamp = declaration->pretransformed;
    if (clamp != gl.depthClamp) {
        clamp ? glEnable(GL_DEPTH_CLAMP) : glDisable(GL_DEPTH_CLAMP);
        gl.depthClamp = clamp;
    }
    // A vertex program that does not write a point size draws points of D3DRS_POINTSIZE.
    const bool programSize = !(p->vertexProgram && !p->vertexProgram->writesPointSize);
    if (programSize != gl.programPointSize) {
        programSize ? glEnable(GL_PROGRAM_POINT_SIZE) : glDisable(GL_PROGRAM_POINT_SIZE);
        gl.programPointSize = programSize;
    }
    if (!programSize && type == D3DPT_POINTLIST && gl.pointSize != lighting.pointSize) {
        glPointSize(SDL_max(1.0f, lighting.pointSize));
        gl.pointSize = lighting.pointSize;
    }
    uploadUniforms(*p);
    return true;
}

UINT device::streamUpload(const void* data, UINT size, UINT alignment) {
    UINT position = (streamPosition + alignment - 1) / alignment * alignment;
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    if (position + size > streamSize) {
        if (size > streamSize) streamSize = (size + 0xFFFF) & ~0xFFFFu;
        glBufferData(GL_ARRAY_BUFFER, streamSize, nullptr, GL_STREAM_DRAW); // a fresh store, no wait
        position = 0;
        std::memset(inputSignature, 0, sizeof inputSignature);
    }
    glBufferSubData(GL_ARRAY_BUFFER, position, size, data);
    ++stats.uploads;
    streamPosition = position + size;
    return position;
}

HRESULT device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    GLsizei count;
    GLenum mode;
    if (!inScene || !primitiveVertices(type, primitiveCount, count, mode) || !declaration ||
        !streams[0].buffer || !streams[0].stride)
        return D3DERR_INVALIDCALL;
    if (!primitiveCount) return D3D_OK;
    const std::uint64_t end =
        streams[0].offset + static_cast<std::uint64_t>(startVertex + count) * streams[0].stride;
    if (end > streams[0].buffer->length) return D3DERR_INVALIDCALL;
    if (!prepareDraw(type)) return D3DERR_INVALIDCALL;
    bindInputs(*currentProgram, 0, 0, 0);
    {
        glTimer timer;
        ++stats.drawCalls;
        glDrawArrays(mode, static_cast<GLint>(startVertex), count);
    }
    return D3D_OK;
}

HRESULT device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
    GLsizei count;
    GLenum mode;
    if (!inScene || !primitiveVertices(type, primitiveCount, count, mode) || !declaration ||
        !streams[0].buffer || !indices)
        return D3DERR_INVALIDCALL;
    if (!primitiveCount) return D3D_OK;
    const UINT indexSize = indices->format == D3DFMT_INDEX32 ? 4 : 2;
    if ((static_cast<std::uint64_t>(startIndex) + count) * indexSize > indices->length)
        return D3DERR_INVALIDCALL;
    if (!prepareDraw(type)) return D3DERR_INVALIDCALL;
    bindInputs(*currentProgram, 0, 0, 0);
    glTimer timer;
    ++stats.drawCalls;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name);
    glDrawElementsBaseVertex(
        mode, count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * indexSize), baseVertex);
    return D3D_OK;
}

HRESULT device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                UINT stride) {
    GLsizei count;
    GLenum mode;
    if (!inScene || !primitiveVertices(type, primitiveCount, count, mode) || !declaration || !vertices ||
        !stride)
        return D3DERR_INVALIDCALL;
    streams[0] = {}; // Direct3D unsets stream 0 after a draw from memory
    if (!primitiveCount) return D3D_OK;
    if (!prepareDraw(type)) return D3DERR_INVALIDCALL;
    glTimer timer;
    ++stats.drawCalls;
    const UINT position = streamUpload(vertices, static_cast<UINT>(count) * stride, stride);
    bindInputs(*currentProgram, streamBuffer, 0, stride);
    glDrawArrays(mode, static_cast<GLint>(position / stride), count);
    return D3D_OK;
}

HRESULT device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertices, UINT stride) {
    GLsizei count;
    GLenum mode;
    if (!inScene || !primitiveVertices(type, primitiveCount, count, mode) || !declaration || !vertices ||
        !stride || !indexData || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    streams[0] = {};
    indices = nullptr;
    if (!primitiveCount) return D3D_OK;
    if (!prepareDraw(type)) return D3DERR_INVALIDCALL;
    glTimer timer;
    ++stats.drawCalls;
    const UINT vertexBytes = (minIndex + vertexCount) * stride;
    const UINT position = streamUpload(vertices, vertexBytes, stride);
    bindInputs(*currentProgram, streamBuffer, 0, stride);
    const UINT indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const UINT indexBytes = static_cast<UINT>(count) * indexSize;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndexBuffer);
    UINT indexPosition = (streamIndexPosition + 3) & ~3u;
    if (indexPosition + indexBytes > streamIndexSize) {
        if (indexBytes > streamIndexSize) streamIndexSize = (indexBytes + 0xFFFF) & ~0xFFFFu;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, streamIndexSize, nullptr, GL_STREAM_DRAW);
        indexPosition = 0;
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, indexPosition, indexBytes, indexData);
    streamIndexPosition = indexPosition + indexBytes;
    glDrawElementsBaseVertex(mode, count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(indexPosition)),
                             static_cast<GLint>(position / stride));
    return D3D_OK;
}

} // namespace d3d9gl

// [SECTION] Platform extras
void d3d9::setPresentObserver(presentObserver o, void* context) {
    d3d9gl::observer = o;
    d3d9gl::observerContext = context;
}

HRESULT d3d9::readBackBuffer(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT& width,
                             UINT& height) {
    d3d9gl::device* d = d3d9gl::asDevice(device);
    if (!d) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return D3DERR_INVALIDCALL;
    const HRESULT hr = d->readPixels(d3d9gl::asSurface(back), pixels, width, height);
    back->Release();
    return hr;
}

d3d9::frameStatistics d3d9::takeFrameStatistics() {
    frameStatistics out;
    out.drawCalls = d3d9gl::stats.drawCalls;
    out.stateChanges = d3d9gl::stats.stateChanges;
    out.uploads = d3d9gl::stats.uploads;
    out.objectsCreated = d3d9gl::stats.objectsCreated;
    out.nanosecondsInGl = d3d9gl::stats.nanosecondsInGl;
    d3d9gl::stats = {};
    return out;
}

void d3d9::setWindowCapture(bool on) {
    d3d9gl::windowCapture = on;
}

HRESULT d3d9::windowImage(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT& width,
                          UINT& height) {
    if (!d3d9gl::asDevice(device)) return D3DERR_INVALIDCALL;
    if (d3d9gl::windowDevice != d3d9gl::asDevice(device)) return D3DERR_NOTFOUND;
    pixels = d3d9gl::windowPixels;
    width = d3d9gl::windowWidth;
    height = d3d9gl::windowHeight;
    return D3D_OK;
}

HRESULT d3d9::readSurface(IDirect3DSurface9* surface, std::vector<std::uint32_t>& pixels, UINT& width,
                          UINT& height) {
    d3d9gl::surface* s = d3d9gl::asSurface(surface);
    if (!s) return D3DERR_INVALIDCALL;
    return s->dev->readPixels(s, pixels, width, height);
}
