// indexBuffer: 16-bit triangle-list indices in batches of at most 65535, one device index
// buffer per batch, drawn against the first device buffer of a vertexBuffer; can weld nearly
// coincident vertices.
//
// Index position p (0 .. indexCount - 1) lies in batch p / 65535 at place p % 65535. Failures
// throw vok_d3d::exception: "auto throw(logic)" when the first working array cannot be
// allocated, "auto throw(d3d)" after a failing CreateIndexBuffer, Lock, SetIndices or draw.
// Main thread only.
#pragma once

#include "d3d9/d3d9.h"

#include <cstdint>

class device;
class vertexBuffer;

class indexBuffer {
  public:
    static constexpr int maxIndicesPerBatch = 65535;
    static constexpr int maxBatches = 10;

    indexBuffer(::device* owner, int indexCount);
    ~indexBuffer();
    indexBuffer(const indexBuffer&) = delete;
    indexBuffer& operator=(const indexBuffer&) = delete;

    static int batchOf(int p) { return p / maxIndicesPerBatch; }
    std::uint16_t* indexAt(int p) { return &indices[batchOf(p)][p - maxIndicesPerBatch * batchOf(p)]; }
    std::uint16_t* batchIndices(int b) { return indices[b]; }

    void createDeviceBuffers();
    void upload();
    void setVertexBuffer(::vertexBuffer* vb) { vertexBuffer = vb; }
    void bindBatch(int b);
    void draw(); // every batch as an indexed triangle list
    // Later index positions take the vertex of the first earlier position whose position lies
    // within threshold (sum of absolute differences), in the same batch only.
    void weld(float threshold, bool second);

    // Fields in the order of the framework's definition.
    ::device* device;
    std::uint16_t* indices[maxBatches]; // working arrays, one per batch
    int indexCount;
    std::uint16_t batchIndexCounts[maxBatches];
    IDirect3DIndexBuffer9* buffers[maxBatches];
    ::vertexBuffer* vertexBuffer;
    int batchCount;

  private:
    void release(); // everything the buffer holds
};
