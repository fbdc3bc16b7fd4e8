// The OpenGL implementation's objects: the Direct3D object, the device and its resources.
// Internal to platform/d3d9/gl.
//
// Orientation: every framebuffer (back buffer and render targets) is drawn flipped, so that GL row
// 0 holds Direct3D row 0 (the top). Uploaded images keep their memory order, so v = 0 samples the
// first row; a rendered target sampled as a texture has the same layout. Present flips once.
#pragma once

#include "d3d9/d3d9.h"
#include "d3d9/gl/ff_lighting.h"
#include "d3d9/gl/ffkey.h"
#include "d3d9/gl/gl_api.h"
#include "d3d9/gl/profile.h"
#include "d3d9/gl/shader_translate.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace d3d9gl {

class device;

// [SECTION] Profile and formats
// The profile of the current Direct3D object (chosen when it is created) and its formats.
const glProfile& activeProfile();
const formatInfo* findFormat(D3DFORMAT format);
// Asks SDL for a context of the profile on the next SDL_GL_CreateContext.
void setContextAttributes(const glProfile& profile);

// [SECTION] Objects
// COM-style reference count; the last Release deletes the object.
template <class Interface> class counted : public Interface {
  public:
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }
    virtual ~counted() = default;

  protected:
    ULONG references = 1;
};

class texture;

// A colour or depth surface: a texture level, the back buffer or a depth-stencil buffer.
class surface final : public IDirect3DSurface9 {
  public:
    enum class kind { textureLevel, backBuffer, depthStencil };
    surface(device* owner, kind k, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool);
    ~surface();

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** result) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* description) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    void countStorage(int bytesPerPixel); // once the renderbuffer has its storage

    device* dev;
    kind what;
    D3DFORMAT format;
    UINT width, height;
    DWORD usage;
    D3DPOOL pool;
    GLuint renderbuffer = 0;      // back buffer and depth-stencil surfaces
    std::int64_t storedBytes = 0; // of the renderbuffer, counted in storage.targets
    texture* container = nullptr; // texture levels: references go to the texture
    UINT level = 0;
    bool implicit = false; // the back buffer and the automatic depth surface: references go to the device
    ULONG references = 1;  // standalone depth-stencil surfaces
};

class texture final : public counted<IDirect3DTexture9> {
  public:
    texture(device* owner, UINT width, UINT height, UINT levels, DWORD usage, const formatInfo* info,
            D3DPOOL pool);
    ~texture() override;
    HRESULT create(); // the GL texture; false when the driver refuses

    HRESULT GetDevice(IDirect3DDevice9** result) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* description) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** result) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    // D3DUSAGE_AUTOGENMIPMAP: Direct3D sees one level, GL holds the whole chain and derives it
    // from level 0 after each upload and after rendering into it.
    bool generatesMipmaps() const { return (usage & D3DUSAGE_AUTOGENMIPMAP) != 0; }
    void generateMipmaps();
    UINT levelWidth(UINT level) const { return width >> level ? width >> level : 1; }
    UINT levelHeight(UINT level) const { return height >> level ? height >> level : 1; }
    bool lockable() const;

    device* dev;
    UINT width, height, levels;
    UINT storedLevels = 0; // levels of the GL texture
    DWORD usage;
    const formatInfo* info;
    D3DPOOL pool;
    GLuint name = 0;
    std::vector<std::vector<std::uint8_t>> memory; // lockable levels' bytes, Direct3D layout
    std::int64_t storedBytes = 0, copyBytes = 0;   // of the GL texture and of `memory`, counted
    std::vector<bool> locked;
    std::vector<RECT> lockedRect;
    std::vector<std::unique_ptr<surface>> surfaces;
};

// Vertex and index buffers: a GL buffer and the bytes a lock hands out. A copy of the whole buffer
// stays in memory only where it may be needed again: dynamic buffers (locked every frame, without
// overwrite), buffers not created write-only (their locks may read), and index buffers (the fill
// modes and the rebasing of indices read them). A static write-only vertex buffer keeps nothing:
// each lock hands out room for the locked range alone, which its unlock sends to GL and frees.
template <class Interface> class buffer : public counted<Interface> {
  public:
    buffer(device* owner, UINT length, DWORD usage, D3DPOOL pool);
    ~buffer() override;
    HRESULT create();

    HRESULT GetDevice(IDirect3DDevice9** result) override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    bool keepsCopy() const;

    device* dev;
    UINT length;
    DWORD usage;
    D3DPOOL pool;
    GLuint name = 0;
    std::vector<std::uint8_t> bytes; // the whole buffer, or the locked range while locked
    bool locked = false;
    UINT lockOffset = 0, lockSize = 0;
    DWORD lockFlags = 0;
};

class vertexBuffer final : public buffer<IDirect3DVertexBuffer9> {
  public:
    vertexBuffer(device* owner, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : buffer(owner, length, usage, pool), fvf(fvf) {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* description) override;
    DWORD fvf;
};

class indexBuffer final : public buffer<IDirect3DIndexBuffer9> {
  public:
    indexBuffer(device* owner, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : buffer(owner, length, usage, pool), format(format) {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* description) override;
    D3DFORMAT format;
};

// One vertex element as GL reads it.
struct attributeFormat {
    BYTE usage, usageIndex;
    WORD stream, offset;
    GLint size;
    GLenum type;
    GLboolean normalized;
    bool bgra; // a D3DCOLOR: bytes B, G, R, A
};

// Fixed-function attribute location of a declaration element; -1 when the pipeline does not read it.
int ffLocation(BYTE usage, BYTE index);

class vertexDeclaration final : public counted<IDirect3DVertexDeclaration9> {
  public:
    vertexDeclaration(device* owner, std::vector<D3DVERTEXELEMENT9> elements);
    ~vertexDeclaration() override;
    HRESULT GetDevice(IDirect3DDevice9** result) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    // The element of a usage and index, or nullptr.
    const attributeFormat* find(BYTE usage, BYTE index) const;

    device* dev;
    std::vector<D3DVERTEXELEMENT9> elements; // with the end marker
    std::vector<attributeFormat> attributes;
    std::uint32_t id; // for the input-binding cache
    bool pretransformed = false, hasNormal = false, hasDiffuse = false, hasSpecular = false,
         hasPointSize = false;
    int texCoordSets = 0;
    std::uint8_t texCoordSize[maxStages] = {};
    std::uint8_t ffBgra[2] = {}; // D3DCOLOR elements by fixed-function location, as ffKey::bgraInputs
    bool fromFvf = false;        // made by SetFVF and owned by the device
};

template <class Interface> class shader final : public counted<Interface> {
  public:
    shader(device* owner, std::vector<DWORD> tokens, shaderCode::glslShader translated, GLuint glShader);
    ~shader() override;
    HRESULT GetDevice(IDirect3DDevice9** result) override;
    HRESULT GetFunction(void* data, UINT* size) override;

    device* dev;
    std::vector<DWORD> tokens;
    shaderCode::glslShader translated;
    GLuint glShader;
    std::uint32_t id;
};
using vertexShader = shader<IDirect3DVertexShader9>;
using pixelShader = shader<IDirect3DPixelShader9>;

// [SECTION] The Direct3D object
struct adapterInfo {
    int display; // SDL display index
    std::string description;
    std::vector<D3DDISPLAYMODE> modes; // X8R8G8B8, ascending
};

class direct3d final : public counted<IDirect3D9> {
  public:
    direct3d();
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** result) override;

    std::vector<adapterInfo> adapters;
};

// What the GL driver offers, asked once per process.
struct driverLimits {
    std::string renderer;
    int major = 3, minor = 3;
    GLint maxTextureSize = 8192;
    float maxPointSize = 64;
    bool clipControl = false; // glClipControl, where the profile allows it
    bool mirrorClamp = false; // GL_MIRROR_CLAMP_TO_EDGE, for D3DTADDRESS_MIRRORONCE
    bool norm16 = false;      // ES: EXT_texture_norm16
};
const driverLimits& limits();
// The adapter's name for GetAdapterIdentifier's Description: the GL renderer string without the
// details drivers add ("llvmpipe (LLVM 15.0.6, 256 bits)" is "llvmpipe").
std::string shortAdapterName(const std::string& renderer);
void fillCaps(UINT adapter, D3DCAPS9& caps);

// [SECTION] The device
constexpr GLint unknownLocation = -2;
// Cached GL state, so only real changes reach the driver.
struct glState {
    bool depthTest = false, depthMask = true, blend = false, cull = false, stencil = false;
    GLenum depthFunc = GL_LESS, cullFace = GL_BACK;
    DWORD fillMode = D3DFILL_SOLID; // as glPolygonMode has it (profiles that have it)
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO, blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
    GLenum blendEquation = GL_FUNC_ADD, blendEquationAlpha = GL_FUNC_ADD;
    DWORD colorWrite = 0xF;
    GLuint program = 0;
    GLuint drawFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    float depthRange[2] = {0, 1};
};

// A linked program: a vertex part (fixed function or a vertex shader) and a pixel part.
struct linkedProgram {
    GLuint program = 0;
    bool pending = false; // linked before its first use, not yet checked (finishLink)
    ffKey key;
    std::uint32_t vertexShaderId = 0, pixelShaderId = 0;
    const shaderCode::glslShader* vertexProgram = nullptr; // inputs for binding, when a shader
    GLint worldViewProj = -1, worldView = -1, normalMatrix = -1, texMatrix[maxStages];
    GLint clipAdjust = -1, viewportRect = -1, textureFactor = -1, stageConstants = -1, alphaRef = -1;
    GLint vertexConstants = -1, pixelConstants = -1;
    GLint bgraInputs = -1, bgraInputsValue = 0; // vertex shaders: which inputs are D3DCOLOR
    GLint pointSizeState = -1;                  // vertex shaders that write no point size
    GLint pointDraw = -1, pointDrawValue = 0;   // vertex shaders: drawing a point list
    GLint fold[16];                             // vec2 zt_fold# of each sampler, or -1
    std::uint64_t foldRev = 0;                  // the address modes last sent to zt_fold#
    // Location of each constant register, looked up when a span starting there is first sent
    // (GL does not promise consecutive locations for array elements); unknownLocation until then.
    std::vector<GLint> vertexConstantAt, pixelConstantAt;
    ffLightingUniforms lighting;
    // revisions of the device state last uploaded to this program
    std::uint64_t transforms = 0, viewport = 0, factors = 0, vertexConstantsRev = 0, pixelConstantsRev = 0,
                  lightingRev = 0;
};

class device final : public IDirect3DDevice9 {
  public:
    device(direct3d* parent, UINT adapter, HWND window, const D3DPRESENT_PARAMETERS& parameters);
    ~device();
    HRESULT initialise(); // GL context, back buffer, defaults; D3D_OK or the failure

    ULONG AddRef() override { return ++references; }
    ULONG Release() override;

    HRESULT GetDirect3D(IDirect3D9** result) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                    const RGNDATA* dirty) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** result) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** result, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** result, HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** result, HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** result,
                               HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** result, HANDLE* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** result) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** result) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** result) override;

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** result) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* target) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** result) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** result) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** result) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                            UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** result) override;

    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** result) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** result) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override;

    // For resources and the platform extras.
    void makeCurrent();
    void forget(IUnknown* object); // a resource is being destroyed: drop every binding of it
    HRESULT readPixels(surface* colour, std::vector<std::uint32_t>& pixels, UINT& width, UINT& height);
    std::uint32_t nextId() { return ++idCounter; }
    // GL objects made so far (programs, shader parts, framebuffers), for checks that a frame makes none.
    std::size_t objectsCreated() const {
        return programCount + vertexParts.size() + pixelParts.size() + framebuffers.size() +
               fvfDeclarations.size();
    }

    direct3d* parent;
    UINT adapter;
    HWND window;
    D3DPRESENT_PARAMETERS parameters;
    SDL_GLContext context = nullptr;
    ULONG references = 1;

  private:
    struct streamBinding {
        vertexBuffer* buffer = nullptr;
        UINT offset = 0, stride = 0;
    };
    // Where a draw's indices are: a GL element buffer and the same bytes in memory.
    struct indexSource {
        GLuint buffer;
        UINT offset, size; // of the first index in the buffer; 2 or 4 bytes per index
        const std::uint8_t* memory;
    };

    HRESULT drawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, GLsizei& vertexCount, GLenum& mode);
    bool prepareDraw(D3DPRIMITIVETYPE type);
    void flushFixedState();
    void flushTextures();
    linkedProgram* chooseProgram(D3DPRIMITIVETYPE type);
    linkedProgram* programFor(const ffKey& key, vertexShader* vs, pixelShader* ps); // cached or linked
    linkedProgram* link(const ffKey& key, vertexShader* vs, pixelShader* ps);
    bool finishLink(linkedProgram& p); // the link's result and the program's uniforms
    // While programs are prepared, links are only started: the driver (in the browser, the GPU
    // process) compiles them beside the rest of the start-up, and each is checked at its first use.
    bool preparing = false;
    // Programs and framebuffers made before their first use (prepared_objects.cpp).
    void prepareContentPrograms();
    void prepareShaderPrograms(vertexShader* created);
    void prepareShaderPrograms(pixelShader* created);
    // Framebuffers of a new colour target or depth surface with each depth surface or colour target
    // it can be drawn with (sizes that fit), and of a colour target alone.
    void prepareFramebuffers(surface* created);
    GLuint ffVertexShader(const ffKey& key);
    GLuint ffPixelShader(const ffKey& key);
    void uploadUniforms(linkedProgram& program);
    void uploadConstants(linkedProgram& program, bool pixel);
    // Binds the declaration's elements for the program: from the streams, or stream 0 from `buffer`
    // at `offset` when it is not 0; every stream moved by baseVertex vertices.
    void bindInputs(linkedProgram& program, GLuint buffer, UINT offset, UINT stride, INT baseVertex);
    // The GL draw of count vertices from `first` or through `indices`; on profiles without
    // glPolygonMode, wireframe and point fill draw the triangles' edges or corners instead.
    void issue(D3DPRIMITIVETYPE type, UINT primitiveCount, GLenum mode, GLsizei count, GLint first,
               const indexSource* indices);
    UINT streamIndexUpload(const void* data, UINT size);
    // The clip positions of the vertices a triangle draw reads (vertexAt over its corners) into
    // clipPositions, four floats each from vertex `lowest` on; false when they cannot be read.
    bool capturePositions(D3DPRIMITIVETYPE type, UINT primitiveCount,
                          const std::function<std::uint32_t(std::uint32_t)>& vertexAt, std::uint32_t& lowest);
    void bindFramebuffer();
    GLuint framebufferFor(surface* colour, surface* depth);
    void applyViewport();
    UINT streamUpload(const void* data, UINT size, UINT alignment);
    void setDefaults();

    // Direct3D state (device_state.cpp)
    DWORD renderStates[D3DRS_COUNT] = {};
    DWORD stageStates[maxStages][D3DTSS_COUNT] = {};
    DWORD samplerStates[16][D3DSAMP_COUNT] = {};
    D3DMATRIX world, view, projection, textureMatrix[maxStages];
    ffLightingState lighting;
    BOOL lightEnabled[maxLights] = {};
    IDirect3DBaseTexture9* textures[16] = {};
    surface* renderTarget = nullptr;
    surface* depthStencil = nullptr;
    D3DVIEWPORT9 viewportState{};
    vertexDeclaration* declaration = nullptr;
    DWORD fvf = 0;
    streamBinding streams[4];
    indexBuffer* indices = nullptr;
    vertexShader* currentVertexShader = nullptr;
    pixelShader* currentPixelShader = nullptr;
    float vertexConstants[256][4] = {};
    float pixelConstants[32][4] = {};
    // The revision at which each register was last set, so a program receives only the span of
    // registers set since it last received them.
    std::uint64_t vertexConstantSet[256] = {}, pixelConstantSet[32] = {};
    bool inScene = false;
    bool presented = false;          // a first frame has been shown: start-up is over
    bool softwareRasteriser = false; // Mesa's llvmpipe or softpipe

    // Revisions of uniform groups, so a program only receives what changed since its last use.
    std::uint64_t revision = 1;
    std::uint64_t transformsRev = 1, viewportRev = 1, factorsRev = 1, vertexConstantsRev = 1,
                  pixelConstantsRev = 1, addressRev = 1;

    // Dirty flags
    bool fixedStateDirty = true;
    std::uint32_t texturesDirty = 0xFFFF;
    std::uint32_t samplersDirty = 0xFFFF;
    bool framebufferDirty = true;
    bool keyDirty = true;

    // GL objects
    surface* backBuffer = nullptr; // implicit surfaces
    surface* autoDepth = nullptr;
    GLuint vertexArray = 0;
    GLuint samplers[16] = {};
    GLuint blackTexture = 0;
    GLuint streamBuffer = 0, streamIndexBuffer = 0;
    UINT streamSize = 0, streamPosition = 0, streamIndexSize = 0, streamIndexPosition = 0;
    std::map<std::pair<surface*, surface*>, GLuint> framebuffers;
    std::unordered_map<std::string, GLuint> vertexParts, pixelParts;
    std::unordered_map<std::string, std::unique_ptr<linkedProgram>> programs;
    std::map<DWORD, vertexDeclaration*> fvfDeclarations;
    std::vector<vertexShader*> vertexShaders; // alive, for preparing the programs of each pair
    std::vector<pixelShader*> pixelShaders;
    std::vector<surface*> colourTargets, depthSurfaces; // alive, for preparing framebuffers
    glState gl;
    linkedProgram* currentProgram = nullptr;
    ffKey currentKey;
    // input binding cache
    std::uint64_t inputSignature[8] = {};
    std::uint32_t enabledAttributes = 0;    // attribute arrays enabled in the vertex array object
    std::vector<std::uint32_t> fillScratch; // edge and corner indices of the fill modes
    std::vector<float> clipPositions;       // captured for culling the fill modes' triangles
    GLuint captureBuffer = 0;
    GLsizeiptr captureSize = 0;
    std::uint32_t idCounter = 0;
    std::uint64_t programCount = 0;

    friend class texture;
};

// Bytes behind d3d9::currentStorage: what GL holds for the content, and our own copies of it.
struct storageCounters {
    std::int64_t buffers = 0, textures = 0, targets = 0, copies = 0;
};
extern storageCounters storage;

// Counters behind d3d9::takeFrameStatistics.
struct statistics {
    std::uint64_t drawCalls = 0, stateChanges = 0, uploads = 0, objectsCreated = 0;
    std::int64_t nanosecondsInGl = 0;
};
extern statistics stats;
// Adds the time of its scope to stats.nanosecondsInGl.
class glTimer {
  public:
    glTimer();
    ~glTimer();

  private:
    std::int64_t start;
};

// A device that goes stops being the one whose window image d3d9::windowImage answers.
void forgetWindowImage(const device* d);

// The device behind an interface pointer of this implementation, or nullptr.
device* asDevice(IDirect3DDevice9* d);
surface* asSurface(IDirect3DSurface9* s);

// Fixed-function program sources for a key (ffprogram.cpp).
std::string ffVertexSource(const ffKey& key,
                           const shaderCode::glslDialect& dialect = shaderCode::glsl330Core);
std::string ffPixelSource(const ffKey& key, const shaderCode::glslDialect& dialect = shaderCode::glsl330Core);

// Compiles one stage; 0 on failure with the log in `error`. Unchecked, it returns the shader at
// once and the link of its program reports a failure.
GLuint compileShader(GLenum stage, const std::string& source, std::string& error, bool checked = true);

// The declaration an FVF code describes; false for codes we do not support.
bool declarationFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>& elements);

} // namespace d3d9gl
