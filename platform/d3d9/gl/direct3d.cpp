// The Direct3D object of the OpenGL implementation: adapters are SDL's displays, modes SDL's
// display modes, formats and caps what this implementation really does.
#include "d3d9/gl/glimpl.h"
#include "d3d9/implementation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d3d9gl {

namespace {

// Direct3D layouts: A8R8G8B8 is the bytes B, G, R, A; A4R4G4B4 a 16-bit word with alpha on top;
// G16R16 red in the low word. Formats Direct3D reads without a channel give 1 for it (X8, G16R16's
// blue and alpha), A8 gives black.
const formatInfo formats[] = {
    {D3DFMT_A8R8G8B8,
     4,
     GL_RGBA8,
     GL_BGRA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     true,
     true,
     false,
     false},
    {D3DFMT_X8R8G8B8,
     4,
     GL_RGBA8,
     GL_BGRA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     true,
     true,
     false,
     false},
    {D3DFMT_A4R4G4B4,
     2,
     GL_RGBA4,
     GL_BGRA,
     GL_UNSIGNED_SHORT_4_4_4_4_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     true,
     true,
     false,
     false},
    {D3DFMT_X4R4G4B4,
     2,
     GL_RGBA4,
     GL_BGRA,
     GL_UNSIGNED_SHORT_4_4_4_4_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     true,
     false,
     false,
     false},
    {D3DFMT_A1R5G5B5,
     2,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     true,
     false,
     false,
     false},
    {D3DFMT_X1R5G5B5,
     2,
     GL_RGB5_A1,
     GL_BGRA,
     GL_UNSIGNED_SHORT_1_5_5_5_REV,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     true,
     false,
     false,
     false},
    {D3DFMT_R5G6B5,
     2,
     GL_RGB565,
     GL_RGB,
     GL_UNSIGNED_SHORT_5_6_5,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     true,
     true,
     false,
     false},
    {D3DFMT_A8B8G8R8,
     4,
     GL_RGBA8,
     GL_RGBA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     true,
     true,
     false,
     false},
    {D3DFMT_X8B8G8R8,
     4,
     GL_RGBA8,
     GL_RGBA,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
     true,
     true,
     false,
     false},
    {D3DFMT_G16R16,
     4,
     GL_RG16,
     GL_RG,
     GL_UNSIGNED_SHORT,
     {GL_RED, GL_GREEN, GL_ONE, GL_ONE},
     true,
     true,
     false,
     false},
    {D3DFMT_A16B16G16R16,
     8,
     GL_RGBA16,
     GL_RGBA,
     GL_UNSIGNED_SHORT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     true,
     true,
     false,
     false},
    {D3DFMT_A8,
     1,
     GL_R8,
     GL_RED,
     GL_UNSIGNED_BYTE,
     {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED},
     true,
     false,
     false,
     false},
    {D3DFMT_L8,
     1,
     GL_R8,
     GL_RED,
     GL_UNSIGNED_BYTE,
     {GL_RED, GL_RED, GL_RED, GL_ONE},
     true,
     false,
     false,
     false},
    {D3DFMT_R32F, 4, GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}, true, true, false, false},
    {D3DFMT_G32R32F,
     8,
     GL_RG32F,
     GL_RG,
     GL_FLOAT,
     {GL_RED, GL_GREEN, GL_ONE, GL_ONE},
     true,
     true,
     false,
     false},
    {D3DFMT_A32B32G32R32F,
     16,
     GL_RGBA32F,
     GL_RGBA,
     GL_FLOAT,
     {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
     true,
     true,
     false,
     false},
    // Depth-stencil buffers. D24X4S4 and D24X8 get a 24-bit depth with an 8-bit stencil (a superset).
    {D3DFMT_D24S8,
     4,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {},
     false,
     false,
     true,
     true},
    {D3DFMT_D24X8,
     4,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {},
     false,
     false,
     true,
     false},
    {D3DFMT_D24X4S4,
     4,
     GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_UNSIGNED_INT_24_8,
     {},
     false,
     false,
     true,
     true},
    {D3DFMT_D24FS8,
     8,
     GL_DEPTH32F_STENCIL8,
     GL_DEPTH_STENCIL,
     GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
     {},
     false,
     false,
     true,
     true},
    {D3DFMT_D16,
     2,
     GL_DEPTH_COMPONENT16,
     GL_DEPTH_COMPONENT,
     GL_UNSIGNED_SHORT,
     {},
     false,
     false,
     true,
     false},
};

bool isDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8;
}
bool isBackBufferFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8;
}

driverLimits queried;
bool haveLimits = false;

void queryLimits() {
    haveLimits = true;
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!probe) return;
    SDL_GLContext context = SDL_GL_CreateContext(probe);
    if (context) {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        queried.renderer = renderer ? renderer : "OpenGL";
        const int version = epoxy_gl_version();
        queried.major = version / 10;
        queried.minor = version % 10;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &queried.maxTextureSize);
        GLfloat range[2] = {1, 64};
        glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
        queried.maxPointSize = range[1];
        queried.clipControl = version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        queried.mirrorClamp = version >= 44 ||
                              epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                              epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp_to_edge") ||
                              epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp");
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
}

} // namespace

const formatInfo* findFormat(D3DFORMAT format) {
    for (const formatInfo& f : formats)
        if (f.format == format) return &f;
    return nullptr;
}

const driverLimits& limits() {
    if (!haveLimits) queryLimits();
    return queried;
}

void fillCaps(UINT adapter, D3DCAPS9& caps) {
    const driverLimits& l = limits();
    std::memset(&caps, 0, sizeof caps);
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = adapter;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                   D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                   D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(l.maxTextureSize);
    caps.MaxTextureAspectRatio = static_cast<DWORD>(l.maxTextureSize);
    caps.MaxTextureBlendStages = maxStages;
    caps.MaxSimultaneousTextures = maxStages;
    caps.MaxActiveLights = maxLights;
    caps.MaxPointSize = l.maxPointSize;
    caps.MaxPrimitiveCount = 0x00FFFFFF;
    caps.MaxVertexIndex = 0x00FFFFFF;
    caps.MaxStreams = 4;
    caps.MaxStreamStride = 255 * 4;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps.PixelShader1xMaxValue = 1.0f;
    caps.NumSimultaneousRTs = 1;
}

direct3d::direct3d() {
    const int displays = SDL_GetNumVideoDisplays();
    const driverLimits& l = limits();
    for (int d = 0; d < displays; ++d) {
        adapterInfo a;
        a.display = d;
        const char* name = SDL_GetDisplayName(d);
        a.description = std::string(name ? name : "display") + " (" + l.renderer + ")";
        const int count = SDL_GetNumDisplayModes(d);
        for (int m = 0; m < count; ++m) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(d, m, &mode) != 0 || SDL_BITSPERPIXEL(mode.format) < 24) continue;
            D3DDISPLAYMODE entry{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                                 static_cast<UINT>(mode.refresh_rate), D3DFMT_X8R8G8B8};
            a.modes.push_back(entry);
        }
        if (a.modes.empty()) {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(d, &mode) == 0)
                a.modes.push_back({static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                                   static_cast<UINT>(mode.refresh_rate), D3DFMT_X8R8G8B8});
        }
        // Ascending by size, then rate, without repeats, as Direct3D enumerates them.
        std::sort(a.modes.begin(), a.modes.end(), [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) {
            if (x.Width != y.Width) return x.Width < y.Width;
            if (x.Height != y.Height) return x.Height < y.Height;
            return x.RefreshRate < y.RefreshRate;
        });
        a.modes.erase(std::unique(a.modes.begin(), a.modes.end(),
                                  [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) {
                                      return x.Width == y.Width && x.Height == y.Height &&
                                             x.RefreshRate == y.RefreshRate;
                                  }),
                      a.modes.end());
        adapters.push_back(std::move(a));
    }
}

UINT direct3d::GetAdapterCount() {
    return static_cast<UINT>(adapters.size());
}

HRESULT direct3d::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
    if (adapter >= adapters.size() || !identifier) return D3DERR_INVALIDCALL;
    std::memset(identifier, 0, sizeof *identifier);
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "opengl");
    std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                  adapters[adapter].description.c_str());
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    // Product 6 (high word of the high part); the low word carries the GL version, e.g. 450 for 4.5.
    const driverLimits& l = limits();
    identifier->DriverVersion.u.HighPart = static_cast<LONG>((6 << 16) | (l.major * 100 + l.minor * 10));
    identifier->DriverVersion.u.LowPart = 1;
    identifier->VendorId = 0;
    identifier->DeviceId = static_cast<DWORD>(adapter);
    return D3D_OK;
}

UINT direct3d::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter >= adapters.size() || !isDisplayFormat(format)) return 0;
    return static_cast<UINT>(adapters[adapter].modes.size());
}

HRESULT direct3d::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) {
    if (adapter >= adapters.size() || !displayMode) return D3DERR_INVALIDCALL;
    if (!isDisplayFormat(format)) return D3DERR_NOTAVAILABLE;
    if (mode >= adapters[adapter].modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = adapters[adapter].modes[mode];
    return D3D_OK;
}

HRESULT direct3d::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter >= adapters.size() || !mode) return D3DERR_INVALIDCALL;
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(adapters[adapter].display, &current) != 0) return D3DERR_NOTAVAILABLE;
    *mode = {static_cast<UINT>(current.w), static_cast<UINT>(current.h),
             static_cast<UINT>(current.refresh_rate), D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT direct3d::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL) {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !isDisplayFormat(adapterFormat) || !isBackBufferFormat(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT direct3d::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const formatInfo* f = findFormat(checkFormat);
    if (!f) return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return f->depth && (resourceType == D3DRTYPE_SURFACE) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return f->renderTarget && (resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE)
        return f->texture ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3DERR_NOTAVAILABLE;
}

HRESULT direct3d::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    const formatInfo* target = findFormat(renderTargetFormat);
    const formatInfo* depth = findFormat(depthStencilFormat);
    if (type != D3DDEVTYPE_HAL || !isDisplayFormat(adapterFormat) || !target || !target->renderTarget ||
        !depth || !depth->depth)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK; // framebuffers combine any colour with any depth format
}

HRESULT direct3d::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (adapter >= adapters.size() || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    fillCaps(adapter, *caps);
    return D3D_OK;
}

HRESULT direct3d::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (adapter >= adapters.size() || !parameters) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const DWORD processing =
        behaviourFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                          D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING && processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL; // exactly one kind of vertex processing
    HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    if (!win::sdlWindow(window)) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *parameters;
    if (p.Windowed) {
        int w = 0, h = 0;
        win::clientSize(window, w, h);
        if (!p.BackBufferWidth) p.BackBufferWidth = static_cast<UINT>(SDL_max(1, w));
        if (!p.BackBufferHeight) p.BackBufferHeight = static_cast<UINT>(SDL_max(1, h));
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    if (!isBackBufferFormat(p.BackBufferFormat) || !p.BackBufferWidth || !p.BackBufferHeight ||
        p.BackBufferWidth > static_cast<UINT>(limits().maxTextureSize) ||
        p.BackBufferHeight > static_cast<UINT>(limits().maxTextureSize) || p.BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil) {
        const formatInfo* depth = findFormat(p.AutoDepthStencilFormat);
        if (!depth || !depth->depth) return D3DERR_INVALIDCALL;
    }
    if (!p.BackBufferCount) p.BackBufferCount = 1;
    auto* created = new device(this, adapter, window, p);
    const HRESULT hr = created->initialise();
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *parameters = p;
    AddRef(); // the device keeps its Direct3D object
    *result = created;
    return D3D_OK;
}

IDirect3D9* createDirect3D(UINT) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    if (limits().renderer.empty()) return nullptr; // no OpenGL 3.3 context can be made here
    return new direct3d();
}

} // namespace d3d9gl
