// The trace implementation: fake Direct3D objects that record every call and answer with
// programmed results. See trace.h.
#include "d3d9/trace/trace.h"

#include "d3d9/default_states.h"
#include "d3d9/implementation.h"
#include "d3d9/matrix.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace d3d9trace {

// [SECTION] Shared record
struct recorder::state {
    // In call order, failed calls included. The last entry is the call in progress: begin()
    // appends it and finish() amends it.
    std::vector<call> calls;
    // Calls seen per method name, across all objects. clearCalls() leaves it alone, so the nth of
    // failCall() keeps counting from the recorder's construction.
    std::map<std::string, int> counts;
    std::map<std::string, std::map<int, HRESULT>> failures; // method -> nth (0: every) -> result
    std::set<std::pair<DWORD, DWORD>> unsupported;          // (usage, format)
    // Keyed by address, which works because an interface pointer and the object behind it share
    // one address under the single inheritance used here. A fake with two interface bases could
    // show up under two numbers.
    std::map<const void*, int> numbers;
    int nextNumber = 1;
    // Null once the recorder is destroyed. Fakes share this state and may outlive the recorder, so
    // code that reads caps or adapters through owner checks it first.
    recorder* owner = nullptr;
    // The device created last, not counted. Its destructor clears the pointer; the recorder's
    // state queries read through it.
    IDirect3DDevice9* lastDevice = nullptr;

    // An object gets its number when it is first named. In a fresh recorder the Direct3D object
    // becomes #1; CreateDevice then numbers the back buffer #2 and an automatic depth surface #3
    // while the device is being built, so the device itself is #4. 0 stands for null.
    int number(const void* object) {
        if (!object) return 0;
        auto found = numbers.find(object);
        if (found != numbers.end()) return found->second;
        numbers[object] = nextNumber;
        return nextNumber++;
    }
    std::string name(const void* object) { return object ? "#" + std::to_string(number(object)) : "null"; }

    // Records the call; returns the programmed failure, or D3D_OK when the work should be done.
    HRESULT begin(const char* method, std::vector<std::string> arguments) {
        // Counting starts at 1, which leaves 0 free as the key for "every call".
        const int n = ++counts[method];
        call c;
        c.method = method;
        c.arguments = std::move(arguments);
        auto programmed = failures.find(method);
        if (programmed != failures.end()) {
            // The exact call number wins over the entry for every call. With failures under 0 and
            // 2, call 1 takes the result of 0, call 2 its own, and call 3 that of 0 again.
            auto nth = programmed->second.find(n);
            if (nth == programmed->second.end()) nth = programmed->second.find(0);
            if (nth != programmed->second.end()) c.result = nth->second;
        }
        // Appended whether or not a failure is programmed, so failed calls show up in the
        // transcript too.
        calls.push_back(std::move(c));
        return calls.back().result;
    }
    // Completes the entry begin() appended last, so no other recorded call may start between the
    // two. Refused arguments end here as well, which puts their error code in the trace. Naming a
    // created object gives it its number if it has none yet.
    HRESULT finish(HRESULT result, const void* created = nullptr) {
        calls.back().result = result;
        if (created) calls.back().created = name(created);
        return result;
    }
};

using statePtr = std::shared_ptr<recorder::state>;

namespace {

// For signed values such as a base vertex index: -1 reads "-1", where unum() would print
// 18446744073709551615.
std::string num(std::int64_t v) {
    return std::to_string(v);
}
std::string unum(std::uint64_t v) {
    return std::to_string(v);
}
// %g keeps six significant digits and drops trailing zeros: 1.0f reads "1", a third reads
// "0.333333" and a million reads "1e+06". Floats that differ only beyond the sixth digit look the
// same in a trace.
std::string flt(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
    return text;
}
// Used for the result of a failed call, the one place where a trace shows hexadecimal.
// D3DERR_INVALIDCALL reads 0x8876086C.
std::string hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}
// Arguments are decimal, flags and colours included.
std::string word(DWORD v) {
    // An opaque black D3DCOLOR, 0xFF000000, therefore appears as 4278190080.
    return std::to_string(v);
}
// Walks the sixteen floats from _11 in memory order, row by row. With row vectors the translation
// is in the last row, so it appears as values 13 to 15 of the list.
std::string matrix(const D3DMATRIX* m) {
    if (!m) return "null";
    std::string s = "{";
    for (int i = 0; i < 16; ++i)
        s += (i ? ", " : "") + flt((&m->_11)[i]);
    return s + "}";
}
std::string colour(const D3DCOLORVALUE& c) {
    return "{" + flt(c.r) + ", " + flt(c.g) + ", " + flt(c.b) + ", " + flt(c.a) + "}";
}
std::string vector3(const D3DVECTOR& v) {
    return "{" + flt(v.x) + ", " + flt(v.y) + ", " + flt(v.z) + "}";
}

// Level memory, the Pitch of a lock and the offset of a locked rectangle are all computed from
// this size and must agree. Formats not listed count as four bytes, so one of another size needs
// its own case.
int bytesPerTexel(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_D16:
    case D3DFMT_D15S1:
        return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
        return 1;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_G32R32F:
        return 8;
    case D3DFMT_A32B32G32R32F:
        return 16;
    default:
        return 4;
    }
}

// Reference counting shared by most of the fakes. The count starts at 1, and that reference
// belongs to whoever asked for the object, so creation methods hand out the new pointer without
// AddRef. The count is a plain integer, for use from one thread at a time. Holding st keeps the
// shared record alive for as long as the object lives.
template <class Interface> class counted : public Interface {
  public:
    explicit counted(statePtr s) : st(std::move(s)) {}
    // Virtual because Release deletes through this base, and derived destructors have work to do,
    // such as giving back the device reference.
    virtual ~counted() = default;
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        // Copied first, since the member is gone once the object has deleted itself.
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }
    statePtr st;
    ULONG references = 1;
};

class fakeDevice;

// A fake that holds a reference to its device from constructor to destructor, so the device cannot
// go away while one of its textures or buffers is alive. The member functions are defined further
// down, where fakeDevice is a complete type.
template <class Interface> class resource : public counted<Interface> {
  public:
    resource(statePtr s, fakeDevice* d);
    ~resource() override;
    HRESULT GetDevice(IDirect3DDevice9** result) override;
    fakeDevice* dev;
};

class fakeTexture;

// A surface has one of three owners, and its reference count follows from that. A texture level
// forwards AddRef and Release to its texture, an implicit surface forwards them to the device, and
// a stand-alone one counts for itself. That is why it does not derive from counted.
class fakeSurface final : public IDirect3DSurface9 {
  public:
    // Takes no device reference. Whoever creates a stand-alone surface has to call AddRef on the
    // device, because the surface's last Release gives one back.
    fakeSurface(statePtr s, fakeDevice* d, D3DSURFACE_DESC desc) : st(std::move(s)), dev(d), desc(desc) {}
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** result) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* d) override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = desc;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    statePtr st;
    fakeDevice* dev;
    D3DSURFACE_DESC desc;
    // The texture this is a level of, set by the texture's constructor; null for other surfaces.
    // Not counted: the texture owns the surface.
    fakeTexture* container = nullptr;
    UINT level = 0;
    bool implicit = false; // the back buffer and the automatic depth surface belong to the device
    // Used by stand-alone surfaces only; for the other two kinds it stays at 1.
    ULONG references = 1;
};

// A texture with real memory for every level, so that what the application writes under a lock can
// be examined through levelBytes(). It owns one surface per level, and references to those
// surfaces count as references to the texture.
class fakeTexture final : public resource<IDirect3DTexture9> {
  public:
    // Expects a resolved level count: CreateTexture has already turned 0 into the full chain and
    // refused more levels than the size allows.
    fakeTexture(statePtr s, fakeDevice* d, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format,
                D3DPOOL pool)
        : resource(std::move(s), d), width(w), height(h), levels(levels), format(format) {
        for (UINT l = 0; l < levels; ++l) {
            // Each level halves the size, with a floor of 1: level 7 of a 256 x 64 texture is 2 x
            // 1, since 64 >> 7 would be 0.
            const UINT lw = w >> l ? w >> l : 1, lh = h >> l ? h >> l : 1;
            // Zero-filled, with rows packed without padding. LockRect and levelBytes() rely on
            // that when they derive the pitch from the level width alone.
            memory.emplace_back(static_cast<std::size_t>(lw) * lh * bytesPerTexel(format), 0);
            locked.push_back(false);
            auto* surface = new fakeSurface(
                st, d, {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, lw, lh});
            // From here on the surface's AddRef and Release act on this texture, and level tells
            // LockRect which memory to use.
            surface->container = this;
            surface->level = l;
            surfaces.emplace_back(surface);
        }
    }
    ~fakeTexture() override {
        // Deleted directly: Release would be forwarded to the texture that is being destroyed. The
        // device reference is given back afterwards, by the base destructor.
        for (fakeSurface* s : surfaces)
            delete s;
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    // Returns a count and has no way to report an error, so finish() overwrites a programmed
    // failure with D3D_OK and the level count is returned regardless.
    DWORD GetLevelCount() override {
        st->begin("GetLevelCount", {st->name(this)});
        st->finish(D3D_OK);
        return levels;
    }
    // Answered from the stored description without an entry in the trace.
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) override {
        if (level >= levels) return D3DERR_INVALIDCALL;
        return surfaces[level]->GetDesc(d);
    }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** result) override {
        // On a programmed failure the result pointer is cleared, so the caller does not go on with
        // a stale value.
        if (const HRESULT hr = st->begin("GetSurfaceLevel", {st->name(this), unum(level)}); FAILED(hr)) {
            if (result) *result = nullptr;
            return hr;
        }
        if (!result || level >= levels) return st->finish(D3DERR_INVALIDCALL);
        // The reference goes to the texture, because a level surface has no count of its own;
        // releasing the surface gives it back.
        AddRef();
        *result = surfaces[level];
        // Asking again for the same level returns the same surface and therefore the same number.
        return st->finish(D3D_OK, surfaces[level]);
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) override {
        const std::string r = rect ? "{" + num(rect->left) + ", " + num(rect->top) + ", " + num(rect->right) +
                                         ", " + num(rect->bottom) + "}"
                                   : "null";
        if (const HRESULT hr = st->begin("LockRect", {st->name(this), unum(level), r, word(flags)});
            FAILED(hr))
            return hr;
        // The lock flag is kept per level: a second lock of one level is refused, while different
        // levels may be locked at the same time.
        if (!out || level >= levels || locked[level]) return st->finish(D3DERR_INVALIDCALL);
        const UINT lw = width >> level ? width >> level : 1;
        // Level 2 of a texture 256 texels wide at four bytes each is 64 texels wide and has a
        // pitch of 256 bytes.
        out->Pitch = static_cast<int>(lw) * bytesPerTexel(format);
        // A rectangle only moves the start pointer. With a pitch of 256 and four bytes per texel,
        // left 4 and top 2 give 2 * 256 + 4 * 4 = 528 bytes. Right and bottom appear in the trace
        // but do not limit the access.
        out->pBits =
            memory[level].data() + (rect ? rect->top * out->Pitch + rect->left * bytesPerTexel(format) : 0);
        locked[level] = true;
        return st->finish(D3D_OK);
    }
    HRESULT UnlockRect(UINT level) override {
        if (const HRESULT hr = st->begin("UnlockRect", {st->name(this), unum(level)}); FAILED(hr)) return hr;
        if (level >= levels || !locked[level]) return st->finish(D3DERR_INVALIDCALL);
        locked[level] = false;
        return st->finish(D3D_OK);
    }
    UINT width, height, levels;
    D3DFORMAT format;
    // One block per level. Locks and levelBytes() hand out pointers into these blocks, so they
    // must not be resized after construction.
    std::vector<std::vector<std::uint8_t>> memory;
    std::vector<bool> locked;
    std::vector<fakeSurface*> surfaces;
};

// Common part of vertex and index buffers: plain memory behind Lock and Unlock, readable by tests
// through bufferBytes(). Both kinds record under the names "Lock" and "Unlock", so a programmed
// failure counts calls on either.
template <class Interface> class fakeBuffer : public resource<Interface> {
  public:
    fakeBuffer(statePtr s, fakeDevice* d, UINT length, const char* kind)
        : resource<Interface>(std::move(s), d), bytes(length, 0), kind(kind) {}
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        auto& st = this->st;
        if (const HRESULT hr = st->begin("Lock", {st->name(this), unum(offset), unum(size), word(flags)});
            FAILED(hr)) {
            if (data) *data = nullptr;
            return hr;
        }
        if (!data || locked) return st->finish(D3DERR_INVALIDCALL);
        // Offset 0 with size 0 asks for the whole buffer, as in Direct3D.
        if (offset == 0 && size == 0) size = static_cast<UINT>(bytes.size());
        // Compared by subtraction because offset + size can wrap in 32 bits: offset 16 with size
        // 0xFFFFFFF8 would add up to 8 and pass.
        if (offset > bytes.size() || size > bytes.size() - offset) return st->finish(D3DERR_INVALIDCALL);
        // Set only after the checks have passed, so a refused Lock needs no Unlock.
        locked = true;
        *data = bytes.data() + offset;
        return st->finish(D3D_OK);
    }
    HRESULT Unlock() override {
        auto& st = this->st;
        if (const HRESULT hr = st->begin("Unlock", {st->name(this)}); FAILED(hr)) return hr;
        if (!locked) return st->finish(D3DERR_INVALIDCALL);
        locked = false;
        return st->finish(D3D_OK);
    }
    std::vector<std::uint8_t> bytes;
    bool locked = false;
    const char* kind;
};

class fakeVertexBuffer final : public fakeBuffer<IDirect3DVertexBuffer9> {
  public:
    fakeVertexBuffer(statePtr s, fakeDevice* d, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : fakeBuffer(std::move(s), d, length, "vertex"),
          desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf} {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d) override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = desc;
        return D3D_OK;
    }
    D3DVERTEXBUFFER_DESC desc;
};

class fakeIndexBuffer final : public fakeBuffer<IDirect3DIndexBuffer9> {
  public:
    fakeIndexBuffer(statePtr s, fakeDevice* d, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : fakeBuffer(std::move(s), d, length, "index"), desc{format, D3DRTYPE_INDEXBUFFER, usage, pool,
                                                             length} {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* d) override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = desc;
        return D3D_OK;
    }
    D3DINDEXBUFFER_DESC desc;
};

// Keeps a copy of the element list, end element included, so the application's array need not
// outlive the creation call.
class fakeDeclaration final : public counted<IDirect3DVertexDeclaration9> {
  public:
    fakeDeclaration(statePtr s, IDirect3DDevice9* d, std::vector<D3DVERTEXELEMENT9> e)
        : counted(std::move(s)), dev(d), elements(std::move(e)) {}
    HRESULT GetDevice(IDirect3DDevice9** result) override {
        if (!result) return D3DERR_INVALIDCALL;
        dev->AddRef();
        *result = dev;
        return D3D_OK;
    }
    // A null out asks for the count alone. The count includes the end element, and out must have
    // room for that many.
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) override {
        if (!count) return D3DERR_INVALIDCALL;
        if (out) std::memcpy(out, elements.data(), elements.size() * sizeof elements[0]);
        *count = static_cast<UINT>(elements.size());
        return D3D_OK;
    }
    // Not counted, unlike in resource: it may be used only while the device is alive.
    IDirect3DDevice9* dev;
    std::vector<D3DVERTEXELEMENT9> elements;
};

template <class Interface> class fakeShader final : public counted<Interface> {
  public:
    fakeShader(statePtr s, IDirect3DDevice9* d, std::vector<DWORD> t)
        : counted<Interface>(std::move(s)), dev(d), tokens(std::move(t)) {}
    HRESULT GetDevice(IDirect3DDevice9** result) override {
        if (!result) return D3DERR_INVALIDCALL;
        dev->AddRef();
        *result = dev;
        return D3D_OK;
    }
    // Sizes are in bytes, in both directions. The usual sequence is a call with null data to learn
    // the size and a second one with a buffer: three tokens give 12. A buffer that is too small
    // gets D3DERR_MOREDATA and is left untouched, as is size.
    HRESULT GetFunction(void* data, UINT* size) override {
        if (!size) return D3DERR_INVALIDCALL;
        const UINT bytes = static_cast<UINT>(tokens.size() * 4);
        if (data) {
            if (*size < bytes) return D3DERR_MOREDATA;
            std::memcpy(data, tokens.data(), bytes);
        }
        *size = bytes;
        return D3D_OK;
    }
    IDirect3DDevice9* dev;
    std::vector<DWORD> tokens;
};

// Token streams end with 0x0000FFFF; comments (0xFFFE in the low word) carry their length.
std::vector<DWORD> copyTokens(const DWORD* function) {
    // The end token is part of the copy, so the token count in a trace includes it. A null
    // function gives an empty list, which the shader creation methods refuse.
    std::vector<DWORD> tokens;
    if (!function) return tokens;
    // The limit of 65536 words bounds the read when a stream has no end token.
    for (std::size_t i = 0; i < (1u << 16); ++i) {
        tokens.push_back(function[i]);
        if (function[i] == 0x0000FFFF) break;
    }
    return tokens;
}

class fakeDirect3D;

// Stands in for the device: it draws nothing and keeps the state it is given. A recorded method
// calls begin(), checks its arguments, stores the state and calls finish(); the recorder's queries
// then read the members directly. Several getters answer from the members without leaving an
// entry. Bound objects are stored without a reference, so the application has to keep them alive
// while they are bound.
class fakeDevice final : public counted<IDirect3DDevice9> {
  public:
    fakeDevice(statePtr s, fakeDirect3D* parent, const D3DPRESENT_PARAMETERS& p);
    ~fakeDevice() override;

// Records the call and leaves the enclosing method at once when a failure is programmed, before
// any state changes. It is variadic because the preprocessor splits a braced argument list at its
// commas.
#define TRACE_BEGIN(...)                                                                                     \
    if (const HRESULT programmed = st->begin(__VA_ARGS__); FAILED(programmed)) return programmed

    HRESULT GetDirect3D(IDirect3D9** result) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        TRACE_BEGIN("GetDeviceCaps", {});
        // Read from the recorder at the time of the call, so a test may change caps after the
        // device exists. Without a recorder the caps are all zero.
        if (!caps) return st->finish(D3DERR_INVALIDCALL);
        *caps = st->owner ? st->owner->caps : D3DCAPS9{};
        return st->finish(D3D_OK);
    }
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
        TRACE_BEGIN("GetDisplayMode", {});
        if (!mode) return st->finish(D3DERR_INVALIDCALL);
        *mode = {parameters.BackBufferWidth, parameters.BackBufferHeight,
                 parameters.FullScreen_RefreshRateInHz, parameters.BackBufferFormat};
        return st->finish(D3D_OK);
    }
    // The device counts as present unless a test says otherwise: failCall("TestCooperativeLevel",
    // 1, D3DERR_DEVICELOST) makes the first query report a lost device.
    HRESULT TestCooperativeLevel() override {
        TRACE_BEGIN("TestCooperativeLevel", {});
        return st->finish(D3D_OK);
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override {
        TRACE_BEGIN("Present", {});
        return st->finish(D3D_OK);
    }
    HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** result) override {
        // Cleared before TRACE_BEGIN, which may return: the caller then finds null after a
        // programmed failure as well as after a refused argument. The creation methods below do
        // the same.
        if (result) *result = nullptr;
        TRACE_BEGIN("GetBackBuffer", {unum(chain), unum(index), unum(type)});
        if (!result || chain != 0) return st->finish(D3DERR_INVALIDCALL);
        // The back buffer forwards its count to the device, so this is the reference the caller's
        // Release will give back. The index is recorded but does not matter: there is one back
        // buffer.
        AddRef();
        *result = backBuffer;
        return st->finish(D3D_OK, backBuffer);
    }
    HRESULT BeginScene() override {
        TRACE_BEGIN("BeginScene", {});
        // Scenes do not nest, and EndScene needs an open one. The draw calls check the same flag.
        if (inScene) return st->finish(D3DERR_INVALIDCALL);
        inScene = true;
        return st->finish(D3D_OK);
    }
    HRESULT EndScene() override {
        TRACE_BEGIN("EndScene", {});
        if (!inScene) return st->finish(D3DERR_INVALIDCALL);
        inScene = false;
        return st->finish(D3D_OK);
    }
    // Rectangles are traced by their number only, not by their coordinates.
    HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR c, float z, DWORD stencil) override {
        TRACE_BEGIN("Clear", {unum(count), word(flags), word(c), flt(z), unum(stencil)});
        return st->finish(D3D_OK);
    }

    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** result, HANDLE*) override {
        if (result) *result = nullptr;
        TRACE_BEGIN("CreateTexture", {unum(w), unum(h), unum(levels), word(usage), unum(format), unum(pool)});
        if (!result || !w || !h) return st->finish(D3DERR_INVALIDCALL);
        // Counts the levels down to 1 x 1: for 256 x 64 the loop stops at 9, where both 256 >> 9
        // and 64 >> 9 are 0, which gives the levels 256, 128, ... 1.
        UINT chain = 1;
        while ((w >> chain) || (h >> chain))
            ++chain;
        // Zero levels asks for the full chain. The trace keeps the 0, as it was written before
        // this line.
        if (levels == 0) levels = chain;
        if (levels > chain) return st->finish(D3DERR_INVALIDCALL);
        // The texture's initial count of 1 is the caller's reference; the constructor takes the
        // device reference itself.
        auto* t = new fakeTexture(st, this, w, h, levels, usage, format, pool);
        *result = t;
        return st->finish(D3D_OK, t);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvfCode, D3DPOOL pool,
                               IDirect3DVertexBuffer9** result, HANDLE*) override {
        if (result) *result = nullptr;
        TRACE_BEGIN("CreateVertexBuffer", {unum(length), word(usage), word(fvfCode), unum(pool)});
        if (!result || !length) return st->finish(D3DERR_INVALIDCALL);
        auto* b = new fakeVertexBuffer(st, this, length, usage, fvfCode, pool);
        *result = b;
        return st->finish(D3D_OK, b);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** result, HANDLE*) override {
        if (result) *result = nullptr;
        TRACE_BEGIN("CreateIndexBuffer", {unum(length), word(usage), unum(format), unum(pool)});
        if (!result || !length) return st->finish(D3DERR_INVALIDCALL);
        auto* b = new fakeIndexBuffer(st, this, length, usage, format, pool);
        *result = b;
        return st->finish(D3D_OK, b);
    }
    HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                               IDirect3DSurface9** result, HANDLE*) override {
        if (result) *result = nullptr;
        TRACE_BEGIN("CreateRenderTarget", {unum(w), unum(h), unum(format)});
        if (!result) return st->finish(D3DERR_INVALIDCALL);
        auto* s = new fakeSurface(
            st, this,
            {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, w, h});
        // The surface's constructor does not take this reference, but its last Release gives one
        // back to the device.
        AddRef();
        *result = s;
        return st->finish(D3D_OK, s);
    }
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                      BOOL discard, IDirect3DSurface9** result, HANDLE*) override {
        if (result) *result = nullptr;
        TRACE_BEGIN("CreateDepthStencilSurface", {unum(w), unum(h), unum(format), unum(ms), unum(quality),
                                                  unum(static_cast<DWORD>(discard))});
        if (!result) return st->finish(D3DERR_INVALIDCALL);
        auto* s = new fakeSurface(
            st, this, {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, quality, w, h});
        // Pairs with the device Release in fakeSurface::Release, as for render targets.
        AddRef();
        *result = s;
        return st->finish(D3D_OK, s);
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** result) override {
        if (result) *result = nullptr;
        std::vector<D3DVERTEXELEMENT9> list;
        std::string text = "{";
        // Reads up to and including the end element, at most MAXD3DDECLLENGTH + 1 entries. A null
        // array skips the loop, leaving the list empty and the text "{}".
        for (int i = 0; elements && i <= MAXD3DDECLLENGTH; ++i) {
            list.push_back(elements[i]);
            const D3DVERTEXELEMENT9& e = elements[i];
            // A declaration with one float3 position reads {{0, 0, 2, 0, 0, 0}, {255, 0, 17, 0, 0,
            // 0}}: stream, offset, type, method, usage and usage index of each element, then the
            // end element.
            text += (i ? ", {" : "{") + unum(e.Stream) + ", " + unum(e.Offset) + ", " + unum(e.Type) + ", " +
                    unum(e.Method) + ", " + unum(e.Usage) + ", " + unum(e.UsageIndex) + "}";
            if (e.Stream == 0xFF) break;
        }
        TRACE_BEGIN("CreateVertexDeclaration", {text + "}"});
        // A list whose last entry is not the end element ran into the length limit and is refused.
        if (!result || list.empty() || list.back().Stream != 0xFF) return st->finish(D3DERR_INVALIDCALL);
        auto* d = new fakeDeclaration(st, this, std::move(list));
        *result = d;
        return st->finish(D3D_OK, d);
    }
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** result) override {
        if (result) *result = nullptr;
        std::vector<DWORD> tokens = copyTokens(function);
        // The trace shows the length of the stream only; its tokens can be read back with
        // GetFunction.
        TRACE_BEGIN("CreateVertexShader", {unum(tokens.size()) + " tokens"});
        if (!result || tokens.empty()) return st->finish(D3DERR_INVALIDCALL);
        auto* s = new fakeShader<IDirect3DVertexShader9>(st, this, std::move(tokens));
        *result = s;
        return st->finish(D3D_OK, s);
    }
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** result) override {
        if (result) *result = nullptr;
        std::vector<DWORD> tokens = copyTokens(function);
        TRACE_BEGIN("CreatePixelShader", {unum(tokens.size()) + " tokens"});
        if (!result || tokens.empty()) return st->finish(D3DERR_INVALIDCALL);
        auto* s = new fakeShader<IDirect3DPixelShader9>(st, this, std::move(tokens));
        *result = s;
        return st->finish(D3D_OK, s);
    }

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* s) override {
        TRACE_BEGIN("SetRenderTarget", {unum(index), st->name(s)});
        // One render target is modelled, and it cannot be unbound: index 0 with a surface is the
        // one accepted form.
        if (index != 0 || !s) return st->finish(D3DERR_INVALIDCALL);
        renderTarget = s;
        return st->finish(D3D_OK);
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** result) override {
        TRACE_BEGIN("GetRenderTarget", {unum(index)});
        if (!result || index != 0) return st->finish(D3DERR_INVALIDCALL);
        *result = renderTarget;
        // The caller gets a reference of its own, although the binding itself holds none.
        if (renderTarget) renderTarget->AddRef();
        return st->finish(D3D_OK);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* s) override {
        TRACE_BEGIN("SetDepthStencilSurface", {st->name(s)});
        // Null is valid here and means drawing without a depth buffer; GetDepthStencilSurface then
        // answers D3DERR_NOTFOUND.
        depthStencil = s;
        return st->finish(D3D_OK);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** result) override {
        if (result) *result = nullptr;
        TRACE_BEGIN("GetDepthStencilSurface", {});
        if (!result) return st->finish(D3DERR_INVALIDCALL);
        if (!depthStencil) return st->finish(D3DERR_NOTFOUND);
        depthStencil->AddRef();
        *result = depthStencil;
        return st->finish(D3D_OK, depthStencil);
    }
    HRESULT SetViewport(const D3DVIEWPORT9* v) override {
        // A null pointer is written as "null" and refused only afterwards, so the trace shows the
        // bad call too.
        TRACE_BEGIN("SetViewport", {v ? "{" + unum(v->X) + ", " + unum(v->Y) + ", " + unum(v->Width) + ", " +
                                            unum(v->Height) + ", " + flt(v->MinZ) + ", " + flt(v->MaxZ) + "}"
                                      : "null"});
        if (!v) return st->finish(D3DERR_INVALIDCALL);
        viewport = *v;
        return st->finish(D3D_OK);
    }
    HRESULT GetViewport(D3DVIEWPORT9* v) override {
        if (!v) return D3DERR_INVALIDCALL;
        *v = viewport;
        return D3D_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
        TRACE_BEGIN("SetTransform", {unum(state), matrix(m)});
        if (!m) return st->finish(D3DERR_INVALIDCALL);
        // A map, since transform state numbers are sparse: world matrices start at 256, far above
        // view and projection.
        transforms[state] = *m;
        return st->finish(D3D_OK);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        // A transform that was never set reads back as the identity.
        auto found = transforms.find(state);
        *m = found == transforms.end() ? d3d9::identityMatrix() : found->second;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* m) override {
        TRACE_BEGIN("SetMaterial",
                    {m ? "{" + colour(m->Diffuse) + ", " + colour(m->Ambient) + ", " + colour(m->Specular) +
                             ", " + colour(m->Emissive) + ", " + flt(m->Power) + "}"
                       : "null"});
        if (!m) return st->finish(D3DERR_INVALIDCALL);
        material = *m;
        return st->finish(D3D_OK);
    }
    HRESULT GetMaterial(D3DMATERIAL9* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        *m = material;
        return D3D_OK;
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* l) override {
        TRACE_BEGIN(
            "SetLight",
            {unum(index), l ? "{" + unum(l->Type) + ", " + colour(l->Diffuse) + ", " + colour(l->Specular) +
                                  ", " + colour(l->Ambient) + ", " + vector3(l->Position) + ", " +
                                  vector3(l->Direction) + ", " + flt(l->Range) + ", " + flt(l->Falloff) +
                                  ", " + flt(l->Attenuation0) + ", " + flt(l->Attenuation1) + ", " +
                                  flt(l->Attenuation2) + ", " + flt(l->Theta) + ", " + flt(l->Phi) + "}"
                            : "null"});
        if (!l) return st->finish(D3DERR_INVALIDCALL);
        // Indices may be sparse and are not limited to MaxActiveLights. GetLight refuses an index
        // that was never set.
        lights[index] = *l;
        return st->finish(D3D_OK);
    }
    HRESULT GetLight(DWORD index, D3DLIGHT9* l) override {
        auto found = lights.find(index);
        if (!l || found == lights.end()) return D3DERR_INVALIDCALL;
        *l = found->second;
        return D3D_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        TRACE_BEGIN("LightEnable", {unum(index), num(enable)});
        lightEnabled[index] = enable != FALSE;
        return st->finish(D3D_OK);
    }
    // An enabled light reads back as 128 rather than TRUE, so callers must compare with zero. An
    // index never passed to LightEnable reads as off.
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
        if (!enable) return D3DERR_INVALIDCALL;
        *enable = lightEnabled[index] ? 128 : FALSE;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        TRACE_BEGIN("SetRenderState", {unum(state), unum(value)});
        // Also the bound of the renderStates array; the recorder's own query uses the same limit.
        if (state >= D3DRS_COUNT) return st->finish(D3DERR_INVALIDCALL);
        renderStates[state] = value;
        return st->finish(D3D_OK);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        if (!value || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
        *value = renderStates[state];
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override {
        TRACE_BEGIN("SetTexture", {unum(stage), st->name(t)});
        if (stage >= 16) return st->finish(D3DERR_INVALIDCALL);
        textures[stage] = t;
        return st->finish(D3D_OK);
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** result) override {
        if (!result || stage >= 16) return D3DERR_INVALIDCALL;
        *result = textures[stage];
        if (*result) (*result)->AddRef();
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        TRACE_BEGIN("SetTextureStageState", {unum(stage), unum(type), unum(value)});
        // A stage or type outside the table is recorded and accepted but not stored, whereas
        // SetSamplerState refuses one.
        if (stage < 8 && type < D3DTSS_COUNT) stageStates[stage][type] = value;
        return st->finish(D3D_OK);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
        if (!value || stage >= 8 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
        *value = stageStates[stage][type];
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        TRACE_BEGIN("SetSamplerState", {unum(sampler), unum(type), unum(value)});
        if (sampler >= 16 || type >= D3DSAMP_COUNT) return st->finish(D3DERR_INVALIDCALL);
        samplerStates[sampler][type] = value;
        return st->finish(D3D_OK);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        if (!value || sampler >= 16 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
        *value = samplerStates[sampler][type];
        return D3D_OK;
    }

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* d) override {
        TRACE_BEGIN("SetVertexDeclaration", {st->name(d)});
        declaration = d;
        // Declaration and FVF replace each other: setting one clears the other, so at most one
        // describes the vertices.
        fvf = 0;
        return st->finish(D3D_OK);
    }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** result) override {
        if (!result) return D3DERR_INVALIDCALL;
        *result = declaration;
        if (declaration) declaration->AddRef();
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD code) override {
        TRACE_BEGIN("SetFVF", {word(code)});
        fvf = code;
        declaration = nullptr;
        return st->finish(D3D_OK);
    }
    HRESULT GetFVF(DWORD* code) override {
        if (!code) return D3DERR_INVALIDCALL;
        *code = fvf;
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* b, UINT offset, UINT stride) override {
        TRACE_BEGIN("SetStreamSource", {unum(stream), st->name(b), unum(offset), unum(stride)});
        if (stream >= 4) return st->finish(D3DERR_INVALIDCALL);
        // Only the buffer is kept; offset and stride are found in the recorded arguments.
        streams[stream] = b;
        return st->finish(D3D_OK);
    }
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** b, UINT* offset, UINT* stride) override {
        if (stream >= 4 || !b || !offset || !stride) return D3DERR_INVALIDCALL;
        *b = streams[stream];
        if (*b) (*b)->AddRef();
        *offset = *stride = 0;
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* b) override {
        TRACE_BEGIN("SetIndices", {st->name(b)});
        indices = b;
        return st->finish(D3D_OK);
    }
    HRESULT GetIndices(IDirect3DIndexBuffer9** result) override {
        if (!result) return D3DERR_INVALIDCALL;
        *result = indices;
        if (indices) indices->AddRef();
        return D3D_OK;
    }

    HRESULT SetVertexShader(IDirect3DVertexShader9* s) override {
        TRACE_BEGIN("SetVertexShader", {st->name(s)});
        vertexShader = s;
        return st->finish(D3D_OK);
    }
    HRESULT GetVertexShader(IDirect3DVertexShader9** result) override {
        if (!result) return D3DERR_INVALIDCALL;
        *result = vertexShader;
        if (vertexShader) vertexShader->AddRef();
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        std::string values = "{";
        // The values are formatted before the range is checked, so data must hold count * 4 floats
        // even for a call that will be refused.
        for (UINT i = 0; data && i < count * 4; ++i)
            values += (i ? ", " : "") + flt(data[i]);
        TRACE_BEGIN("SetVertexShaderConstantF", {unum(start), values + "}", unum(count)});
        // Start 254 with count 2 ends exactly at 256 and is accepted; count 3 is refused.
        if (!data || start + count > 256) return st->finish(D3DERR_INVALIDCALL);
        // A register is four floats, 16 bytes.
        std::memcpy(vertexConstants[start], data, count * 16);
        return st->finish(D3D_OK);
    }
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override {
        if (!data || start + count > 256) return D3DERR_INVALIDCALL;
        std::memcpy(data, vertexConstants[start], count * 16);
        return D3D_OK;
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* s) override {
        TRACE_BEGIN("SetPixelShader", {st->name(s)});
        pixelShader = s;
        return st->finish(D3D_OK);
    }
    HRESULT GetPixelShader(IDirect3DPixelShader9** result) override {
        if (!result) return D3DERR_INVALIDCALL;
        *result = pixelShader;
        if (pixelShader) pixelShader->AddRef();
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        std::string values = "{";
        for (UINT i = 0; data && i < count * 4; ++i)
            values += (i ? ", " : "") + flt(data[i]);
        TRACE_BEGIN("SetPixelShaderConstantF", {unum(start), values + "}", unum(count)});
        // Pixel programs have 32 constant registers here, against 256 for vertex programs.
        if (!data || start + count > 32) return st->finish(D3DERR_INVALIDCALL);
        std::memcpy(pixelConstants[start], data, count * 16);
        return st->finish(D3D_OK);
    }
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override {
        if (!data || start + count > 32) return D3DERR_INVALIDCALL;
        std::memcpy(data, pixelConstants[start], count * 16);
        return D3D_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        TRACE_BEGIN("DrawPrimitive", {unum(type), unum(start), unum(count)});
        // A draw outside BeginScene and EndScene is refused but still appears in the trace.
        return st->finish(inScene ? D3D_OK : D3DERR_INVALIDCALL);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices, UINT start,
                                 UINT count) override {
        TRACE_BEGIN("DrawIndexedPrimitive",
                    {unum(type), num(base), unum(minIndex), unum(vertices), unum(start), unum(count)});
        // Indexed draws also need an index buffer. DrawIndexedPrimitiveUP unbinds it, so it has to
        // be set again after such a call.
        return st->finish(inScene && indices ? D3D_OK : D3DERR_INVALIDCALL);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override {
        // Turns primitives into vertices to find the size of the caller's data: two triangles are
        // 4 vertices as a strip or fan and 6 as a list, which at a stride of 16 makes 64 or 96
        // bytes. Point lists use one vertex each.
        const UINT vertexCount = type == D3DPT_TRIANGLEFAN || type == D3DPT_TRIANGLESTRIP ? count + 2
                                 : type == D3DPT_TRIANGLELIST                             ? count * 3
                                 : type == D3DPT_LINELIST                                 ? count * 2
                                 : type == D3DPT_LINESTRIP                                ? count + 1
                                                                                          : count;
        const std::size_t bytes = vertices ? static_cast<std::size_t>(vertexCount) * stride : 0;
        // Calls begin() directly instead of TRACE_BEGIN, because the vertices are to be attached
        // to the entry even when the call is programmed to fail.
        const HRESULT programmed =
            st->begin("DrawPrimitiveUP", {unum(type), unum(count), unum(bytes) + " bytes", unum(stride)});
        const auto* first = static_cast<const std::uint8_t*>(vertices);
        // Copied because the application's memory need only be valid during the call. With null
        // vertices, bytes is 0 and the copy is empty.
        st->calls.back().data.assign(first, first + bytes);
        if (FAILED(programmed)) return programmed;
        // Direct3D leaves stream 0 unbound after a draw from user memory, so code that relies on
        // the old binding is noticed here as well.
        streams[0] = nullptr;
        return st->finish(inScene && vertices ? D3D_OK : D3DERR_INVALIDCALL);
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                   const void*, D3DFORMAT format, const void*, UINT stride) override {
        TRACE_BEGIN("DrawIndexedPrimitiveUP",
                    {unum(type), unum(minIndex), unum(vertices), unum(count), unum(format), unum(stride)});
        streams[0] = nullptr;
        indices = nullptr;
        return st->finish(inScene ? D3D_OK : D3DERR_INVALIDCALL);
    }
#undef TRACE_BEGIN

    // Counted: taken in the constructor and released in the destructor, so the Direct3D object
    // outlives its devices.
    fakeDirect3D* parent;
    D3DPRESENT_PARAMETERS parameters;
    // The device owns this surface and autoDepth and deletes them in its destructor; autoDepth is
    // null unless the parameters asked for one.
    fakeSurface* backBuffer = nullptr;
    fakeSurface* autoDepth = nullptr;
    // The three state tables receive Direct3D's defaults in the constructor, so a state that was
    // never set reads back its default, not 0.
    DWORD renderStates[D3DRS_COUNT] = {};
    DWORD stageStates[8][D3DTSS_COUNT] = {};
    DWORD samplerStates[16][D3DSAMP_COUNT] = {};
    std::map<DWORD, D3DMATRIX> transforms;
    std::map<DWORD, D3DLIGHT9> lights;
    std::map<DWORD, bool> lightEnabled;
    D3DMATERIAL9 material{};
    D3DVIEWPORT9 viewport{};
    IDirect3DBaseTexture9* textures[16] = {};
    IDirect3DSurface9* renderTarget = nullptr;
    IDirect3DSurface9* depthStencil = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    DWORD fvf = 0;
    IDirect3DVertexBuffer9* streams[4] = {};
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    float vertexConstants[256][4] = {};
    float pixelConstants[32][4] = {};
    bool inScene = false;
};

// Answers adapter and capability questions from the recorder's public lists and creates the
// devices. An adapter number beyond the list is refused by most methods; the mode count is then 0.
class fakeDirect3D final : public counted<IDirect3D9> {
  public:
    using counted::counted;
#define TRACE_BEGIN(...)                                                                                     \
    if (const HRESULT programmed = st->begin(__VA_ARGS__); FAILED(programmed)) return programmed
    const std::vector<adapter>& adapters() const {
        // A static empty list, so that there is something to return by reference after the
        // recorder has gone.
        static const std::vector<adapter> none;
        return st->owner ? st->owner->adapters : none;
    }
    UINT GetAdapterCount() override {
        // The result is a plain count, so a programmed failure has no effect here: finish()
        // replaces it with D3D_OK.
        st->begin("GetAdapterCount", {});
        st->finish(D3D_OK);
        return static_cast<UINT>(adapters().size());
    }
    HRESULT GetAdapterIdentifier(UINT a, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override {
        TRACE_BEGIN("GetAdapterIdentifier", {unum(a), word(flags)});
        if (!id || a >= adapters().size()) return st->finish(D3DERR_INVALIDCALL);
        *id = adapters()[a].identifier;
        return st->finish(D3D_OK);
    }
    UINT GetAdapterModeCount(UINT a, D3DFORMAT format) override {
        st->begin("GetAdapterModeCount", {unum(a), unum(format)});
        st->finish(D3D_OK);
        // Modes are offered for X8R8G8B8 only; other formats have none, and EnumAdapterModes
        // refuses them.
        if (a >= adapters().size() || format != D3DFMT_X8R8G8B8) return 0;
        return static_cast<UINT>(adapters()[a].modes.size());
    }
    HRESULT EnumAdapterModes(UINT a, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
        TRACE_BEGIN("EnumAdapterModes", {unum(a), unum(format), unum(mode)});
        if (!out || a >= adapters().size() || format != D3DFMT_X8R8G8B8 || mode >= adapters()[a].modes.size())
            return st->finish(D3DERR_INVALIDCALL);
        *out = adapters()[a].modes[mode];
        return st->finish(D3D_OK);
    }
    // The last mode of the adapter's list counts as the current one. With the recorder's initial
    // list that is 1024 x 768 at 75 Hz.
    HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* mode) override {
        TRACE_BEGIN("GetAdapterDisplayMode", {unum(a)});
        if (!mode || a >= adapters().size() || adapters()[a].modes.empty())
            return st->finish(D3DERR_INVALIDCALL);
        *mode = adapters()[a].modes.back();
        return st->finish(D3D_OK);
    }
    HRESULT CheckDeviceType(UINT a, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                            BOOL windowed) override {
        TRACE_BEGIN("CheckDeviceType", {unum(a), unum(type), unum(display), unum(back), num(windowed)});
        return st->finish(D3D_OK);
    }
    HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT format) override {
        TRACE_BEGIN("CheckDeviceFormat",
                    {unum(a), unum(type), unum(adapterFormat), word(usage), unum(rtype), unum(format)});
        if (a >= adapters().size()) return st->finish(D3DERR_INVALIDCALL);
        // The lookup needs the exact pair of usage and format: a format marked unsupported as a
        // render target is still available with usage 0. The resource type is recorded but not
        // considered.
        return st->finish(st->unsupported.count({usage, format}) ? D3DERR_NOTAVAILABLE : D3D_OK);
    }
    HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target,
                                   D3DFORMAT depth) override {
        TRACE_BEGIN("CheckDepthStencilMatch",
                    {unum(a), unum(type), unum(adapterFormat), unum(target), unum(depth)});
        return st->finish(D3D_OK);
    }
    HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE type, D3DCAPS9* caps) override {
        // Shares its name with the device's method, so counts and programmed failures cover both;
        // the arguments tell them apart in a trace.
        TRACE_BEGIN("GetDeviceCaps", {unum(a), unum(type)});
        if (!caps || a >= adapters().size()) return st->finish(D3DERR_INVALIDCALL);
        *caps = st->owner ? st->owner->caps : D3DCAPS9{};
        return st->finish(D3D_OK);
    }
    HRESULT CreateDevice(UINT a, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* p,
                         IDirect3DDevice9** result) override {
        if (result) *result = nullptr;
        // Window handles are written as "window" or "null" because their values differ from run to
        // run, which would make transcripts impossible to compare.
        std::string params = "null";
        if (p)
            params = "{" + unum(p->BackBufferWidth) + ", " + unum(p->BackBufferHeight) + ", " +
                     unum(p->BackBufferFormat) + ", " + unum(p->BackBufferCount) + ", " +
                     unum(p->MultiSampleType) + ", " + unum(p->MultiSampleQuality) + ", " +
                     unum(p->SwapEffect) + ", " + (p->hDeviceWindow ? "window" : "null") + ", " +
                     num(p->Windowed) + ", " + num(p->EnableAutoDepthStencil) + ", " +
                     unum(p->AutoDepthStencilFormat) + ", " + word(p->Flags) + ", " +
                     unum(p->FullScreen_RefreshRateInHz) + ", " + word(p->PresentationInterval) + "}";
        TRACE_BEGIN("CreateDevice", {unum(a), unum(type), focus ? "window" : "null", word(flags), params});
        if (!result || !p || a >= adapters().size()) return st->finish(D3DERR_INVALIDCALL);
        // The constructor takes a reference to this object and numbers the implicit surfaces,
        // without recording a call that would get between begin() and finish().
        auto* d = new fakeDevice(st, this, *p);
        // The recorder's state queries refer to this device from now on, even while an older one
        // is alive.
        st->lastDevice = d;
        *result = d;
        return st->finish(D3D_OK, d);
    }
#undef TRACE_BEGIN
};

template <class Interface>
resource<Interface>::resource(statePtr s, fakeDevice* d) : counted<Interface>(std::move(s)), dev(d) {
    dev->AddRef();
}
template <class Interface> resource<Interface>::~resource() {
    // This may be the last reference and destroy the device, so nothing may use dev after it.
    dev->Release();
}
template <class Interface> HRESULT resource<Interface>::GetDevice(IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *result = dev;
    return D3D_OK;
}

ULONG fakeSurface::AddRef() {
    // The same order of cases as in Release: both must pick the same owner, or the counts drift
    // apart.
    if (container) return container->AddRef();
    if (implicit) return dev->AddRef();
    return ++references;
}
ULONG fakeSurface::Release() {
    if (container) return container->Release();
    if (implicit) return dev->Release();
    const ULONG left = --references;
    if (left == 0) {
        // Saved because the member disappears with the object. The device is released last, as
        // this may destroy it.
        fakeDevice* d = dev;
        delete this;
        d->Release();
    }
    return left;
}
HRESULT fakeSurface::GetDevice(IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *result = dev;
    return D3D_OK;
}
HRESULT fakeSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    // Only texture levels have memory. The call is recorded by the texture, under the texture's
    // number and with the level as an argument. Other surfaces refuse without leaving an entry.
    if (container) return container->LockRect(level, locked, rect, flags);
    return D3DERR_INVALIDCALL;
}
HRESULT fakeSurface::UnlockRect() {
    return container ? container->UnlockRect(level) : D3DERR_INVALIDCALL;
}

fakeDevice::fakeDevice(statePtr s, fakeDirect3D* p, const D3DPRESENT_PARAMETERS& pp)
    : counted(std::move(s)), parent(p), parameters(pp) {
    parent->AddRef();
    backBuffer =
        new fakeSurface(st, this,
                        {pp.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         D3DMULTISAMPLE_NONE, 0, pp.BackBufferWidth, pp.BackBufferHeight});
    // Has to be set before the surface is handed out, or AddRef and Release would use the
    // surface's own count and could delete it behind the device's back.
    backBuffer->implicit = true;
    // Called for its side effect: it fixes the number now, so numbering does not depend on when
    // the application first asks for the surface.
    st->name(backBuffer);
    if (pp.EnableAutoDepthStencil) {
        autoDepth = new fakeSurface(st, this,
                                    {pp.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                                     D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, pp.BackBufferWidth,
                                     pp.BackBufferHeight});
        autoDepth->implicit = true;
        st->name(autoDepth);
    }
    // A new device starts with its own surfaces bound and a viewport that covers the whole back
    // buffer at depth 0..1.
    renderTarget = backBuffer;
    depthStencil = autoDepth;
    viewport = {0, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0, 1};
    // The flag is needed because Direct3D enables the depth test by default only when the device
    // has an automatic depth surface.
    d3d9::applyRenderStateDefaults(renderStates, pp.EnableAutoDepthStencil != FALSE);
    // The stage number matters to the defaults: in Direct3D stage 0 starts out modulating while
    // the later stages are disabled.
    for (DWORD stage = 0; stage < 8; ++stage)
        d3d9::applyStageStateDefaults(stageStates[stage], stage);
    for (auto& sampler : samplerStates)
        d3d9::applySamplerStateDefaults(sampler);
}

fakeDevice::~fakeDevice() {
    // Only when it is this one: destroying an older device must not hide a newer one from the
    // recorder.
    if (st->lastDevice == this) st->lastDevice = nullptr;
    // Deleted directly, because Release on an implicit surface would go to the device that is
    // being destroyed.
    delete backBuffer;
    delete autoDepth;
    parent->Release();
}

HRESULT fakeDevice::GetDirect3D(IDirect3D9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    parent->AddRef();
    *result = parent;
    return D3D_OK;
}

// The factory Direct3DCreate9 calls while a recorder is selected. The context is the address of
// the variable selected, not of a recorder, so it leads to whichever record is current.
IDirect3D9* createTrace(UINT sdkVersion, void* context) {
    auto* st = static_cast<statePtr*>(context);
    (*st)->begin("Direct3DCreate9", {unum(sdkVersion)});
    // Direct3DCreate9 has no error code: a programmed failure shows as a null pointer.
    if (FAILED((*st)->calls.back().result)) return nullptr;
    auto* d = new fakeDirect3D(*st);
    (*st)->finish(D3D_OK, d);
    return d;
}

// The cast is valid because CreateDevice is the only place that stores a device there, and it
// stores a fakeDevice.
fakeDevice* lastDevice(const std::shared_ptr<recorder::state>& st) {
    return static_cast<fakeDevice*>(st->lastDevice);
}

} // namespace

// [SECTION] Recorder
std::string call::text() const {
    // Gives one line such as CreateVertexBuffer(96, 8, 0, 0) = #5, or with a refused length
    // CreateVertexBuffer(0, 8, 0, 0) = 0x8876086C. A call that succeeds without naming an object
    // ends at the parenthesis.
    std::string s = method + "(";
    for (std::size_t i = 0; i < arguments.size(); ++i)
        s += (i ? ", " : "") + arguments[i];
    s += ")";
    if (FAILED(result))
        s += " = " + hex(static_cast<DWORD>(result));
    else if (!created.empty())
        s += " = " + created;
    return s;
}

namespace {
// Has static lifetime because its address is registered as the factory's context.
statePtr selected; // the recorder Direct3DCreate9 answers for
}

// Constructing a recorder makes Direct3DCreate9 return fakes at once, so it has to exist before
// the code under test creates its Direct3D object. Where recorders overlap, the one constructed
// last is used.
recorder::recorder() : shared(std::make_shared<state>()) {
    shared->owner = this;
    adapter a{};
    std::snprintf(a.identifier.Description, sizeof a.identifier.Description, "trace adapter");
    std::snprintf(a.identifier.Driver, sizeof a.identifier.Driver, "trace");
    a.identifier.DriverVersion.u.HighPart = (6 << 16) | 14;
    // Six modes in 4:3: 640 x 480, 800 x 600 and 1024 x 768, each at 60 and 75 Hz. The order
    // counts, as the last one serves as the current display mode.
    for (UINT size : {640u, 800u, 1024u})
        for (UINT rate : {60u, 75u})
            a.modes.push_back({size, size * 3 / 4, rate, D3DFMT_X8R8G8B8});
    adapters.push_back(a);
    // Starts from zero, so a capability not set below is reported as absent. A test can change
    // caps before the application asks.
    std::memset(&caps, 0, sizeof caps);
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxTextureBlendStages = 8;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
    caps.MaxActiveLights = 8;
    // Matches the four stream slots of fakeDevice; likewise the 256 vertex constants and the 8
    // texture stages match its arrays. Higher values here would promise what the fake refuses or
    // does not store.
    caps.MaxStreams = 4;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    // Set before the factory is installed, so createTrace finds a record from its first call.
    selected = shared;
    d3d9::selectImplementation(createTrace, &selected);
}

recorder::~recorder() {
    // Fakes that are still alive keep the shared record, and through this null they see that caps
    // and adapters are gone.
    shared->owner = nullptr;
    // A recorder constructed later may have taken over; its selection is then left in place.
    if (selected == shared) {
        d3d9::selectImplementation(nullptr, nullptr);
        selected.reset();
    }
}

// nth counts from 1 and includes calls already made; 0 means every call. A second setting for the
// same pair replaces the first. A success code for one nth exempts that call from a failure set
// for 0, for instance to let the first call pass and the rest fail.
void recorder::failCall(const std::string& method, int nth, HRESULT result) {
    shared->failures[method][nth] = result;
}

// Formats count as supported until listed here, so the set holds the exceptions only.
void recorder::setFormatSupported(DWORD usage, D3DFORMAT format, bool supported) {
    if (supported)
        shared->unsupported.erase({usage, format});
    else
        shared->unsupported.insert({usage, format});
}

// The live list, not a copy: further calls extend it and may move its elements, so references to
// entries should not be kept across calls. callsOf() returns copies.
const std::vector<call>& recorder::calls() const {
    return shared->calls;
}

std::vector<call> recorder::callsOf(const std::string& method) const {
    std::vector<call> out;
    for (const call& c : shared->calls)
        if (c.method == method) out.push_back(c);
    return out;
}

// Counts the entries in the list, so it starts again at zero after clearCalls(), unlike the count
// that failCall() works with.
int recorder::count(const std::string& method) const {
    int n = 0;
    for (const call& c : shared->calls)
        n += c.method == method;
    return n;
}

std::string recorder::transcript() const {
    std::string s;
    for (const call& c : shared->calls)
        s += c.text() + "\n";
    return s;
}

// Forgets the entries only. Object numbers, programmed failures, their call counts and the device
// state stay, so a test can clear the setup calls and then look at a single frame.
void recorder::clearCalls() {
    shared->calls.clear();
}

// Reads the newest device without recording a call. Without a device, or for a state out of range,
// the answer is 0, which cannot be told from a state that is 0.
DWORD recorder::renderState(D3DRENDERSTATETYPE state) const {
    fakeDevice* d = lastDevice(shared);
    return d && state < D3DRS_COUNT ? d->renderStates[state] : 0;
}

DWORD recorder::textureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const {
    fakeDevice* d = lastDevice(shared);
    return d && stage < 8 && type < D3DTSS_COUNT ? d->stageStates[stage][type] : 0;
}

DWORD recorder::samplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const {
    fakeDevice* d = lastDevice(shared);
    return d && sampler < 16 && type < D3DSAMP_COUNT ? d->samplerStates[sampler][type] : 0;
}

D3DMATRIX recorder::transform(D3DTRANSFORMSTATETYPE state) const {
    D3DMATRIX m = d3d9::identityMatrix();
    // GetTransform leaves no entry in the trace, so asking does not disturb what is being tested.
    // Without a device the identity stays.
    if (fakeDevice* d = lastDevice(shared)) d->GetTransform(state, &m);
    return m;
}

// A borrowed pointer: no reference is added, so the caller must not release it. The same holds for
// renderTarget(), depthStencil() and device().
IDirect3DBaseTexture9* recorder::texture(DWORD stage) const {
    fakeDevice* d = lastDevice(shared);
    return d && stage < 16 ? d->textures[stage] : nullptr;
}

DWORD recorder::fvf() const {
    fakeDevice* d = lastDevice(shared);
    return d ? d->fvf : 0;
}

IDirect3DSurface9* recorder::renderTarget() const {
    fakeDevice* d = lastDevice(shared);
    return d ? d->renderTarget : nullptr;
}

IDirect3DSurface9* recorder::depthStencil() const {
    fakeDevice* d = lastDevice(shared);
    return d ? d->depthStencil : nullptr;
}

bool recorder::inScene() const {
    fakeDevice* d = lastDevice(shared);
    return d && d->inScene;
}

IDirect3DDevice9* recorder::device() const {
    return shared->lastDevice;
}

// Looks the object up without numbering it, so a question from a test cannot shift later numbers.
// Null and objects that have not appeared yet give 0.
int recorder::objectNumber(const void* object) const {
    auto found = shared->numbers.find(object);
    return found == shared->numbers.end() ? 0 : found->second;
}

// The cast gives null for a null pointer and for a buffer of another implementation. Otherwise the
// result is the buffer's own memory, valid while the buffer lives; reading it needs no Lock and
// leaves no entry.
std::vector<std::uint8_t>* bufferBytes(IDirect3DVertexBuffer9* buffer) {
    auto* b = dynamic_cast<fakeVertexBuffer*>(buffer);
    return b ? &b->bytes : nullptr;
}

std::vector<std::uint8_t>* bufferBytes(IDirect3DIndexBuffer9* buffer) {
    auto* b = dynamic_cast<fakeIndexBuffer*>(buffer);
    return b ? &b->bytes : nullptr;
}

std::vector<std::uint8_t>* levelBytes(IDirect3DTexture9* texture, UINT level, int* pitch) {
    auto* t = dynamic_cast<fakeTexture*>(texture);
    // Also refuses a texture that is not one of the fakes, for which the cast gives null. In both
    // cases pitch is left as it was.
    if (!t || level >= t->levels) return nullptr;
    if (pitch) {
        // The same computation as in fakeTexture::LockRect; the two have to stay in step for
        // callers to find the rows.
        const UINT w = t->width >> level ? t->width >> level : 1;
        *pitch = static_cast<int>(w) * bytesPerTexel(t->format);
    }
    return &t->memory[level];
}

} // namespace d3d9trace
