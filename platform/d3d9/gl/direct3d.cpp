// The Direct3D object of the OpenGL implementation: adapters are SDL's displays, modes SDL's
// display modes, formats and caps what this implementation really does.
#include "d3d9/gl/glimpl.h"
#include "d3d9/implementation.h"
#include "win/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace d3d9gl {

namespace {

// Starts up SDL video, probes what the GL driver can do and answers Direct3D's questions about
// adapters, modes, formats and caps from that. createDirect3D picks the active profile first,
// because limits and findFormat both depend on it; limits then probes a profile on first use and
// caches the result. The direct3d constructor builds the adapter list once, and the enumeration
// methods read it by index. CreateDevice checks the request against the same limits and formats,
// fills in what was left open and makes the device.
bool isDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8;
}
// A back buffer may carry alpha although the display mode cannot; D3D9 allows this pairing.
bool isBackBufferFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8;
}

// Selects the entry of the two arrays below, so it must be set before limits or findFormat is
// called.
profileKind active = profileKind::core33;
driverLimits queried[2];
// Set once a profile has been probed, whether or not that worked.
bool haveLimits[2] = {};

// Needs a current context. Names are compared whole, so an extension whose name merely begins with
// the wanted one does not match.
bool hasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// "3.3.0 ...", "4.5 (Core Profile) Mesa ..." or "OpenGL ES 3.2 Mesa ...": the major and minor number.
void parseVersion(const char* text, int& major, int& minor) {
    // A null string leaves both numbers as they were, whereas text without a "major.minor" pair
    // sets both to 0. "OpenGL ES 3.2 Mesa" is skipped up to the 3 and gives 3 and 2.
    if (!text) return;
    while (*text && (*text < '0' || *text > '9'))
        ++text;
    if (std::sscanf(text, "%d.%d", &major, &minor) != 2) major = minor = 0;
}

// Makes a hidden window and a throwaway context, as GL answers such queries only with a context
// current. If either cannot be made, the renderer string stays empty, and createDirect3D takes
// that as the sign of failure.
void queryLimits(profileKind kind) {
    const glProfile& profile = profileOf(kind);
    driverLimits& l = queried[static_cast<int>(kind)];
    // Set before the attempt, so a failed probe is not repeated at each call of limits.
    haveLimits[static_cast<int>(kind)] = true;
    // Creating a context makes it current, so the one in use is remembered and restored at the
    // end.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
    setContextAttributes(profile);
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!probe) return;
    SDL_GLContext context = SDL_GL_CreateContext(probe);
    if (context) {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // The fallback keeps the string non-empty for a working context; an empty one would be
        // read as no context at all.
        l.renderer = renderer ? renderer : "OpenGL";
        parseVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)), l.major, l.minor);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &l.maxTextureSize);
        // A GL query that ends in an error writes nothing, so 64 remains as the largest point size
        // in that case.
        GLfloat range[2] = {1, 64};
        glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
        l.maxPointSize = range[1];
        // The version becomes one number, 4.5 giving 45. Older drivers can still offer the feature
        // as an extension.
        l.clipControl =
            profile.clipControl && (l.major * 10 + l.minor >= 45 || hasExtension("GL_ARB_clip_control"));
        l.norm16 = kind == profileKind::es30 && hasExtension("GL_EXT_texture_norm16");
        // Not on ES: WebGL 2 has no mirror clamp, so the ES profile folds coordinates everywhere.
        l.mirrorClamp = kind == profileKind::core33 && (l.major * 10 + l.minor >= 44 ||
                                                        hasExtension("GL_ARB_texture_mirror_clamp_to_edge") ||
                                                        hasExtension("GL_EXT_texture_mirror_clamp"));
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    // With no earlier context there is nothing to restore, and none is left current.
    if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
}

} // namespace

void setContextAttributes(const glProfile& profile) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, profile.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, profile.minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile.sdlProfileMask);
}

const glProfile& activeProfile() {
    return profileOf(active);
}

// Binds the general lookup to the active profile and its norm16 support, so creation and the
// format checks agree on what exists. An unsupported format gives null, which callers test for.
const formatInfo* findFormat(D3DFORMAT format) {
    return d3d9gl::findFormat(active, format, limits().norm16);
}

// The first call for a profile may create a window and a context; later calls return the cached
// entry. The reference stays valid, as the entries live in a static array.
const driverLimits& limits() {
    if (!haveLimits[static_cast<int>(active)]) queryLimits(active);
    return queried[static_cast<int>(active)];
}

std::string shortAdapterName(const std::string& renderer) {
    // Drivers append details in parentheses ("llvmpipe (LLVM 15.0.6, 256 bits)") or after a slash
    // ("... GTX 1080/PCIe/SSE2"); the name is what comes before them.
    std::string name = renderer.substr(0, std::min(renderer.find(" ("), renderer.find('/')));
    // The cut can leave spaces before the parenthesis or slash. A missing separator gives npos, so
    // the smaller position wins, and with neither the whole string is kept.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // Covers a string that begins with a separator, where nothing is left after the cut.
    return name.empty() ? "OpenGL" : name;
}

// Keep these values in step with what the device accepts: a program relies on them without asking
// again.
void fillCaps(UINT adapter, D3DCAPS9& caps) {
    const driverLimits& l = limits();
    // Fields not assigned below read as 0, so a capability is reported only where it is set here.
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
    // CreateVertexDeclaration refuses stream 4 and above for the same reason.
    caps.MaxStreams = 4;
    // 1020 bytes, or 255 values of four bytes.
    caps.MaxStreamStride = 255 * 4;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps.PixelShader1xMaxValue = 1.0f;
    caps.NumSimultaneousRTs = 1;
}

// The list is built once and later calls only read it, so an adapter number keeps its meaning for
// the life of the object. The limits describe one driver, so every adapter gets the same
// description.
direct3d::direct3d() {
    const int displays = SDL_GetNumVideoDisplays();
    const driverLimits& l = limits();
    // SDL returns a negative count on error; the loop then does not run and there are no adapters.
    for (int d = 0; d < displays; ++d) {
        adapterInfo a;
        a.display = d;
        a.description = shortAdapterName(l.renderer); // as Direct3D names a card: by its chip
        const int count = SDL_GetNumDisplayModes(d);
        for (int m = 0; m < count; ++m) {
            SDL_DisplayMode mode;
            // Modes below 24 bits are left out, because every entry is reported as X8R8G8B8.
            if (SDL_GetDisplayMode(d, m, &mode) != 0 || SDL_BITSPERPIXEL(mode.format) < 24) continue;
            D3DDISPLAYMODE entry{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                                 static_cast<UINT>(mode.refresh_rate), D3DFMT_X8R8G8B8};
            a.modes.push_back(entry);
        }
        // A display whose mode list gave nothing usable still offers its desktop mode, if SDL
        // knows it.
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
        // Two SDL modes that differ only in pixel format become equal entries, such as 1920x1080
        // at 60 twice. std::unique drops only neighbours, so the sort above must compare the same
        // three fields.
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
    // Windows numbers displays from 1, so adapter 0 becomes \\.\DISPLAY1.
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    // Product 6 (high word of the high part); the low word carries the GL version, e.g. 450 for 4.5.
    const driverLimits& l = limits();
    // For GL 4.5 the low word is 4 * 100 + 5 * 10 = 450, well within the 16 bits below the product
    // number.
    identifier->DriverVersion.u.HighPart = static_cast<LONG>((6 << 16) | (l.major * 100 + l.minor * 10));
    identifier->DriverVersion.u.LowPart = 1;
    identifier->VendorId = 0;
    identifier->DeviceId = static_cast<DWORD>(adapter);
    return D3D_OK;
}

// Gives 0 both for an unknown adapter and for a format with no display modes, as a count has no
// room for an error code.
UINT direct3d::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter >= adapters.size() || !isDisplayFormat(format)) return 0;
    return static_cast<UINT>(adapters[adapter].modes.size());
}

// A format without modes is not available, while an index past the end is an invalid call. Valid
// indexes run from 0 to GetAdapterModeCount minus 1.
HRESULT direct3d::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) {
    if (adapter >= adapters.size() || !displayMode) return D3DERR_INVALIDCALL;
    if (!isDisplayFormat(format)) return D3DERR_NOTAVAILABLE;
    if (mode >= adapters[adapter].modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = adapters[adapter].modes[mode];
    return D3D_OK;
}

// Asks SDL each time instead of reading the stored list, since the current mode can change after
// the object was made.
HRESULT direct3d::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter >= adapters.size() || !mode) return D3DERR_INVALIDCALL;
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(adapters[adapter].display, &current) != 0) return D3DERR_NOTAVAILABLE;
    *mode = {static_cast<UINT>(current.w), static_cast<UINT>(current.h),
             static_cast<UINT>(current.refresh_rate), D3DFMT_X8R8G8B8};
    return D3D_OK;
}

// The last parameter, windowed or not, makes no difference to the answer.
HRESULT direct3d::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL) {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !isDisplayFormat(adapterFormat) || !isBackBufferFormat(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// Tests the usages in order, depth-stencil before render target, and the first one present
// decides. Resource types other than textures and surfaces, such as cubes and volumes, reach the
// final refusal.
HRESULT direct3d::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    const formatInfo* f = findFormat(checkFormat);
    if (!f) return D3DERR_NOTAVAILABLE;
    // Depth formats are offered as plain surfaces only, since CreateTexture refuses the
    // depth-stencil usage.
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

// Works on a copy of the parameters and writes it back only on success, so a failed call leaves
// the caller's structure untouched.
HRESULT direct3d::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (adapter >= adapters.size() || !parameters) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // Masking leaves just the three processing bits. Software and hardware together give a value
    // equal to neither constant, and none gives 0, so both are refused.
    const DWORD processing =
        behaviourFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                          D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING && processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL; // exactly one kind of vertex processing
    // The device window takes precedence; the focus window stands in when none is given.
    HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    if (!win::sdlWindow(window)) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *parameters;
    // Windowed mode may leave size and format open: the client area and X8R8G8B8 fill them in. A
    // client area of zero width or height counts as 1, as the check below refuses 0. In full
    // screen nothing is filled in, so the program must give all three.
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
    // Checked before the device exists, so an unusable depth format costs no window or context
    // work.
    if (p.EnableAutoDepthStencil) {
        const formatInfo* depth = findFormat(p.AutoDepthStencilFormat);
        if (!depth || !depth->depth) return D3DERR_INVALIDCALL;
    }
    // Zero back buffers means one in Direct3D, and the caller sees the corrected count.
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

namespace {
// Says why on standard error (the page has its own message in the browser).
void noDisplay() {
#ifndef __EMSCRIPTEN__
    win::reportNoDisplay(win::headless());
#endif
}
} // namespace

// Returns null when there is no video or no usable context, which is how Direct3DCreate9 reports
// failure too. The requested SDK version is ignored.
IDirect3D9* createDirect3D(UINT) {
    // SDL counts initialisations per subsystem, so video already started by other code is not
    // started again.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        noDisplay();
        return nullptr;
    }
    active = requestedProfile();
    // This call makes the probe for the profile chosen just above. Stopping here keeps the
    // constructor from listing adapters on which no device could be made.
    if (limits().renderer.empty()) {
        OutputDebugStringA(
            (std::string("no ") + activeProfile().name + " context can be made here\n").c_str());
        noDisplay();
        return nullptr;
    }
    return new direct3d();
}

} // namespace d3d9gl
