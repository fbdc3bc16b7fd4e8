// mesh: the framework's general triangle mesh, a vertexBuffer with an optional indexBuffer and a
// world matrix, plus the post-processing the generated meshes need: smooth normals, a pull
// toward the unit sphere, texture-coordinate mappings and the welding of coincident vertices.
//
// Every operation works on the CPU arrays of the vertex buffer; `second` picks `secondCopy`
// (the rest shape) instead of `vertices`. Triangles are the index triples (3i, 3i + 1, 3i + 2)
// of the index buffer, so computeNormals, computeTexCoords and weld need an indexed mesh.
#pragma once

#include "geometry/vecmath.h"

class device;
class vertexBuffer;
class indexBuffer;

class mesh {
  public:
    mesh(::device* owner, int vertexCount, int indexCount, bool dynamic, int texCoordSets, bool hasColour);
    ~mesh();
    mesh(const mesh&) = delete;
    mesh& operator=(const mesh&) = delete;

    void draw(); // world transform, then indexed triangles or the whole triangle list
    void weld(float tolerance, bool second); // indexed meshes only; a no-op otherwise
    // Face normals of equal weight summed per vertex and normalised; unused vertices get 0.
    void computeNormals(bool second);
    // p *= (1 - s) + s * s / |p|: blend with weight s toward the sphere of radius s; then normals.
    void spherify(float amount, bool second);
    // kind 0: two elevation angles; 1: (0,0) (1,0) (1,1) per triangle corner; 2: (atan2(y, x),
    // 0.1 z); 3: box mapping times 0.1. Positions always come from `vertices`; the pair
    // (scaleU (addU + u), scaleV (addV + v)) goes byteOffset bytes into the texture area of the
    // chosen array. Uploads the vertex buffer.
    void computeTexCoords(int kind, int byteOffset, bool second, float addU, float addV, float scaleU,
                          float scaleV);

    // Members in the order of the framework's definition.
    bool indexed;                 // created with an index count above 0
    ::device* device;             // not owned
    ::vertexBuffer* vertexBuffer; // owned
    ::indexBuffer* indexBuffer;   // owned, null unless indexed
    matrix4 world;                // identity after construction
};
