// The flush before a draw: what the Set* calls marked dirty goes to GL, in one order
// (prepareDraw), each group comparing with the cached GL state so only real changes reach the driver.
#include "d3d9/gl/convert.h"
#include "d3d9/gl/glimpl.h"

#include <cstring>
#include <string>

namespace d3d9gl {

namespace {
// How many cached GL settings differ between two snapshots: one GL call each.
std::uint64_t changedSettings(const glState& a, const glState& b) {
    // Each comparison adds 0 or 1. The viewport, depth range and bound program are outside this
    // count, and so are the stencil function, operations and write mask, which flushFixedState
    // sends without a cached copy.
    std::uint64_t n = 0;
    n += a.depthTest != b.depthTest;
    n += a.depthMask != b.depthMask;
    n += a.blend != b.blend;
    n += a.cull != b.cull;
    n += a.stencil != b.stencil;
    n += a.depthFunc != b.depthFunc;
    n += a.cullFace != b.cullFace;
    n += a.fillMode != b.fillMode;
    // The four factors travel in one glBlendFuncSeparate call, so they count once however many of
    // them differ. The two equations below are joined for the same reason.
    n += (a.blendSrc != b.blendSrc || a.blendDst != b.blendDst || a.blendSrcAlpha != b.blendSrcAlpha ||
          a.blendDstAlpha != b.blendDstAlpha);
    n += (a.blendEquation != b.blendEquation || a.blendEquationAlpha != b.blendEquationAlpha);
    n += a.colorWrite != b.colorWrite;
    return n;
}

} // namespace

// Returns false when there is no render target or no program could be made for the state. The
// order matters: the context comes first because GL calls act on the current one, the framebuffer
// comes before the fixed state because bindFramebuffer can set fixedStateDirty, and the program
// comes before the uniforms because glUniform writes to the program in use.
bool device::prepareDraw(D3DPRIMITIVETYPE type) {
    makeCurrent();
    bindFramebuffer();
    // Leaving here keeps the fixed-state, texture and sampler dirty marks, so the next draw that
    // has a target still sends them.
    if (!renderTarget) return false;
    flushFixedState();
    applyViewport();
    flushTextures();
    linkedProgram* p = chooseProgram(type);
    if (!p) return false;
    // chooseProgram may link a new program, and link already puts it in use and records it in
    // gl.program. The comparison therefore has to follow that call.
    if (gl.program != p->program) {
        glUseProgram(p->program);
        gl.program = p->program;
        ++stats.stateChanges;
    }
    // Pre-transformed depth is clamped to 0..1 by the generated vertex program, and every vertex
    // program writes its point size (ES has neither depth clamping nor glPointSize).
    const GLint pointDraw = type == D3DPT_POINTLIST;
    // Uniform values live in the program object, so the last value sent is kept per program and
    // survives switching to another one. A negative location means the program has no such
    // uniform.
    if (p->pointDraw >= 0 && pointDraw != p->pointDrawValue) {
        glUniform1i(p->pointDraw, pointDraw);
        p->pointDrawValue = pointDraw;
    }
    uploadUniforms(*p);
    return true;
}

// GL_FRAMEBUFFER sets the draw and the read binding together, so the read side follows the render
// target too. The name is compared first because a dirty mark does not prove that a different
// framebuffer results.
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

// There is no dirty mark here: the values are compared on each draw. Uniforms derived from the
// viewport are handled apart, by viewportRev in uploadUniforms.
void device::applyViewport() {
    const GLint x = static_cast<GLint>(viewportState.X), y = static_cast<GLint>(viewportState.Y);
    const GLint w = static_cast<GLint>(viewportState.Width), h = static_cast<GLint>(viewportState.Height);
    if (gl.viewport[0] != x || gl.viewport[1] != y || gl.viewport[2] != w || gl.viewport[3] != h) {
        glViewport(x, y, w, h); // rows are Direct3D rows (flipped storage)
        gl.viewport[0] = x, gl.viewport[1] = y, gl.viewport[2] = w, gl.viewport[3] = h;
    }
    if (gl.depthRange[0] != viewportState.MinZ || gl.depthRange[1] != viewportState.MaxZ) {
        activeProfile().depthRange(viewportState.MinZ, viewportState.MaxZ);
        gl.depthRange[0] = viewportState.MinZ, gl.depthRange[1] = viewportState.MaxZ;
    }
}

// Nearly every group compares, calls GL and stores the new value in gl. The store matters as much
// as the call: if the cache disagreed with GL, a later change could look like no change and never
// be sent.
void device::flushFixedState() {
    if (!fixedStateDirty) return;
    fixedStateDirty = false;
    const glState before = gl;
    // Adds the number of changed settings when the function ends. The member after refers to the
    // live cache and so sees everything stored below, while the snapshot is a copy. The counter
    // must be declared after the snapshot, because locals are destroyed in reverse order.
    struct counted {
        const glState& before;
        const glState& after;
        ~counted() { stats.stateChanges += changedSettings(before, after); }
    } counter{before, gl};
    const DWORD* rs = renderStates;
    // Without a depth surface the test is off whatever the render state says. Both D3DZB_TRUE and
    // D3DZB_USEW turn it on.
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
    // While culling is off the face is neither sent nor cached, so gl.cullFace keeps what GL last
    // received. Going from CCW to NONE to CW sends no face at NONE and GL_FRONT at CW.
    if (cull && cullFace != gl.cullFace) {
        glCullFace(cullFace);
        gl.cullFace = cullFace;
    }
    // Profiles without glPolygonMode draw fill modes at the draw (issue).
    const DWORD fillMode = rs[D3DRS_FILLMODE];
    // The cache is updated only on the path that calls polygonMode, so it describes GL's own mode
    // and not the one the application asked for.
    if (fillMode != gl.fillMode && activeProfile().fill == fillPath::polygonMode) {
        activeProfile().polygonMode(fillMode);
        gl.fillMode = fillMode;
    }
    const bool blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    if (blend != gl.blend) {
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        gl.blend = blend;
    }
    // Factors and equations are left alone while blending is off. Changes made meanwhile are not
    // lost, because the flush that turns blending on reads the render states afresh.
    if (blend) {
        // A target format without alpha (X8R8G8B8) is stored without alpha, so GL reads its
        // destination alpha as 1 in blending, as Direct3D 9 does.
        auto factors = [](DWORD src, DWORD dst, GLenum& s, GLenum& d) {
            // The two BOTH modes fix both factors and ignore dst: a source of
            // D3DBLEND_BOTHSRCALPHA with a destination of D3DBLEND_ONE still gives GL_SRC_ALPHA
            // and GL_ONE_MINUS_SRC_ALPHA.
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
        // Without separate alpha blending, the alpha channel takes the colour factors and
        // equation, so the one separate GL call serves both cases.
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
    // Bits 0 to 3 are red, green, blue and alpha. A mask of 0x7 writes the colours and leaves
    // alpha untouched; higher bits are dropped so that they cannot cause a needless call.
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
        // These three calls have no comparison: they repeat on each fixed-state flush while the
        // stencil test is on. With the test off they are skipped, and the flush that enables it
        // sends the current values.
        glStencilFunc(compareOf(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
                      rs[D3DRS_STENCILMASK]);
        glStencilOp(stencilOpOf(rs[D3DRS_STENCILFAIL]), stencilOpOf(rs[D3DRS_STENCILZFAIL]),
                    stencilOpOf(rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    }
}

// Both loops visit only the set bits: __builtin_ctz gives the lowest one and dirty &= dirty - 1
// clears it. A mask of 0b1010 handles unit 1, then unit 3, then stops. The shared marks are
// cleared after each loop, since the loops work on copies.
void device::flushTextures() {
    for (std::uint32_t dirty = texturesDirty; dirty; dirty &= dirty - 1) {
        const int unit = __builtin_ctz(dirty);
        auto* t = static_cast<texture*>(textures[unit]);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        // An empty unit gets blackTexture, so a program that samples it still has a texture object
        // to read.
        glBindTexture(GL_TEXTURE_2D, t ? t->name : blackTexture);
        ++stats.stateChanges;
    }
    texturesDirty = 0;
    for (std::uint32_t dirty = samplersDirty; dirty; dirty &= dirty - 1) {
        const int unit = __builtin_ctz(dirty);
        const DWORD* s = samplerStates[unit];
        const GLuint sampler = samplers[unit];
        ++stats.stateChanges;
        const bool mirrorClamp = limits().mirrorClamp;
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S,
                            static_cast<GLint>(addressOf(s[D3DSAMP_ADDRESSU], mirrorClamp).wrap));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T,
                            static_cast<GLint>(addressOf(s[D3DSAMP_ADDRESSV], mirrorClamp).wrap));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R,
                            static_cast<GLint>(addressOf(s[D3DSAMP_ADDRESSW], mirrorClamp).wrap));
        // D3DTEXF_ANISOTROPIC is above D3DTEXF_LINEAR, so it counts as linear here and for
        // minification.
        const bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum minFilter;
        // GL packs the minification and mip filters into one value. Linear minification with a
        // point mip filter gives GL_LINEAR_MIPMAP_NEAREST; without a mip filter the plain modes
        // keep sampling on the base level.
        if (s[D3DSAMP_MIPFILTER] == D3DTEXF_NONE)
            minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        else if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        // D3DSAMP_MAXMIPLEVEL names the largest level allowed, which is the lowest level number,
        // hence GL's minimum LOD. A value of 2 keeps levels 0 and 1 from being used.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(s[D3DSAMP_MAXMIPLEVEL]));
        activeProfile().samplerExtras(sampler, bitsFloat(s[D3DSAMP_MIPMAPLODBIAS]), s[D3DSAMP_BORDERCOLOR]);
    }
    samplersDirty = 0;
}

// Needs p to be the program in use. Each program remembers the revision it last received for each
// group: with transformsRev at 7, a program that holds 5 gets the matrices, and one that holds 7
// gets nothing even if others ran in between.
void device::uploadUniforms(linkedProgram& p) {
    // Must run before the blocks below, which make the revisions equal. Each of these three groups
    // counts as one change however many uniforms it sends.
    stats.stateChanges +=
        (p.transforms != transformsRev) + (p.viewport != viewportRev) + (p.factors != factorsRev);
    if (p.transforms != transformsRev) {
        p.transforms = transformsRev;
        // Row-vector order: world is applied first, then view. The product serves the world-view
        // uniform, the normal matrix and the full transform.
        const D3DMATRIX wv = multiply(world, view);
        if (p.worldViewProj >= 0) {
            // Uploaded untransposed: GLSL's column-major reading makes M * v equal Direct3D's v x M.
            const D3DMATRIX wvp = multiply(wv, projection);
            glUniformMatrix4fv(p.worldViewProj, 1, GL_FALSE, &wvp.m[0][0]);
        }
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
        // The clip range of -1 to 1 spans the whole width, so half a pixel is 1/w: 1/640 for a
        // width of 640, and 1/480 for a height of 480.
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
            // The array is sent from the location of its first element in one call, so a change to
            // a single stage constant resends them all.
            float c[maxStages][4];
            for (int i = 0; i < maxStages; ++i)
                colourOf(stageStates[i][D3DTSS_CONSTANT], c[i]);
            glUniform4fv(p.stageConstants, maxStages, &c[0][0]);
        }
        // Only the low 8 bits count and they stay on the 0 to 255 scale: 0x180 is sent as 128.0.
        if (p.alphaRef >= 0) glUniform1f(p.alphaRef, static_cast<float>(renderStates[D3DRS_ALPHAREF] & 0xFF));
    }
    if (p.vertexConstants >= 0 && p.vertexConstantsRev != vertexConstantsRev) uploadConstants(p, false);
    if (p.pixelConstants >= 0 && p.pixelConstantsRev != pixelConstantsRev) uploadConstants(p, true);
    // Tells the program, per unit, whether U and V need folding in the shader because the
    // sampler's wrap mode cannot do it. It depends on addressRev, apart from samplersDirty,
    // because each program holds its own copy.
    if (p.foldRev != addressRev) {
        p.foldRev = addressRev;
        const bool mirrorClamp = limits().mirrorClamp;
        for (int unit = 0; unit < 16; ++unit)
            if (p.fold[unit] >= 0)
                glUniform2f(
                    p.fold[unit],
                    addressOf(samplerStates[unit][D3DSAMP_ADDRESSU], mirrorClamp).foldInShader ? 1.0f : 0.0f,
                    addressOf(samplerStates[unit][D3DSAMP_ADDRESSV], mirrorClamp).foldInShader ? 1.0f : 0.0f);
    }
    if (p.lightingRev != lighting.revision) {
        p.lightingRev = lighting.revision;
        // link looks up the lighting locations only for programs without a vertex shader, so
        // p.lighting must not be used for the others.
        if (!p.vertexShaderId) uploadLighting(p.lighting, p.key, lighting);
        if (p.pointSizeState >= 0) glUniform1f(p.pointSizeState, SDL_max(1.0f, lighting.pointSize));
    }
}

// The registers set since the program last received its constants, as one span. Registers never set
// are zero in the device and in a new program alike.
void device::uploadConstants(linkedProgram& p, bool pixel) {
    // set holds, for each register, the revision at which it was last written. Comparing it with
    // the revision the program received finds what is new to this program.
    const int registers = pixel ? 32 : 256;
    const std::uint64_t* set = pixel ? pixelConstantSet : vertexConstantSet;
    std::uint64_t& received = pixel ? p.pixelConstantsRev : p.vertexConstantsRev;
    int first = 0, last = registers - 1;
    // Trims both ends only. If registers 4 and 10 are newer, the span is 4 to 10 and seven
    // registers are sent, the unchanged ones between them included.
    while (first < registers && set[first] <= received)
        ++first;
    while (last > first && set[last] <= received)
        --last;
    // received refers to the program's own field, so it may change only after both loops have
    // compared against the old value. It is updated even when nothing is sent, which spares the
    // next draw the scan.
    received = pixel ? pixelConstantsRev : vertexConstantsRev;
    if (first == registers) return;
    std::vector<GLint>& at = pixel ? p.pixelConstantAt : p.vertexConstantAt;
    // Locations are looked up by name once per starting register and then kept, because building
    // the string and asking the driver on each draw would be slow.
    if (at.empty()) at.assign(static_cast<std::size_t>(registers), unknownLocation);
    if (at[first] == unknownLocation)
        at[first] =
            first == 0
                ? (pixel ? p.pixelConstants : p.vertexConstants)
                : glGetUniformLocation(p.program,
                                       ((pixel ? "zt_pc[" : "zt_vc[") + std::to_string(first) + "]").c_str());
    if (at[first] < 0) return; // beyond what the program reads
    const float* values = pixel ? &pixelConstants[first][0] : &vertexConstants[first][0];
    // The span may run past the end of the program's array; GL ignores the elements beyond it.
    glUniform4fv(at[first], last - first + 1, values);
}

// Points the vertex attributes at the buffers for one draw. A negative or missing location, or a
// stream without a buffer, leaves that attribute array disabled.
void device::bindInputs(linkedProgram& p, GLuint upBuffer, UINT upOffset, UINT upStride, INT baseVertex) {
    // Which GL buffer, offset and stride each stream reads from.
    GLuint names[4];
    UINT offsets[4], strides[4];
    for (int s = 0; s < 4; ++s) {
        names[s] = streams[s].buffer ? streams[s].buffer->name : 0;
        offsets[s] = streams[s].offset;
        strides[s] = streams[s].stride;
    }
    // upBuffer replaces stream 0 for this draw only: the local copies change, the device's streams
    // do not.
    if (upBuffer) {
        names[0] = upBuffer;
        offsets[0] = upOffset;
        strides[0] = upStride;
    }
    // The base vertex is folded into the offsets, in 64 bits because it may be negative: offset
    // 400, stride 32 and base vertex -10 give 400 - 320 = 80.
    for (int s = 0; s < 4; ++s) // the caller made sure no stream starts before its buffer
        offsets[s] = static_cast<UINT>(std::int64_t(offsets[s]) + std::int64_t(baseVertex) * strides[s]);
    // Everything that decides the attribute pointers goes into the signature. The program belongs
    // to it because locations can differ between programs. Any new input to the setup below must
    // be added, or a change in it would be skipped as a repeat.
    const std::uint64_t signature[8] = {
        reinterpret_cast<std::uintptr_t>(&p),
        declaration->id,
        (static_cast<std::uint64_t>(names[0]) << 32) | names[1],
        (static_cast<std::uint64_t>(names[2]) << 32) | names[3],
        (static_cast<std::uint64_t>(offsets[0]) << 32) | offsets[1],
        (static_cast<std::uint64_t>(offsets[2]) << 32) | offsets[3],
        (static_cast<std::uint64_t>(strides[0]) << 32) | strides[1],
        (static_cast<std::uint64_t>(strides[2]) << 32) | strides[3],
    };
    if (std::memcmp(signature, inputSignature, sizeof signature) == 0) return;
    std::memcpy(inputSignature, signature, sizeof signature);
    ++stats.stateChanges;
    std::uint32_t used = 0;
    GLuint bound = 0;
    auto bind = [&](int location, const attributeFormat& a) {
        if (location < 0 || location >= 16 || !names[a.stream]) return;
        // glVertexAttribPointer captures the buffer bound at the time of the call, so the binding
        // must come first. bound starts at 0 and names of 0 were turned away above, so the first
        // attribute always binds.
        if (names[a.stream] != bound) glBindBuffer(GL_ARRAY_BUFFER, bound = names[a.stream]);
        glVertexAttribPointer(
            static_cast<GLuint>(location), a.size, a.type, a.normalized,
            static_cast<GLsizei>(strides[a.stream]),
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offsets[a.stream] + a.offset)));
        used |= 1u << location;
    };
    if (p.vertexProgram) {
        GLint bgra = 0; // D3DCOLOR inputs, which the program swizzles
        for (const shaderCode::declaration& input : p.vertexProgram->inputs) {
            // An input the declaration does not supply gives null: its array stays off and the
            // shader reads GL's constant attribute value.
            const attributeFormat* a =
                declaration->find(static_cast<BYTE>(input.usage), static_cast<BYTE>(input.usageIndex));
            if (a) bind(static_cast<int>(input.number), *a);
            if (a && a->bgra) bgra |= 1 << input.number;
        }
        if (p.bgraInputs >= 0 && bgra != p.bgraInputsValue) {
            glUniform1i(p.bgraInputs, bgra);
            p.bgraInputsValue = bgra;
        }
    } else {
        for (const attributeFormat& a : declaration->attributes)
            bind(ffLocation(a.usage, a.usageIndex), a);
    }
    // Only the arrays whose use changed are switched.
    for (std::uint32_t changed = used ^ enabledAttributes; changed; changed &= changed - 1) {
        const GLuint location = static_cast<GLuint>(__builtin_ctz(changed));
        if (used & (1u << location))
            glEnableVertexAttribArray(location);
        else
            glDisableVertexAttribArray(location);
    }
    enabledAttributes = used;
}

} // namespace d3d9gl
