// The OpenGL device's life cycle: the GL context and its fixed objects (vertex array, samplers,
// stream buffers, the back buffer), destruction, and the queries about the device itself.
//
// The device is spread over files named for their concern:
//   device_state.cpp      Set*/Get*: Direct3D state as the program sets it, and the dirty flags
//   device_flush.cpp      the flush before a draw, in its one order (prepareDraw)
//   device_resources.cpp  creation of buffers, textures, surfaces, declarations; render targets
//   device_programs.cpp   shader translation, fixed-function program keys, the program cache
//   device_draw.cpp       Clear and the draw calls
//   device_present.cpp    Present, read-back, frame statistics and the platform extras
//   prepared_objects.cpp  programs and framebuffers made before their first use
//   convert.cpp           Direct3D values (blend factors, address modes, colours) in GL terms
#include "d3d9/gl/glimpl.h"
#include "win/window.h"

#include <malloc.h>

namespace d3d9gl {

namespace {
constexpr UINT initialStreamSize = 1 << 20;
constexpr UINT initialStreamIndexSize = 1 << 18;
} // namespace

device* asDevice(IDirect3DDevice9* d) {
    return dynamic_cast<device*>(d);
}
surface* asSurface(IDirect3DSurface9* s) {
    return dynamic_cast<surface*>(s);
}

// [SECTION] Life cycle
device::device(direct3d* parent, UINT adapter, HWND window, const D3DPRESENT_PARAMETERS& parameters)
    : parent(parent), adapter(adapter), window(window), parameters(parameters) {
    currentKey.clear();
}

device::~device() {
    forgetWindowImage(this);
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
        if (captureBuffer) glDeleteBuffers(1, &captureBuffer);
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
    const glProfile& profile = activeProfile();
    setContextAttributes(profile);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0); // depth lives in our own framebuffers
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    context = SDL_GL_CreateContext(w);
    if (!context) return D3DERR_NOTAVAILABLE;
    makeCurrent();
    OutputDebugStringA((std::string(profile.name) + " device on " + limits().renderer + "\n").c_str());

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
    softwareRasteriser = limits().renderer.find("llvmpipe") != std::string::npos ||
                         limits().renderer.find("softpipe") != std::string::npos;
    if (softwareRasteriser) {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    profile.contextSetup(limits().clipControl);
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
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &black);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
    }
    streamSize = initialStreamSize;
    streamIndexSize = initialStreamIndexSize;
    glGenBuffers(1, &streamBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    glBufferData(GL_ARRAY_BUFFER, streamSize, nullptr, GL_STREAM_DRAW);
    glGenBuffers(1, &streamIndexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, streamIndexSize, nullptr, GL_STREAM_DRAW);
    if (profile.fill == fillPath::primitives) glGenBuffers(1, &captureBuffer); // culling the fill modes
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    backBuffer =
        new surface(this, surface::kind::backBuffer, parameters.BackBufferFormat, parameters.BackBufferWidth,
                    parameters.BackBufferHeight, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    backBuffer->implicit = true;
    glGenRenderbuffers(1, &backBuffer->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, backBuffer->renderbuffer);
    // Stored in the format's own GL layout: an X8 back buffer holds no alpha, so blending reads
    // its destination alpha as 1 (a Direct3D 9 rule) without more ado.
    glRenderbufferStorage(GL_RENDERBUFFER, findFormat(parameters.BackBufferFormat)->internal,
                          static_cast<GLsizei>(parameters.BackBufferWidth),
                          static_cast<GLsizei>(parameters.BackBufferHeight));
    backBuffer->countStorage(findFormat(parameters.BackBufferFormat)->bytes);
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
        autoDepth->countStorage(f->bytes);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        return error == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_NOTAVAILABLE;
    renderTarget = backBuffer;
    depthStencil = autoDepth;
    setDefaults();
    if (autoDepth) prepareFramebuffers(autoDepth);
    prepareFramebuffers(backBuffer);
    prepareContentPrograms();
    bindFramebuffer();
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return D3DERR_NOTAVAILABLE;
    glClearColor(0, 0, 0, 0);
    profile.clearDepth(1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return D3D_OK;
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

} // namespace d3d9gl
