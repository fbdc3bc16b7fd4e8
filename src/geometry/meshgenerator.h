// meshGenerator: the subdivided cube and its rounded variant ("alcastone" in the log).
//
// A cube of subdivision d has 2 (3d + 1)(d + 1) vertices on the surface of [-1, 1]^3, built as
// two strips of three faces each (strip 1: z = 1, y = 1, z = -1 around the x axis; strip 2:
// x = 1, y = -1, x = -1 around the z axis), and 36 d^2 16-bit indices, two triangles per grid
// square. The border of strip 2 is welded onto strip 1, so the mesh is closed.
#pragma once

class device;
class mesh;
class vertexBuffer;

class meshGenerator {
  public:
    explicit meshGenerator(::device* owner) : device(owner) {}

    // d = floor(sqrt(polygons / 12)), at most 42 (all indices fit one batch). Throws
    // "keffo biatch, add more pollys, cheap bastard" below 12 polygons. The caller owns the mesh.
    mesh* buildCube(int polygons, bool dynamic, int texCoordSets, bool hasColour);
    // buildCube pulled toward the sphere of radius `amount`, with smooth normals; `vertices`
    // gets two-angle texture coordinates, `secondCopy` keeps the box mapping.
    mesh* generate(int polygons, float amount, bool dynamic, int texCoordSets, bool hasColour);
    // The smallest i < n whose position in `vertices` lies within squared distance 0.0001 of
    // vertex n's position in `secondCopy`; n when there is none.
    static int findCoincident(int n, ::vertexBuffer& vb);

    ::device* device;
};
