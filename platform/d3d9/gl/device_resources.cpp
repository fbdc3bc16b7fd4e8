// Creation of the device's resources (textures, vertex and index buffers, render targets,
// depth-stencil surfaces, vertex declarations), dropping the bindings of a resource that goes, and
// the render targets with the framebuffers that hold them.
#include "d3d9/gl/glimpl.h"

namespace d3d9gl {

// Checks each creation request against the format table and the driver's limits, then hands out a
// new object, or an error code with the result pointer cleared. New colour and depth surfaces go
// through prepareFramebuffers, while framebufferFor keeps one framebuffer for each colour and
// depth pair. Binding a target here takes no reference, so forget has to run for an object before
// its memory goes: it clears the device's pointers to it and deletes the programs and framebuffers
// built from it. Changes of binding raise dirty flags instead of touching GL at once.
HRESULT device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** result, HANDLE* sharedHandle) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    const formatInfo* f = findFormat(format);
    const UINT maxSize = static_cast<UINT>(limits().maxTextureSize);
    // The size limit also bounds the shifts of the chain loop below, which must stay under the 32
    // bits of a UINT.
    if (sharedHandle || !f || !f->texture || !width || !height || width > maxSize || height > maxSize)
        return D3DERR_INVALIDCALL;
    // Any other usage bit fails, D3DUSAGE_DEPTHSTENCIL among them. That agrees with
    // direct3d::CheckDeviceFormat, which offers depth formats as surfaces only.
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (!f->renderTarget || pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    // D3D9 rule: a managed resource cannot be dynamic. Both buffer functions below apply the same
    // test.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Counts the levels down to 1x1, led by the longer side. For 256x64, 64 shifts to 0 at 7 but
    // 256 only at 9, so chain ends at 9: 256, 128 and so on to 1.
    UINT chain = 1;
    while ((width >> chain) || (height >> chain))
        ++chain;
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;
    // Comes after the range check, so too long a chain is refused even when the sublevels are
    // generated. A 256x256 request with levels 0 becomes 9, then 1.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) levels = 1; // D3D9 rule: the sublevels are not the program's
    auto* t = new texture(this, width, height, levels, usage, f, pool);
    const HRESULT hr = t->create();
    if (FAILED(hr)) {
        // Disposal goes through Release, as for any COM object; the caller's pointer is still null
        // at this point.
        t->Release();
        return hr;
    }
    // Each level is a surface that can be bound as a target by itself, so each one is prepared,
    // not just the top.
    if (usage & D3DUSAGE_RENDERTARGET)
        for (auto& level : t->surfaces)
            prepareFramebuffers(level.get());
    *result = t;
    return D3D_OK;
}

// Follows the steps of CreateTexture without a format: the FVF code is handed to the buffer
// unchecked, and of the usage bits only the dynamic one is tested, against the managed pool.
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

// The format must be one of the two index formats, since it decides whether an index takes 2 or 4
// bytes.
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

// Size, format and shared handle are checked by CreateTexture. The multisample type, its quality
// and the lockable flag are unnamed because nothing here uses them.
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
    // Must come before the Release below: until the surface is handed out, t holds the only
    // reference the caller could rely on to keep the texture.
    t->GetSurfaceLevel(0, result);
    t->Release(); // the surface's reference keeps the texture
    return D3D_OK;
}

// The storage is a renderbuffer, which can be attached to a framebuffer but not sampled as a
// texture.
HRESULT device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                          DWORD, BOOL, IDirect3DSurface9** result, HANDLE* sharedHandle) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    const formatInfo* f = findFormat(format);
    const UINT maxSize = static_cast<UINT>(limits().maxTextureSize);
    if (sharedHandle || !f || !f->depth || !width || !height || width > maxSize || height > maxSize)
        return D3DERR_INVALIDCALL;
    makeCurrent();
    // GL keeps an error until it is read. Draining old ones first makes the check after the
    // allocation report only what this function caused.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto* s = new surface(this, surface::kind::depthStencil, format, width, height, D3DUSAGE_DEPTHSTENCIL,
                          D3DPOOL_DEFAULT);
    // Taken before the first GL call that can fail, so the surface is in the same state whether
    // Release comes from the failure path or later from the program.
    AddRef();
    glGenRenderbuffers(1, &s->renderbuffer);
    ++stats.objectsCreated;
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, f->internal, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    s->countStorage(f->bytes);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Allocation failure shows up only here, as glRenderbufferStorage returns nothing. Running out
    // of memory keeps its own Direct3D code; other errors become an invalid call.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        s->Release();
        return error == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
    }
    prepareFramebuffers(s);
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
        // The marker may sit at index MAXD3DDECLLENGTH itself: with the usual value of 64, that is
        // 64 elements at 0 to 63 and the marker at 64. Nothing past that index is read.
        if (i > MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL; // no end marker
        // Pushed before the marker test, so the stored list ends with its marker and is never
        // empty.
        list.push_back(elements[i]);
        if (elements[i].Stream == 0xFF) break;
        // Streams 0 to 3 are accepted, matching the MaxStreams of 4 that fillCaps reports.
        if (elements[i].Stream >= 4 || elements[i].Type >= D3DDECLTYPE_UNUSED ||
            elements[i].Type == D3DDECLTYPE_UDEC3 || elements[i].Type == D3DDECLTYPE_DEC3N)
            return D3DERR_INVALIDCALL;
    }
    *result = new vertexDeclaration(this, std::move(list));
    return D3D_OK;
}

// Call it while the object still has its full type, at the latest from the destructor of its
// concrete class: the dynamic_casts below would fail once only a base part is left.
void device::forget(IUnknown* object) {
    // One texture can be bound to several stages, so the loop does not stop at the first match.
    // Bit i of texturesDirty marks stage i.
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
    // An id of 0 means that the object is no shader, so real shader ids have to start above 0.
    if (auto* vs = dynamic_cast<vertexShader*>(object)) {
        shaderId = vs->id;
        std::erase(vertexShaders, vs);
    }
    if (auto* ps = dynamic_cast<pixelShader*>(object)) {
        shaderId = ps->id;
        std::erase(pixelShaders, ps);
    }
    if (shaderId)
        for (auto it = programs.begin(); it != programs.end();) {
            if (it->second->vertexShaderId == shaderId || it->second->pixelShaderId == shaderId) {
                // Cleared before the erase below destroys the program it points to.
                if (currentProgram == it->second.get()) currentProgram = nullptr;
                // Without a context there is no GL object left to delete, but the map entry still
                // has to go.
                if (context) {
                    makeCurrent();
                    glDeleteProgram(it->second->program);
                    // GL may give a deleted name to a new program, so the cached binding must not
                    // keep it.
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
        std::erase(colourTargets, s);
        std::erase(depthSurfaces, s);
        if (renderTarget == s) renderTarget = nullptr;
        if (depthStencil == s) depthStencil = nullptr;
        // A surface can be in several pairs, as colour with different depth surfaces or the
        // reverse, so the whole map is searched.
        for (auto it = framebuffers.begin(); it != framebuffers.end();) {
            if (it->first.first == s || it->first.second == s) {
                if (context) {
                    makeCurrent();
                    glDeleteFramebuffers(1, &it->second);
                }
                // ~0u means that the binding is unknown; 0 would not do, as it names the default
                // framebuffer.
                if (gl.drawFramebuffer == it->second) gl.drawFramebuffer = ~0u;
                it = framebuffers.erase(it);
            } else {
                ++it;
            }
        }
        framebufferDirty = true;
    }
    // A program picked for the old key must not stay current, even if keyDirty was already set
    // before this call.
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
        // GL attaches a combined format at one point for both parts; at the depth point alone, its
        // stencil part would be missing. The format lookup cannot fail for a surface made by
        // CreateDepthStencilSurface, which checked it.
        const bool stencil = findFormat(depth->format)->internal == GL_DEPTH24_STENCIL8 ||
                             findFormat(depth->format)->internal == GL_DEPTH32F_STENCIL8;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depth->renderbuffer);
    }
    // Puts back the binding that gl.drawFramebuffer records. If that is unknown, 0 is bound and
    // the record stays ~0u.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.drawFramebuffer == ~0u ? 0 : gl.drawFramebuffer);
    framebuffers[{colour, depth}] = fb;
    return fb;
}

// Index 0 is the only target, as NumSimultaneousRTs in fillCaps says. A surface of another device
// is refused because its GL names belong to that device.
HRESULT device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
    if (index != 0) return D3DERR_INVALIDCALL;
    surface* s = asSurface(target);
    if (!s || !(s->usage & D3DUSAGE_RENDERTARGET) || s->dev != this) return D3DERR_INVALIDCALL;
    if (renderTarget != s) {
        // What was drawn into a texture that generates its sublevels reaches them when drawing moves on.
        if (renderTarget && renderTarget->container && renderTarget->container->generatesMipmaps())
            renderTarget->container->generateMipmaps();
        renderTarget = s;
        framebufferDirty = true;
    }
    // Direct3D resets the viewport to the whole new target.
    D3DVIEWPORT9 full{0, 0, s->width, s->height, 0.0f, 1.0f};
    // Runs even when the target is unchanged, so setting the same surface again also resets the
    // viewport.
    SetViewport(&full);
    return D3D_OK;
}

HRESULT device::GetRenderTarget(DWORD index, IDirect3DSurface9** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    // Index 0 with nothing bound is a valid question with no answer, as after forget dropped the
    // target; other indexes are a wrong call.
    if (index != 0 || !renderTarget) return index != 0 ? D3DERR_INVALIDCALL : D3DERR_NOTFOUND;
    renderTarget->AddRef();
    *result = renderTarget;
    return D3D_OK;
}

// Null is valid and detaches the depth buffer; framebufferFor then builds a framebuffer with no
// depth attachment.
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
    // The caller owns this reference and must release it; the binding itself holds none.
    depthStencil->AddRef();
    *result = depthStencil;
    return D3D_OK;
}

} // namespace d3d9gl
