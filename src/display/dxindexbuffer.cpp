/*
 * Keeps triangle indices in CPU arrays and mirrors each array in a write-only Direct3D index
 * buffer. Construction allocates both sides; afterwards callers edit the CPU side through the
 * index accessors and call upload to pass the edits on. A vertexBuffer has to be set before
 * drawing or welding, as both dereference it. Welding rewrites indices so that near-equal corners
 * share a vertex, marks the vertices given up, and uploads by itself.
 */
#include "display/dxindexbuffer.h"

#include "display/device.h"
#include "display/dxvertexbuffer.h"
#include "shell/debuglog.h"
#include "shell/exception.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

indexBuffer::indexBuffer(::device* owner, int count)
    : device(owner), indices{}, indexCount(count), batchIndexCounts{}, buffers{}, vertexBuffer(nullptr),
      batchCount(1) {
    try {
        if (count <= maxIndicesPerBatch) {
            batchIndexCounts[0] = std::uint16_t(count > 0 ? count : 0);
        } else {
            // Rounds up: 150000 indices give 3 batches of 65535, 65535 and 18930. As 65535 is a
            // multiple of 3, no triangle is split between batches.
            batchCount = (count + maxIndicesPerBatch - 1) / maxIndicesPerBatch;
            if (batchCount > maxBatches) vok_d3d::failLogic(); // more indices than the ten slots hold
            for (int b = 0; b < batchCount - 1; ++b)
                batchIndexCounts[b] = maxIndicesPerBatch;
            debugLog("nr indexbuffers = %d", batchCount);
            const int rest = count - maxIndicesPerBatch * (batchCount - 1);
            batchIndexCounts[batchCount - 1] = std::uint16_t(rest);
            debugLog("leftovers = %d", rest);
        }
        for (int b = 0; b < batchCount; ++b) {
            indices[b] = static_cast<std::uint16_t*>(
                std::malloc(2 * std::size_t(batchIndexCounts[b] > 0 ? batchIndexCounts[b] : 1)));
            if (!indices[b]) vok_d3d::failLogic();
        }
        createDeviceBuffers();
        upload();
    } catch (...) {
        release(); // a failed construction leaves nothing behind
        throw;
    }
}

indexBuffer::~indexBuffer() {
    release();
}

void indexBuffer::release() {
    // Walks all ten slots rather than batchCount, which exceeds the array when the constructor
    // rejects a too large count. Unused slots are null, which free accepts.
    for (int b = 0; b < maxBatches; ++b) {
        if (buffers[b]) buffers[b]->Release();
        std::free(indices[b]);
        buffers[b] = nullptr;
        indices[b] = nullptr;
    }
}

void indexBuffer::createDeviceBuffers() {
    debugLog("creating %d indexbuffers", batchCount);
    for (int b = 0; b < batchCount; ++b) {
        debugLog("creating indexbuffer %d, nr indexes for this = %d", b, int(batchIndexCounts[b]));
        if (device->d3dDevice->CreateIndexBuffer(2 * UINT(batchIndexCounts[b]), D3DUSAGE_WRITEONLY,
                                                 D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffers[b],
                                                 nullptr) != D3D_OK)
            vok_d3d::failD3d();
    }
    debugLog("indexbuffers created");
}

void indexBuffer::upload() {
    if (!buffers[0]) return;
    for (int b = 0; b < batchCount; ++b) {
        void* target = nullptr;
        if (buffers[b]->Lock(0, 0, &target, 0) != D3D_OK) vok_d3d::failD3d();
        std::memcpy(target, indices[b], 2 * std::size_t(batchIndexCounts[b]));
        buffers[b]->Unlock(); // result not examined
    }
}

void indexBuffer::bindBatch(int b) {
    if (device->d3dDevice->SetIndices(buffers[b]) != D3D_OK) vok_d3d::failD3d();
}

void indexBuffer::draw() {
    vertexBuffer->bindBuffer(0);
    for (int b = 0; b < batchCount; ++b) {
        bindBatch(b);
        // The division drops one or two trailing indices that form no full triangle.
        if (device->d3dDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(vertexBuffer->vertexCount),
                                                    0, UINT(batchIndexCounts[b] / 3)) != D3D_OK)
            vok_d3d::failD3d();
    }
}

void indexBuffer::weld(float threshold, bool second) {
    debugLog("nr vertices = %d", vertexBuffer->vertexCount);
    // The positions the index positions refer to, kept beside the indices so the quadratic
    // search runs over one contiguous array; a welded position takes its new vertex's place.
    std::vector<float> at(3 * std::size_t(indexCount));
    for (int p = 0; p < indexCount; ++p)
        std::memcpy(&at[3 * std::size_t(p)], vertexBuffer->position(*indexAt(p), second), 12);
    for (int i = 0; i < indexCount; ++i) {
        const float* a = &at[3 * std::size_t(i)];
        for (int j = i + 1; j < indexCount; ++j) {
            float* b = &at[3 * std::size_t(j)];
            if (std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) > threshold)
                continue;
            // The first near match ends the search for i, welded or not. Further matches are
            // reached in turn: if positions 0, 4 and 9 coincide, 0 passes its vertex to 4, and 4
            // later passes it to 9.
            if (batchOf(j) == batchOf(i)) {
                // Marked first, because the next statement overwrites the old vertex number.
                vertexBuffer->markVertex(*indexAt(j));
                *indexAt(j) = *indexAt(i);
                // Taking over a's place stops drift along a chain: at x = 0, 0.3 and 0.6 with
                // threshold 0.4, the second welds to the first and then lies 0.6 from the third,
                // which stays apart.
                std::memcpy(b, a, 12);
            }
            break;
        }
    }
    upload();
}
