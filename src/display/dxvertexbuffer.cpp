/*
 * Keeps vertices in a plain memory array and mirrors them into one or more Direct3D 9 vertex
 * buffers, each holding a bounded number of vertices. The constructor derives the vertex layout
 * and allocates the array; createDeviceBuffers splits the vertex count over the device buffers,
 * and upload copies the array into them. Drawing binds one device buffer at a time, so edits to
 * the array show only after an upload. Failed allocations and the checked device calls leave as
 * exceptions.
 */
#include "display/dxvertexbuffer.h"

#include "display/device.h"
#include "shell/debuglog.h"
#include "shell/exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// malloc never returns a usable null for a size of 0 on every system; ask for at least a byte.
BYTE* allocate(int bytes) {
    return static_cast<BYTE*>(std::malloc(std::size_t(bytes > 0 ? bytes : 1)));
}
} // namespace

vertexBuffer::vertexBuffer(::device* owner, int count, bool isDynamic, int sets, bool hasColour,
                           bool createNow)
    : device(owner), vertices(nullptr), secondCopy(nullptr), marks(nullptr), elements(nullptr),
      declaration(nullptr), bufferCount(0), bufferVertexCounts{}, buffers{}, vertexShader(nullptr),
      pixelShader(nullptr) {
    // The destructor does not run for an object whose constructor throws, so the handler has to
    // clean up itself. It can do so from any step because the initialiser list has already nulled
    // each pointer that release looks at.
    try {
        debugLog("vb creating .. 1");
        vertexCount = count;
        dynamic = isDynamic;
        texCoordSets = sets;
        // Position and normal take 12 bytes each, colour 4 and each texture coordinate set 8: with
        // colour and two sets the stride is 24 + 4 + 16 = 44.
        stride = 24 + (hasColour ? 4 : 0) + 8 * sets;
        byteSize = vertexCount * stride;
        // The 3 covers position, normal and the end marker. addElement does no bounds check, so
        // this sum must grow with any element added below.
        elementCapacity = 3 + (hasColour ? 1 : 0) + sets;
        elementCount = 0;
        elementOffset = 0;
        debugLog("vb creating .. 2");

        vertices = allocate(byteSize); // secondCopy waits for its first use
        debugLog("total bytesize = %d", byteSize);
        if (!vertices) vok_d3d::failLogic();
        debugLog("vb creating .. 3");

        elements = static_cast<D3DVERTEXELEMENT9*>(
            std::calloc(std::size_t(elementCapacity), sizeof(D3DVERTEXELEMENT9)));
        if (!elements) vok_d3d::failLogic();
        addElement(12, D3DDECLUSAGE_POSITION, D3DDECLTYPE_FLOAT3);
        addElement(12, D3DDECLUSAGE_NORMAL, D3DDECLTYPE_FLOAT3);
        if (hasColour) addElement(4, D3DDECLUSAGE_COLOR, D3DDECLTYPE_D3DCOLOR);
        // The usage index tells the sets apart, as they share one usage.
        for (int k = 0; k < sets; ++k)
            addElement(8, D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT2, BYTE(k));
        elements[elementCount] = D3DDECL_END();
        device->d3dDevice->CreateVertexDeclaration(elements, &declaration); // result not examined

        debugLog("vb creating .. 2");
        // These offsets repeat by hand what the addElement calls accumulate in elementOffset; a
        // change in the order or size of the elements must be made in both places.
        positionOffset = 0;
        normalOffset = 12;
        colourOffset = 24;
        texCoordOffset = hasColour ? 28 : 24;
        debugLog("vb creating .. 3");

        marks = static_cast<BYTE*>(std::calloc(std::size_t(vertexCount > 0 ? vertexCount : 1), 1));
        if (!marks) vok_d3d::failLogic();
        debugLog("vb creating .. 4");

        if (createNow) createDeviceBuffers();
        debugLog("vb creating .. 5");
    } catch (...) {
        release(); // a failed construction leaves nothing behind
        throw;
    }
}

vertexBuffer::~vertexBuffer() {
    release();
}

// Each pointer is nulled once freed, so a second call does nothing. The device and the two shaders
// are not released here.
void vertexBuffer::release() {
    releaseDeviceBuffers();
    if (declaration) declaration->Release();
    declaration = nullptr;
    std::free(vertices);
    std::free(secondCopy);
    std::free(marks);
    std::free(elements);
    vertices = secondCopy = marks = nullptr;
    elements = nullptr;
}

void vertexBuffer::addElement(int size, BYTE usage, BYTE type, BYTE usageIndex) {
    elements[elementCount] = {0, WORD(elementOffset), type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
    elementOffset += size;
    elementCount += 1;
}

// Expects empty slots: a buffer still held would have its pointer overwritten and its reference
// lost, which is why setVertexCount releases first. The new buffers have no defined contents until
// upload.
void vertexBuffer::createDeviceBuffers() {
    const int n = vertexCount;
    const DWORD usage = dynamic ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY;
    auto create = [&](int b, int verticesInBuffer) {
        bufferVertexCounts[b] = verticesInBuffer;
        if (device->d3dDevice->CreateVertexBuffer(UINT(verticesInBuffer * stride), usage, 0, D3DPOOL_DEFAULT,
                                                  &buffers[b], nullptr) != D3D_OK)
            vok_d3d::failD3d();
    };
    bufferCount = 0;
    if (n < 1) return;
    if (n <= maxVerticesPerBuffer) {
        bufferCount = 1;
        create(0, n);
        return;
    }
    // Rounds up: one vertex more than a full buffer gives 2 buffers with a rest of 1, while
    // exactly two full buffers give 2 with a full rest, so the last buffer is never empty.
    const int count = (n + maxVerticesPerBuffer - 1) / maxVerticesPerBuffer;
    if (count > maxBuffers) vok_d3d::failLogic(); // more vertices than the ten slots hold
    bufferCount = count;
    for (int b = 0; b < count - 1; ++b)
        create(b, maxVerticesPerBuffer);
    debugLog("nr vertexbuffers = %d", count);
    const int rest = n - maxVerticesPerBuffer * (count - 1);
    create(count - 1, rest);
    debugLog("leftovers = %d", rest);
}

void vertexBuffer::releaseDeviceBuffers() {
    // Walks all the slots instead of the first bufferCount, so a set left half made by a failed
    // creation is released too.
    for (IDirect3DVertexBuffer9*& b : buffers)
        if (b) {
            b->Release();
            b = nullptr;
        }
    bufferCount = 0;
}

void vertexBuffer::upload(int) {
    byteSize = vertexCount * stride;
    if (!buffers[0]) return;
    // D3D9 rule: dynamic buffers are locked without overwrite, so the device need not wait.
    const DWORD flags = dynamic ? D3DLOCK_NOOVERWRITE : 0;
    for (int b = 0; b < bufferCount; ++b) {
        void* target = nullptr;
        if (buffers[b]->Lock(0, 0, &target, flags) != D3D_OK) vok_d3d::failD3d();
        // Buffer b mirrors the stretch of the array that starts b full buffers in; all buffers but
        // the last are full, so no vertex is skipped or copied twice.
        std::memcpy(target, vertices + std::size_t(b) * maxVerticesPerBuffer * stride,
                    std::size_t(bufferVertexCounts[b]) * stride);
        if (buffers[b]->Unlock() != D3D_OK) vok_d3d::failD3d();
    }
}

void vertexBuffer::setVertexCount(int n) {
    debugLog("SET NR VERTICES =  %d", n);
    const bool hadBuffers = buffers[0] != nullptr;
    // Must be set before the device buffers are made again, since createDeviceBuffers takes its
    // size from here.
    vertexCount = n;
    const std::size_t bytes = std::size_t(n > 0 ? n : 1) * stride;
    // The result goes through a temporary because a failing realloc returns null and leaves the
    // old block allocated. On success the old vertices are kept up to the smaller size, and added
    // ones are uninitialised.
    BYTE* grownVertices = static_cast<BYTE*>(std::realloc(vertices, bytes));
    if (grownVertices) vertices = grownVertices;
    BYTE* grownCopy = secondCopy ? static_cast<BYTE*>(std::realloc(secondCopy, bytes)) : nullptr;
    if (grownCopy) secondCopy = grownCopy;
    // Marks are not carried over: after a resize they are all zero.
    std::free(marks);
    marks = static_cast<BYTE*>(std::calloc(std::size_t(n > 0 ? n : 1), 1));
    if (!grownVertices || (secondCopy && !grownCopy) || !marks) vok_d3d::failLogic();
    byteSize = n * stride;
    if (hadBuffers) {
        releaseDeviceBuffers();
        createDeviceBuffers();
    }
}

// Device buffers and declaration stay, so drawing still works, but upload no longer has a source
// to copy from.
void vertexBuffer::releaseArrays() {
    std::free(vertices);
    std::free(secondCopy);
    std::free(marks);
    vertices = secondCopy = marks = nullptr;
}

void vertexBuffer::restoreFromCopy() {
    std::memcpy(vertices, copyArray(), std::size_t(byteSize));
}

// The new block is uninitialised and sized for the current byteSize; setVertexCount later resizes
// it together with the main array.
BYTE* vertexBuffer::allocateCopy() {
    secondCopy = allocate(byteSize);
    if (!secondCopy) vok_d3d::failLogic();
    return secondCopy;
}

// The constructor leaves both shaders null, and a null shader selects Direct3D 9's fixed-function
// pipeline.
void vertexBuffer::bindBuffer(int b) {
    IDirect3DDevice9* d = device->d3dDevice;
    if (d->SetVertexDeclaration(declaration) != D3D_OK) vok_d3d::failD3d();
    if (d->SetStreamSource(0, buffers[b], 0, UINT(stride)) != D3D_OK) vok_d3d::failD3d();
    if (d->SetVertexShader(vertexShader) != D3D_OK) vok_d3d::failD3d();
    if (d->SetPixelShader(pixelShader) != D3D_OK) vok_d3d::failD3d();
}

void vertexBuffer::drawPoints() {
    IDirect3DDevice9* d = device->d3dDevice;
    if (d->SetVertexShader(vertexShader) != D3D_OK) vok_d3d::failD3d();
    if (d->SetPixelShader(pixelShader) != D3D_OK) vok_d3d::failD3d();
    bindBuffer(0);
    if (d->DrawPrimitive(D3DPT_POINTLIST, 0, UINT(bufferVertexCounts[0])) != D3D_OK) vok_d3d::failD3d();
}

void vertexBuffer::drawTriangles(int count) {
    IDirect3DDevice9* d = device->d3dDevice;
    if (count == -1) count = vertexCount / 3;
    constexpr int trianglesPerBuffer = maxVerticesPerBuffer / 3; // 21845
    // Up to this limit the first buffer holds all the triangles asked for. Above it they are
    // spread: 50000 go out as 21845, 21845 and 6310, provided the third buffer has vertices for
    // that many.
    if (count > trianglesPerBuffer) {
        int drawn = 0;
        for (int b = 0; b < bufferCount; ++b) {
            const int k = std::min(count - drawn, bufferVertexCounts[b] / 3);
            if (k <= 0) break; // the buffers after the last one needed have nothing to draw
            bindBuffer(b);
            if (d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(k)) != D3D_OK) vok_d3d::failD3d();
            drawn += k;
        }
    } else if (count > 0) {
        bindBuffer(0);
        if (d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(count)) != D3D_OK) vok_d3d::failD3d();
    }
}
