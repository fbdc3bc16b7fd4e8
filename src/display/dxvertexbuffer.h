// vertexBuffer: a mesh's vertices in system memory, copied into as many Direct3D vertex buffers
// as needed, each of at most 65535 vertices (three times 21845, so a plain triangle list is
// never cut inside a triangle and every buffer is addressable by 16-bit indices).
//
// Vertex layout, `stride` bytes, all floats 32-bit:
//   0        position x, y, z
//   12       normal x, y, z
//   24       colour, one D3DCOLOR (0xAARRGGBB)            only with colour
//   24 / 28  texture coordinate sets, u v each            as many as asked
//
// Two CPU arrays of that layout: `vertices` (the working array that `upload` copies to the
// device) and `secondCopy` (a rest shape kept by the geometry code; `restoreFromCopy` copies
// it over `vertices`). `secondCopy` is allocated when it is first addressed, so a mesh that never
// uses it (the sculptures, the morphing blob) holds no second array. Failures throw vok_d3d::exception: "auto
// throw(logic)" when the arrays cannot be allocated, "auto throw(d3d)" after any examined Direct3D call that
// fails. Main thread only.
#pragma once

#include "d3d9/d3d9.h"

#include <cstddef>

class device;

class vertexBuffer {
  public:
    static constexpr int maxVerticesPerBuffer = 65535;
    static constexpr int maxBuffers = 10;

    vertexBuffer(::device* owner, int vertexCount, bool dynamic, int texCoordSets, bool hasColour,
                 bool createNow);
    ~vertexBuffer();
    vertexBuffer(const vertexBuffer&) = delete;
    vertexBuffer& operator=(const vertexBuffer&) = delete;

    // [SECTION] declaration and device buffers
    // One declaration entry at elementOffset (stream 0, default method).
    void addElement(int size, BYTE usage, BYTE type, BYTE usageIndex = 0);
    void createDeviceBuffers();   // for the current vertexCount
    void upload(int ignored = 0); // `vertices` into the device buffers
    void setVertexCount(int n);   // resizes the arrays, re-creates device buffers
    // For a mesh uploaded for good: frees `vertices`, `secondCopy` and `marks`; the device buffers
    // keep drawing. Nothing may address the arrays or upload afterwards.
    void releaseArrays();

    // [SECTION] drawing
    void bindBuffer(int b);        // declaration, stream 0 = buffer b, shaders
    void drawPoints();             // the first device buffer as a point list
    void drawTriangles(int count); // plain triangle list; -1: vertexCount / 3

    // [SECTION] vertex access (second: the secondCopy array instead of vertices)
    float* position(int i, bool second = false) { return attribute(i, positionOffset, second); }
    float* normal(int i, bool second = false) { return attribute(i, normalOffset, second); }
    float* texCoord(int byteOffset, int i, bool second = false) {
        return attribute(i, texCoordOffset + byteOffset, second);
    }
    DWORD* colour(int i, bool second = false) {
        return reinterpret_cast<DWORD*>((second ? copyArray() : vertices) + std::size_t(i) * stride +
                                        colourOffset);
    }
    void restoreFromCopy();                                                // secondCopy over vertices
    BYTE* copyArray() { return secondCopy ? secondCopy : allocateCopy(); } // secondCopy, allocated
    void markVertex(int i) { marks[i] = 1; }

    // Fields in the order of the framework's definition.
    ::device* device;
    BYTE* vertices;   // vertexCount x stride
    BYTE* secondCopy; // vertexCount x stride; null until first addressed (copyArray)
    BYTE* marks;      // one per vertex, set by markVertex
    int byteSize;     // vertexCount x stride
    int stride;
    int elementCapacity; // 3 + colour + texture sets: entries including the end marker
    int elementCount;
    int elementOffset;
    D3DVERTEXELEMENT9* elements;
    IDirect3DVertexDeclaration9* declaration;
    int vertexCount;
    int positionOffset, normalOffset, texCoordOffset, colourOffset;
    int texCoordSets;
    bool dynamic;
    int bufferCount;
    int bufferVertexCounts[maxBuffers];
    IDirect3DVertexBuffer9* buffers[maxBuffers];
    IDirect3DVertexShader9* vertexShader; // set by the owner; applied when binding
    IDirect3DPixelShader9* pixelShader;

  private:
    float* attribute(int i, int offset, bool second) {
        return reinterpret_cast<float*>((second ? copyArray() : vertices) + std::size_t(i) * stride + offset);
    }
    BYTE* allocateCopy(); // byteSize bytes, contents unspecified; "auto throw(logic)" on failure
    void releaseDeviceBuffers();
    void release(); // everything the buffer holds
};
