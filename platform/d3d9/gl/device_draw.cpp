// Clear and the draw calls: validation, the flush, vertex input and the GL draw; draws from memory
// go through the stream buffers.
#include "d3d9/gl/convert.h"
#include "d3d9/gl/fill.h"
#include "d3d9/gl/glimpl.h"

#include <algorithm>
#include <cstring>

namespace d3d9gl {

namespace {
constexpr GLsizei largeDrawVertices = 60000; // a whole 65535-vertex buffer of the show's meshes

// Turns a Direct3D primitive count into a GL mode and vertex count. Ten triangles need 30 vertices
// as a list but 12 as a strip or fan; ten lines need 20 as a list and 11 as a strip. For an
// unknown type it returns false and leaves both outputs unset, so callers must test the result
// before reading them. Zero primitives still give 2 for a strip or fan, which is why the draw
// calls return early on a zero count.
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
} // namespace

// Clears through glClear with the scissor box standing in for Direct3D's rectangles. GL clears
// obey the write masks, so each mask is opened for the buffers being cleared and put back at the
// end from the recorded state; without that, the next draw would write with the wrong masks.
HRESULT device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                      DWORD stencil) {
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    // Asking for depth or stencil with no depth surface fails the whole call, before any buffer
    // has been touched. The surface must be known to exist before the next line reads its format.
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
        // Depth is limited to 0..1 before it reaches the profile, so a z of 1.5 clears to 1.0.
        activeProfile().clearDepth(SDL_clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE); // Direct3D clears depth whatever ZWRITEENABLE says
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        // Only the low eight bits count: a stencil value of 0x1FF clears to 0xFF.
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // The viewport bounds the clear. Framebuffers are stored flipped, so Direct3D rows are GL rows.
    glEnable(GL_SCISSOR_TEST);
    const LONG vx0 = static_cast<LONG>(viewportState.X), vy0 = static_cast<LONG>(viewportState.Y);
    const LONG vx1 = vx0 + static_cast<LONG>(viewportState.Width),
               vy1 = vy0 + static_cast<LONG>(viewportState.Height);
    // With no rectangles the whole viewport is cleared.
    if (!count) {
        glScissor(vx0, vy0, vx1 - vx0, vy1 - vy0);
        glClear(mask);
    }
    for (DWORD i = 0; i < count; ++i) {
        // Each rectangle is cut to the viewport. With a viewport from 0 to 640, a rectangle from x
        // 600 to 700 clears 600 to 640, a scissor width of 40.
        const LONG x0 = SDL_max(rects[i].x1, vx0), y0 = SDL_max(rects[i].y1, vy0);
        const LONG x1 = SDL_min(rects[i].x2, vx1), y1 = SDL_min(rects[i].y2, vy1);
        // A rectangle outside the viewport, or an inverted one, leaves nothing to clear. It must
        // be skipped, because glScissor rejects a negative size and the clear would then use the
        // previous box.
        if (x1 <= x0 || y1 <= y0) continue;
        glScissor(x0, y0, x1 - x0, y1 - y0);
        glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    // The bits are red 1, green 2, blue 4 and alpha 8, so a stored value of 7 restores colour
    // writes with alpha off.
    const DWORD cw = gl.colorWrite;
    glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);
    glDepthMask(gl.depthMask ? GL_TRUE : GL_FALSE);
    glStencilMask(renderStates[D3DRS_STENCILWRITEMASK] & 0xFF);
    return D3D_OK;
}

// Appends data to the shared vertex stream buffer and returns its byte offset. The offset is
// rounded up to a multiple of alignment, which must not be zero: with 100 bytes used and a stride
// of 24 the data goes to 120. Callers pass the vertex stride, so the offset is also a whole number
// of vertices.
UINT device::streamUpload(const void* data, UINT size, UINT alignment) {
    UINT position = (streamPosition + alignment - 1) / alignment * alignment;
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    if (position + size > streamSize) {
        // The store grows only when a single upload is larger than all of it, in steps of 64 KB:
        // 70000 bytes make it 131072. Otherwise the same size is allocated again, and draws
        // already issued keep reading the old store.
        if (size > streamSize) streamSize = (size + 0xFFFF) & ~0xFFFFu;
        glBufferData(GL_ARRAY_BUFFER, streamSize, nullptr, GL_STREAM_DRAW); // a fresh store, no wait
        position = 0;
        // The recorded input signature described bindings made before the store was replaced, so
        // it is wiped along with it.
        std::memset(inputSignature, 0, sizeof inputSignature);
    }
    glBufferSubData(GL_ARRAY_BUFFER, position, size, data);
    ++stats.uploads;
    streamPosition = position + size;
    return position;
}

// The index counterpart of streamUpload. Offsets are rounded up to 4 bytes, so 16-bit and 32-bit
// indices can follow each other in one buffer: after 10 bytes the next upload starts at 12. The
// stream index buffer is left bound, and the fill mode draw in issue relies on that.
UINT device::streamIndexUpload(const void* data, UINT size) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndexBuffer);
    UINT position = (streamIndexPosition + 3) & ~3u;
    if (position + size > streamIndexSize) {
        if (size > streamIndexSize) streamIndexSize = (size + 0xFFFF) & ~0xFFFFu;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, streamIndexSize, nullptr, GL_STREAM_DRAW);
        position = 0;
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, position, size, data);
    ++stats.uploads;
    streamIndexPosition = position + size;
    return position;
}

// The last step of each draw call; the program and vertex inputs must already be bound. A null
// source means consecutive vertices from first, otherwise the corners come from the index source.
// Where the profile draws fill modes as primitives, wireframe and point fill are rebuilt as a new
// index list, and the plain draw below is the fallback when that list can't be made.
void device::issue(D3DPRIMITIVETYPE type, UINT primitiveCount, GLenum mode, GLsizei count, GLint first,
                   const indexSource* source) {
    glTimer timer;
    ++stats.drawCalls;
    const DWORD fill = renderStates[D3DRS_FILLMODE];
    if (activeProfile().fill == fillPath::primitives && fill != D3DFILL_SOLID) {
        // Gives the vertex number of the i-th corner, from the CPU copy of the indices if there
        // are any. That memory already starts at the draw's first index, so i counts from 0. The
        // memcpy allows for index data that isn't aligned.
        auto vertexAt = [&](std::uint32_t i) -> std::uint32_t {
            if (!source) return static_cast<std::uint32_t>(first) + i;
            const std::uint8_t* at = source->memory + static_cast<std::size_t>(i) * source->size;
            if (source->size == 4) {
                std::uint32_t v;
                std::memcpy(&v, at, 4);
                return v;
            }
            std::uint16_t v;
            std::memcpy(&v, at, 2);
            return v;
        };
        const fillPrimitive primitive = fill == D3DFILL_POINT ? fillPrimitive::points : fillPrimitive::lines;
        // D3D9 rule: culling comes before the fill mode. Lines have no facing, so with culling on the
        // vertices' clip positions are captured (transform feedback) and the culled triangles left out.
        std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t)> culled;
        // If culling is off or the capture fails, culled stays empty and no facing test is handed
        // to fillIndices.
        std::uint32_t lowest = 0;
        if (gl.cull && capturePositions(type, primitiveCount, vertexAt, lowest)) {
            const GLenum cullFace = gl.cullFace;
            // The captured array begins at the lowest vertex used, with four floats for each one:
            // with lowest 100, vertex 102 starts at float 8. clipPositions is read through this,
            // so it must not change until fillIndices has finished.
            culled = [this, lowest, cullFace](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
                const bool front =
                    counterClockwise(&clipPositions[4 * (a - lowest)], &clipPositions[4 * (b - lowest)],
                                     &clipPositions[4 * (c - lowest)]);
                return cullFace == GL_BACK ? !front : front;
            };
        }
        if (fillIndices(type, primitiveCount, primitive, vertexAt, culled, fillScratch)) {
            const UINT position =
                streamIndexUpload(fillScratch.data(), static_cast<UINT>(fillScratch.size() * 4));
            glDrawElements(primitive == fillPrimitive::points ? GL_POINTS : GL_LINES,
                           static_cast<GLsizei>(fillScratch.size()), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(static_cast<std::uintptr_t>(position)));
            return;
        }
    }
    if (!source) {
        glDrawArrays(mode, first, count);
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, source->buffer);
        glDrawElements(mode, count, source->size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(source->offset)));
    }
    // A software rasteriser bins every triangle of a frame before it draws any: a sculpture's
    // 137,000 triangles hold some 40 MB of bins. After a large draw it rasterises what it has
    // binned, and the next draw reuses that memory (the pictures are the same).
    if (softwareRasteriser && count >= largeDrawVertices) glFlush();
}

// Runs the draw's vertices through the current program and copies their clip positions into
// clipPositions. The whole range from the lowest to the highest vertex is captured, gaps included,
// so a position can be found by subtracting lowest. The program must have been linked with
// gl_Position as its feedback output, as link does for this fill path.
bool device::capturePositions(D3DPRIMITIVETYPE type, UINT primitiveCount,
                              const std::function<std::uint32_t(std::uint32_t)>& vertexAt,
                              std::uint32_t& lowest) {
    const std::uint32_t corners = type == D3DPT_TRIANGLELIST ? 3 * primitiveCount : primitiveCount + 2;
    std::uint32_t highest = 0;
    lowest = ~0u;
    for (std::uint32_t i = 0; i < corners; ++i) {
        const std::uint32_t v = vertexAt(i);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // Each position is four floats, 16 bytes. Vertices 100 to 103 make 4 positions and 64 bytes.
    const GLsizeiptr bytes = GLsizeiptr(highest - lowest + 1) * 16;
    // This also sets the general feedback binding, which the allocation and the mapping below use.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, captureBuffer);
    if (bytes > captureSize) {
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        captureSize = bytes;
    }
    // The vertices as points through the draw's own program, nothing rasterised.
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, static_cast<GLint>(lowest), static_cast<GLsizei>(highest - lowest + 1));
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    const void* mapped = glMapBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    if (mapped) {
        clipPositions.resize(static_cast<std::size_t>(bytes) / 4);
        std::memcpy(clipPositions.data(), mapped, static_cast<std::size_t>(bytes));
        glUnmapBuffer(GL_TRANSFORM_FEEDBACK_BUFFER);
    }
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0,
                     0); // WebGL keeps a bound feedback buffer off other uses
    // On a failed mapping clipPositions keeps its old contents, so the caller must not use it when
    // this is false.
    return mapped != nullptr;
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
    // currentProgram is dereferenced only after prepareDraw has succeeded; the other draw calls
    // keep the same order.
    if (!prepareDraw(type)) return D3DERR_INVALIDCALL;
    bindInputs(*currentProgram, 0, 0, 0, 0);
    issue(type, primitiveCount, mode, count, static_cast<GLint>(startVertex), nullptr);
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
    // The sum is done in 64 bits so a large startIndex can't wrap round. Starting at 30, 36
    // indices of 2 bytes end at byte 132, and a buffer of exactly 132 bytes passes.
    if ((static_cast<std::uint64_t>(startIndex) + count) * indexSize > indices->length)
        return D3DERR_INVALIDCALL;
    if (!prepareDraw(type)) return D3DERR_INVALIDCALL;
    // The source names the same indices twice: the GL buffer and offset for a normal draw, and the
    // CPU bytes for issue when it rebuilds them for a fill mode.
    const indexSource source{indices->name, startIndex * indexSize, indexSize,
                             indices->bytes.data() + static_cast<std::size_t>(startIndex) * indexSize};
    // No base-vertex draws in ES 3.0: the base vertex moves every stream's binding instead. Where that
    // would start a stream before its buffer, the indices themselves are moved.
    bool bindable = true;
    // With offset 0, stride 32 and base vertex -4 a stream would have to start at byte -128, so
    // one such stream is enough to choose the moved indices.
    for (const streamBinding& s : streams)
        if (s.buffer && static_cast<std::int64_t>(s.offset) + std::int64_t(baseVertex) * s.stride < 0)
            bindable = false;
    if (bindable) {
        bindInputs(*currentProgram, 0, 0, 0, baseVertex);
        issue(type, primitiveCount, mode, count, 0, &source);
        return D3D_OK;
    }
    std::vector<std::uint32_t> moved(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < moved.size(); ++i) {
        // v starts at zero because a 16-bit index fills only its low two bytes.
        std::uint32_t v = 0;
        std::memcpy(&v, source.memory + i * indexSize, indexSize); // little-endian, as Direct3D's
        // With base vertex -4, index 10 becomes 6, and the streams can then be bound from their
        // own offsets.
        moved[i] = static_cast<std::uint32_t>(std::int64_t(v) + baseVertex);
    }
    bindInputs(*currentProgram, 0, 0, 0, 0);
    // The moved indices are 32-bit whatever the original size was. The source points into moved,
    // which must live until issue returns.
    const indexSource rebased{streamIndexBuffer,
                              streamIndexUpload(moved.data(), static_cast<UINT>(moved.size() * 4)), 4,
                              reinterpret_cast<const std::uint8_t*>(moved.data())};
    issue(type, primitiveCount, mode, count, 0, &rebased);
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
    // Because the offset is a multiple of the stride, the streams can be bound at byte 0 and the
    // draw started at a later vertex: offset 120 with stride 24 is vertex 5.
    const UINT position = streamUpload(vertices, static_cast<UINT>(count) * stride, stride);
    bindInputs(*currentProgram, streamBuffer, 0, stride, 0);
    issue(type, primitiveCount, mode, count, static_cast<GLint>(position / stride), nullptr);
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
    // Stream 0 and the indices are unset even when the primitive count is zero or prepareDraw then
    // fails, so a later indexed draw needs both set again.
    streams[0] = {};
    indices = nullptr;
    if (!primitiveCount) return D3D_OK;
    if (!prepareDraw(type)) return D3DERR_INVALIDCALL;
    // The upload starts at vertex 0, not at minIndex, so the caller's indices can be used
    // unchanged. With minIndex 4, 8 vertices and stride 20, it takes 240 bytes.
    const UINT vertexBytes = (minIndex + vertexCount) * stride;
    const UINT position = streamUpload(vertices, vertexBytes, stride);
    // The indices count from the uploaded vertices: stream 0 starts at them.
    bindInputs(*currentProgram, streamBuffer, position, stride, 0);
    const UINT indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const UINT indexBytes = static_cast<UINT>(count) * indexSize;
    // The CPU side of the source is the caller's own array, read only while this call runs.
    const indexSource source{streamIndexBuffer, streamIndexUpload(indexData, indexBytes), indexSize,
                             static_cast<const std::uint8_t*>(indexData)};
    issue(type, primitiveCount, mode, count, 0, &source);
    return D3D_OK;
}

} // namespace d3d9gl
