// Textures, surfaces, vertex and index buffers, declarations and shader objects of the OpenGL
// implementation. Lockable resources keep their bytes in memory, laid out as Direct3D hands them
// out; an unlock sends the locked part to GL.
#include "d3d9/gl/glimpl.h"

#include <cstring>
#include <type_traits>

namespace d3d9gl {

namespace {
// Index data only ever goes to GL_ELEMENT_ARRAY_BUFFER and vertex data to GL_ARRAY_BUFFER: WebGL 2
// refuses a buffer on the other of the two once it has been on one.
template <class Interface> constexpr GLenum bufferTarget() {
    // Chosen at compile time from the interface type, so create() and Unlock() of one buffer class
    // bind to the same target.
    return std::is_same_v<Interface, IDirect3DIndexBuffer9> ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

// OpenGL ES 3.0 guarantees 32 combined texture units and OpenGL 3.3 guarantees 48, so index 31
// exists on both profiles.
constexpr GLenum scratchUnit = GL_TEXTURE0 + 31; // uploads bind here, away from the sampled units

// Leaves the scratch unit active. The callers here unbind the texture afterwards but do not select
// another unit, so code that binds a texture for sampling must choose its own unit first.
void bindForUpload(GLuint name) {
    glActiveTexture(scratchUnit);
    glBindTexture(GL_TEXTURE_2D, name);
}

// A null rectangle stands for the whole level and passes. Otherwise it must be non-empty and lie
// inside: on a 64 x 64 level {0, 0, 64, 64} passes, while {10, 10, 10, 20} fails because left
// equals right. The signs of left and top are tested before right and bottom are cast to UINT, so
// a negative edge cannot turn into a large positive one unnoticed.
bool validRect(const RECT* rect, UINT width, UINT height) {
    return !rect ||
           (rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
            static_cast<UINT>(rect->right) <= width && static_cast<UINT>(rect->bottom) <= height);
}
} // namespace

// [SECTION] Surfaces
surface::surface(device* owner, kind k, D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool)
    : dev(owner), what(k), format(format), width(width), height(height), usage(usage), pool(pool) {}

// Takes back the amount countStorage() last added. The renderbuffer is deleted only while the
// device still has a context, since a GL delete needs one to be current.
surface::~surface() {
    storage.targets -= storedBytes;
    if (renderbuffer && dev->context) {
        dev->makeCurrent();
        glDeleteRenderbuffers(1, &renderbuffer);
    }
}

// The count lives in whichever object owns the surface: the texture for a level, the device for an
// implicit surface, and the surface itself otherwise. Holding a level therefore keeps its whole
// texture alive.
ULONG surface::AddRef() {
    if (container) return container->AddRef();
    if (implicit) return dev->AddRef();
    return ++references;
}

// Mirrors AddRef(): only a surface with neither container nor implicit flag reaches its own count
// and deletes itself.
ULONG surface::Release() {
    if (container) return container->Release();
    if (implicit) return dev->Release();
    const ULONG left = --references;
    if (left == 0) {
        // The owner is copied out because dev cannot be read after the delete. The device forgets
        // the surface while the pointer is still valid, and its reference is dropped last, as that
        // may end the device. The constructor takes no such reference, so the code creating a
        // standalone surface has to.
        device* owner = dev;
        owner->forget(this);
        delete this;
        owner->Release();
    }
    return left;
}

// The device comes back with a reference added, which the caller must release.
HRESULT surface::GetDevice(IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *result = dev;
    return D3D_OK;
}

HRESULT surface::GetDesc(D3DSURFACE_DESC* description) {
    if (!description) return D3DERR_INVALIDCALL;
    *description = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return D3D_OK;
}

HRESULT surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (container) return container->LockRect(level, locked, rect, flags);
    return D3DERR_INVALIDCALL; // back buffers and depth buffers are not lockable here
}

// The previous amount is removed before the new one is added, so a repeated call replaces the
// figure instead of adding to it. At 640 x 480 with 4 bytes per pixel it counts 1,228,800. The
// first factor is widened to 64 bits so that the product is not computed in 32.
void surface::countStorage(int bytesPerPixel) {
    storage.targets -= storedBytes;
    storedBytes = std::int64_t(width) * height * bytesPerPixel;
    storage.targets += storedBytes;
}

HRESULT surface::UnlockRect() {
    if (container) return container->UnlockRect(level);
    return D3DERR_INVALIDCALL;
}

// [SECTION] Textures
texture::texture(device* owner, UINT width, UINT height, UINT levels, DWORD usage, const formatInfo* info,
                 D3DPOOL pool)
    : dev(owner), width(width), height(height), levels(levels), usage(usage), info(info), pool(pool) {
    // Held until the last line of the destructor. No GL object exists yet; create() makes it and
    // reports failure.
    dev->AddRef();
}

// Also runs after a failed create(), when the byte counts are still unset and the surface list is
// empty. The device must forget the texture and its levels before they go away.
texture::~texture() {
    dev->forget(this);
    for (auto& level : surfaces)
        dev->forget(level.get());
    if (name) {
        dev->makeCurrent();
        glDeleteTextures(1, &name);
    }
    (usage & D3DUSAGE_RENDERTARGET ? storage.targets : storage.textures) -= storedBytes;
    storage.copies -= copyBytes;
    // Cleared by hand because members are otherwise destroyed after the body, which would be after
    // the device reference is gone. Surface destructors may still look at the device.
    surfaces.clear();
    dev->Release();
}

// Render targets are refused in every pool, and default-pool textures need D3DUSAGE_DYNAMIC.
// create() allocates the memory copy under this same test, which is why LockRect() can index
// memory once it has passed.
bool texture::lockable() const {
    if (usage & D3DUSAGE_RENDERTARGET) return false;
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

// Allocates the GL levels first, then the counters, the memory copies and the level surfaces. A GL
// error returns before any of the latter exist, so nothing has been counted; the texture name
// remains for the destructor to delete.
HRESULT texture::create() {
    dev->makeCurrent();
    // Empties errors left by earlier calls, so the check further down reports on this allocation
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &name);
    ++stats.objectsCreated;
    bindForUpload(name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    storedLevels = levels;
    // GL needs storage for the full chain even when the application asked for fewer levels. At 256
    // x 64 with one level the loop stops at 9, as 256 >> 8 is 1 and 256 >> 9 is 0. The extra
    // levels get no surface and no memory copy, and cannot be locked.
    if (generatesMipmaps())
        while ((width >> storedLevels) || (height >> storedLevels))
            ++storedLevels;
    for (UINT level = 0; level < storedLevels; ++level)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(info->internal),
                     static_cast<GLsizei>(levelWidth(level)), static_cast<GLsizei>(levelHeight(level)), 0,
                     info->external, info->type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000. Without this limit a texture whose chain stops early
    // would be incomplete and could not be sampled with a mipmap filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(storedLevels - 1));
    if (activeProfile().textureSwizzle)
        for (int c = 0; c < 4; ++c) // ES 3.0 has no GL_TEXTURE_SWIZZLE_RGBA
            glTexParameteri(GL_TEXTURE_2D, static_cast<GLenum>(GL_TEXTURE_SWIZZLE_R + c), info->swizzle[c]);
    const GLenum error = glGetError();
    glBindTexture(GL_TEXTURE_2D, 0);
    if (error == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
    if (error != GL_NO_ERROR) return D3DERR_INVALIDCALL;
    // Lock state exists per level the application can see, not per stored level.
    locked.assign(levels, false);
    lockedRect.assign(levels, RECT{});
    // Counted with Direct3D's bytes per texel, which can differ from what GL receives after a
    // conversion.
    for (UINT level = 0; level < storedLevels; ++level)
        storedBytes += std::int64_t(levelWidth(level)) * levelHeight(level) * info->bytes;
    (usage & D3DUSAGE_RENDERTARGET ? storage.targets : storage.textures) += storedBytes;
    // The copy starts as zeros, but they are not sent: the GL levels have no defined content until
    // an unlock uploads to them.
    if (lockable()) {
        memory.resize(levels);
        for (UINT level = 0; level < levels; ++level) {
            memory[level].assign(
                static_cast<std::size_t>(levelWidth(level)) * levelHeight(level) * info->bytes, 0);
            copyBytes += static_cast<std::int64_t>(memory[level].size());
        }
        storage.copies += copyBytes;
    }
    for (UINT level = 0; level < levels; ++level) {
        auto s = std::make_unique<surface>(dev, surface::kind::textureLevel, info->format, levelWidth(level),
                                           levelHeight(level), usage, pool);
        // With the container set, the surface forwards reference counting and locking to this
        // texture. The texture owns it through the unique_ptr, so its own count is not used.
        s->container = this;
        s->level = level;
        surfaces.push_back(std::move(s));
    }
    return D3D_OK;
}

HRESULT texture::GetDevice(IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *result = dev;
    return D3D_OK;
}

HRESULT texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* description) {
    if (level >= levels) return D3DERR_INVALIDCALL;
    return surfaces[level]->GetDesc(description);
}

// The reference is added to the texture, because releasing the returned surface releases its
// container. A level out of range leaves the result null.
HRESULT texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (level >= levels) return D3DERR_INVALIDCALL;
    AddRef();
    *result = surfaces[level].get();
    return D3D_OK;
}

// One lock per level at a time. All checks come before any state changes, so a refused call leaves
// the level as it was.
HRESULT texture::LockRect(UINT level, D3DLOCKED_RECT* lockedOut, const RECT* rect, DWORD flags) {
    if (!lockedOut || level >= levels || !lockable() || locked[level] ||
        !validRect(rect, levelWidth(level), levelHeight(level)))
        return D3DERR_INVALIDCALL;
    // Rows are packed without padding: 100 texels of 4 bytes give a pitch of 400.
    const int pitch = static_cast<int>(levelWidth(level)) * info->bytes;
    RECT whole{0, 0, static_cast<LONG>(levelWidth(level)), static_cast<LONG>(levelHeight(level))};
    const RECT r = rect ? *rect : whole;
    locked[level] = true;
    lockedRect[level] = r;
    if (flags & D3DLOCK_READONLY) lockedRect[level].right = lockedRect[level].left; // nothing to send back
    lockedOut->Pitch = pitch;
    // Points at the rectangle's first texel, while the pitch stays that of the full level. With a
    // pitch of 400 and 4 bytes per texel, left 8 and top 2 give 2 * 400 + 8 * 4 = 832.
    lockedOut->pBits = memory[level].data() + static_cast<std::size_t>(r.top) * pitch + r.left * info->bytes;
    return D3D_OK;
}

// Sends the rectangle remembered by LockRect() from the memory copy to GL, converting it where the
// format asks for that.
HRESULT texture::UnlockRect(UINT level) {
    if (level >= levels || !locked[level]) return D3DERR_INVALIDCALL;
    locked[level] = false;
    const RECT r = lockedRect[level];
    // A read-only lock was stored with zero width and ends here, without touching GL.
    if (r.right <= r.left) return D3D_OK;
    dev->makeCurrent();
    glTimer timer;
    ++stats.uploads;
    bindForUpload(name);
    // Rows of three-byte texels need not end on a multiple of 4: 5 texels take 15 bytes, and GL's
    // default alignment of 4 would skip a byte after each row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::size_t pitch = static_cast<std::size_t>(levelWidth(level)) * info->bytes;
    const std::uint8_t* first = memory[level].data() + r.top * pitch + r.left * info->bytes;
    const auto width = static_cast<unsigned>(r.right - r.left),
               height = static_cast<unsigned>(r.bottom - r.top);
    // D3D9 rule: memory row 0 is the top row, and it is GL row 0 (v = 0 samples it).
    if (info->convert == uploadConversion::none) {
        // Counted in texels, not bytes. It makes GL step by full level rows while it reads a
        // narrower rectangle out of them.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(levelWidth(level)));
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height), info->external, info->type, first);
        // Back to 0, which means packed rows, as the converted branch relies on it without setting
        // it.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        std::vector<std::uint8_t> converted;
        // Reads with the level's pitch and writes packed rows holding just the rectangle, so the
        // upload starts at the beginning of the result.
        convertTexels(*info, first, pitch, width, height, converted);
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height), info->external, info->type, converted.data());
    }
    // The smaller levels are derived from level 0 and would otherwise keep their old content.
    if (generatesMipmaps()) glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return D3D_OK;
}

// Rebuilds the chain from level 0 as it stands in GL, without an upload and without changing the
// memory copy. It does not check generatesMipmaps(); that is left to the caller.
void texture::generateMipmaps() {
    dev->makeCurrent();
    bindForUpload(name);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// [SECTION] Buffers
template <class Interface>
buffer<Interface>::buffer(device* owner, UINT length, DWORD usage, D3DPOOL pool)
    : dev(owner), length(length), usage(usage), pool(pool) {
    dev->AddRef();
}

// The size of bytes matches what was counted at any moment: the full length for a buffer with a
// copy, the locked range for a write-only one destroyed while locked, and 0 otherwise. The device
// reference goes last, since forget() and makeCurrent() need the device.
template <class Interface> buffer<Interface>::~buffer() {
    storage.copies -= static_cast<std::int64_t>(bytes.size());
    if (name) storage.buffers -= length;
    dev->forget(this);
    if (name) {
        dev->makeCurrent();
        glDeleteBuffers(1, &name);
    }
    dev->Release();
}

template <class Interface> HRESULT buffer<Interface>::create() {
    dev->makeCurrent();
    // Stale errors are cleared here so that the result below belongs to this buffer.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (keepsCopy()) {
        bytes.assign(length, 0);
        storage.copies += length;
    }
    glGenBuffers(1, &name);
    ++stats.objectsCreated;
    // The buffer stays bound afterwards. For index buffers the binding is part of the vertex array
    // object bound at the time, so a draw has to bind its own index buffer again.
    glBindBuffer(bufferTarget<Interface>(), name);
    glBufferData(bufferTarget<Interface>(), length, nullptr,
                 (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    const GLenum error = glGetError();
    storage.buffers += length; // the destructor takes it off again, whatever the result
    if (error == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
    return error == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

// Only a static, write-only vertex buffer goes without a copy. create(), Lock() and Unlock() each
// ask again and must get the same answer, because it decides whether bytes holds the whole buffer
// or just the locked range.
template <class Interface> bool buffer<Interface>::keepsCopy() const {
    return (usage & D3DUSAGE_DYNAMIC) || !(usage & D3DUSAGE_WRITEONLY) ||
           std::is_same_v<Interface, IDirect3DIndexBuffer9>;
}

template <class Interface> HRESULT buffer<Interface>::GetDevice(IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *result = dev;
    return D3D_OK;
}

template <class Interface> HRESULT buffer<Interface>::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    if (locked) return D3DERR_INVALIDCALL;
    // Offset 0 with size 0 means the whole buffer. Size 0 at another offset is an empty lock, for
    // which Unlock() uploads nothing.
    if (offset == 0 && size == 0) size = length;
    // Written as a subtraction because offset + size could wrap. With length 100, offset 90 and
    // size 0xFFFFFFF0 the sum would wrap to 74 and pass, whereas size > 10 refuses it.
    if (offset > length || size > length - offset) return D3DERR_INVALIDCALL;
    locked = true;
    lockOffset = offset;
    lockSize = size;
    lockFlags = flags;
    // The pointer stays valid because a kept copy is not resized after create().
    if (keepsCopy()) {
        *data = bytes.data() + offset;
        return D3D_OK;
    }
    // Write-only: nothing is read from the range, so it starts as zeros rather than GL's contents.
    bytes.assign(size, 0);
    storage.copies += size;
    *data = bytes.data();
    return D3D_OK;
}

template <class Interface> HRESULT buffer<Interface>::Unlock() {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    const bool copied = keepsCopy();
    if (!(lockFlags & D3DLOCK_READONLY)) {
        dev->makeCurrent();
        glTimer timer;
        ++stats.uploads;
        const GLenum target = bufferTarget<Interface>();
        glBindBuffer(target, name);
        // Only the locked range is sent again, so the rest of the GL store is undefined after a
        // discard, even though the memory copy still holds the old bytes.
        if ((lockFlags & D3DLOCK_DISCARD) && (usage & D3DUSAGE_DYNAMIC))
            glBufferData(target, length, nullptr, GL_DYNAMIC_DRAW); // a fresh store, no wait
        // A kept copy is indexed from the start of the buffer, a temporary one from the start of
        // the lock. For a lock at offset 256 the source is bytes + 256 or bytes + 0, and the
        // destination is 256 in both cases.
        if (lockSize) glBufferSubData(target, lockOffset, lockSize, bytes.data() + (copied ? lockOffset : 0));
    }
    if (!copied) {
        // Reached after a read-only lock too, as Lock() allocated the range regardless of flags.
        // The size must be read before the swap empties the vector.
        storage.copies -= static_cast<std::int64_t>(bytes.size());
        std::vector<std::uint8_t>().swap(bytes); // given back, not kept for the next lock
    }
    return D3D_OK;
}

// The member definitions are in this file, so each interface in use must be instantiated here for
// other files to link.
template class buffer<IDirect3DVertexBuffer9>;
template class buffer<IDirect3DIndexBuffer9>;

HRESULT vertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* description) {
    if (!description) return D3DERR_INVALIDCALL;
    *description = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    return D3D_OK;
}

HRESULT indexBuffer::GetDesc(D3DINDEXBUFFER_DESC* description) {
    if (!description) return D3DERR_INVALIDCALL;
    *description = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    return D3D_OK;
}

// [SECTION] Declarations
// Fixed-function attribute location of a declaration element; -1 when the pipeline does not read it.
int ffLocation(BYTE usage, BYTE index) {
    // Both position usages share one location; the declaration's pretransformed flag tells them
    // apart.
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

namespace {
// Returns false for a type without a GL equivalent here and then leaves size and glType as the
// caller set them.
bool attributeOf(BYTE type, GLint& size, GLenum& glType, GLboolean& normalized) {
    normalized = GL_FALSE;
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        size = 1, glType = GL_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT2:
        size = 2, glType = GL_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT3:
        size = 3, glType = GL_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT4:
        size = 4, glType = GL_FLOAT;
        return true;
    case D3DDECLTYPE_D3DCOLOR: // bytes B, G, R, A: the vertex programs swizzle them
        size = 4, glType = GL_UNSIGNED_BYTE, normalized = GL_TRUE;
        return true;
    // Not normalised, so a byte of 255 reads as 255.0; the UBYTE4N case below reads it as 1.0.
    case D3DDECLTYPE_UBYTE4:
        size = 4, glType = GL_UNSIGNED_BYTE;
        return true;
    case D3DDECLTYPE_UBYTE4N:
        size = 4, glType = GL_UNSIGNED_BYTE, normalized = GL_TRUE;
        return true;
    case D3DDECLTYPE_SHORT2:
        size = 2, glType = GL_SHORT;
        return true;
    case D3DDECLTYPE_SHORT4:
        size = 4, glType = GL_SHORT;
        return true;
    case D3DDECLTYPE_SHORT2N:
        size = 2, glType = GL_SHORT, normalized = GL_TRUE;
        return true;
    case D3DDECLTYPE_SHORT4N:
        size = 4, glType = GL_SHORT, normalized = GL_TRUE;
        return true;
    case D3DDECLTYPE_USHORT2N:
        size = 2, glType = GL_UNSIGNED_SHORT, normalized = GL_TRUE;
        return true;
    case D3DDECLTYPE_USHORT4N:
        size = 4, glType = GL_UNSIGNED_SHORT, normalized = GL_TRUE;
        return true;
    case D3DDECLTYPE_FLOAT16_2:
        size = 2, glType = GL_HALF_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT16_4:
        size = 4, glType = GL_HALF_FLOAT;
        return true;
    // UDEC3 and DEC3N end up here.
    default:
        return false;
    }
}
} // namespace

vertexDeclaration::vertexDeclaration(device* owner, std::vector<D3DVERTEXELEMENT9> e)
    : dev(owner), elements(std::move(e)), id(owner->nextId()) {
    // Taken for every declaration, including those made from an FVF.
    dev->AddRef();
    for (const D3DVERTEXELEMENT9& element : elements) {
        // Stream 0xFF marks D3DDECL_END. It stays in elements but gets no attribute.
        if (element.Stream == 0xFF) break;
        attributeFormat a{element.Usage,
                          element.UsageIndex,
                          element.Stream,
                          element.Offset,
                          0,
                          GL_FLOAT,
                          GL_FALSE,
                          element.Type == D3DDECLTYPE_D3DCOLOR};
        // The result is not checked: an unsupported type stays in the list with the initial size 0
        // and GL_FLOAT.
        attributeOf(element.Type, a.size, a.type, a.normalized);
        attributes.push_back(a);
        const int location = ffLocation(element.Usage, element.UsageIndex);
        // One bit per fixed-function location whose colour bytes arrive as B, G, R, A. Location
        // 10, for example, sets bit 2 of byte 1.
        if (a.bgra && location >= 0)
            ffBgra[location / 8] = static_cast<std::uint8_t>(ffBgra[location / 8] | 1u << (location % 8));
        const int floats = a.size;
        switch (element.Usage) {
        case D3DDECLUSAGE_POSITIONT:
            pretransformed = true;
            break;
        case D3DDECLUSAGE_NORMAL:
            hasNormal = hasNormal || element.UsageIndex == 0;
            break;
        case D3DDECLUSAGE_PSIZE:
            hasPointSize = true;
            break;
        case D3DDECLUSAGE_COLOR:
            if (element.UsageIndex == 0) hasDiffuse = true;
            if (element.UsageIndex == 1) hasSpecular = true;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            if (element.UsageIndex < maxStages) {
                texCoordSize[element.UsageIndex] = static_cast<std::uint8_t>(floats);
                // The highest set index plus one, not the number of sets: a declaration with sets
                // 0 and 2 gives 3.
                texCoordSets = SDL_max(texCoordSets, element.UsageIndex + 1);
            }
            break;
        default:
            break;
        }
    }
}

vertexDeclaration::~vertexDeclaration() {
    dev->forget(this);
    // The constructor added a device reference in either case. With fromFvf set it is not returned
    // here, so the code that sets the flag has to account for it.
    if (!fromFvf) dev->Release();
}

HRESULT vertexDeclaration::GetDevice(IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *result = dev;
    return D3D_OK;
}

// With a null out this just reports the count. The count includes the end marker and is written
// but not read, so out must have room for all the elements.
HRESULT vertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
    if (!count) return D3DERR_INVALIDCALL;
    if (out) std::memcpy(out, elements.data(), elements.size() * sizeof(D3DVERTEXELEMENT9));
    *count = static_cast<UINT>(elements.size());
    return D3D_OK;
}

// Returns the first match. The pointer refers into the declaration's own list and is valid as long
// as the declaration lives.
const attributeFormat* vertexDeclaration::find(BYTE usage, BYTE index) const {
    for (const attributeFormat& a : attributes)
        if (a.usage == usage && a.usageIndex == index) return &a;
    return nullptr;
}

// Lays the elements out in the fixed FVF order, all in stream 0 and tightly packed. XYZ, a normal
// and one two-float texture coordinate land at offsets 0, 12 and 24, 32 bytes per vertex. When it
// returns false, elements may be partly filled and has no end marker.
bool declarationFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>& elements) {
    elements.clear();
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = static_cast<WORD>(offset + size);
    };
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        break;
    case D3DFVF_XYZRHW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
        break;
    case D3DFVF_XYZW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
        break;
    case 0:
        break;
    default:
        return false; // blend weights are not supported
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15, but the size codes have room for eight sets: set 7 uses
    // bits 30 and 31, and set 8 would shift past the 32-bit word.
    if (sets > 8) return false;
    for (DWORD set = 0; set < sets; ++set) {
        // Two bits per set, starting at bit 16, index both tables below. Code 0 means two floats,
        // 1 three, 2 four and 3 one, so 1 << 18 gives set 1 three floats, or 12 bytes.
        const DWORD format = (fvf >> (16 + 2 * set)) & 3;
        static const BYTE types[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                      D3DDECLTYPE_FLOAT1};
        static const WORD sizes[4] = {8, 12, 16, 4};
        add(types[format], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(set), sizes[format]);
    }
    // The vertexDeclaration constructor stops at this marker, and GetDeclaration() counts it.
    elements.push_back(D3DDECL_END());
    return true;
}

// [SECTION] Shaders
template <class Interface>
shader<Interface>::shader(device* owner, std::vector<DWORD> t, shaderCode::glslShader translatedShader,
                          GLuint gl)
    : dev(owner), tokens(std::move(t)), translated(std::move(translatedShader)), glShader(gl),
      id(owner->nextId()) {
    // The object also takes over the GL shader name and deletes it in the destructor.
    dev->AddRef();
}

template <class Interface> shader<Interface>::~shader() {
    dev->forget(this);
    if (glShader) {
        dev->makeCurrent();
        // GL keeps a deleted shader until it is detached from its programs, so programs already
        // linked with it go on working.
        glDeleteShader(glShader);
    }
    dev->Release();
}

template <class Interface> HRESULT shader<Interface>::GetDevice(IDirect3DDevice9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    dev->AddRef();
    *result = dev;
    return D3D_OK;
}

// Sizes are in bytes: three tokens make 12. A null data pointer asks for the size alone. If the
// caller's buffer is too small, nothing is copied and *size keeps the caller's value.
template <class Interface> HRESULT shader<Interface>::GetFunction(void* data, UINT* size) {
    if (!size) return D3DERR_INVALIDCALL;
    const UINT bytes = static_cast<UINT>(tokens.size() * sizeof(DWORD));
    if (data) {
        if (*size < bytes) return D3DERR_MOREDATA;
        std::memcpy(data, tokens.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
}

template class shader<IDirect3DVertexShader9>;
template class shader<IDirect3DPixelShader9>;

} // namespace d3d9gl
