// The mesh generator (the file name is part of its failure report).
#include "geometry/meshgenerator.h"

#include "display/dxindexbuffer.h"
#include "display/dxvertexbuffer.h"
#include "geometry/mesh.h"
#include "shell/debuglog.h"
#include "shell/exception.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {
// Beyond this subdivision the 36 d^2 indices no longer fit the first batch of 65535.
constexpr int largestSubdivision = 42;
} // namespace

// Compares vertex n of the rest shape with the working array, so restoreFromCopy must have filled
// that array first. The lowest index closer than 0.01 wins (0.0001 is the squared distance), and n
// itself comes back when no earlier vertex is that near.
int meshGenerator::findCoincident(int n, ::vertexBuffer& vb) {
    const float* p = vb.position(n, true);
    for (int i = 0; i < n; ++i) {
        const float* q = vb.position(i, false);
        const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
        if (dx * dx + dy * dy + dz * dz < 0.0001f) return i;
    }
    return n;
}

mesh* meshGenerator::buildCube(int polygons, bool dynamic, int texCoordSets, bool hasColour) {
    // Below 12, the integer division gives d = 0 and along would divide by zero.
    if (polygons < 12) vok_d3d::fail("keffo biatch, add more pollys, cheap bastard");
    // The cube has 12 d^2 triangles, so the request is rounded down: 100 polygons give 100 / 12 =
    // 8, d = 2 and 48 triangles.
    const int d = std::min(int(std::floor(std::sqrt(double(polygons / 12)))), largestSubdivision);
    // Three faces of d squares in a row share their corner vertices, hence 3 d + 1 and the later
    // loops starting at v = 1.
    const int rowLength = 3 * d + 1;
    const int stripVertices = rowLength * (d + 1);

    debugLog("new mesh");
    // Held here so that an exception in a later step frees the mesh; release hands ownership to
    // the caller.
    std::unique_ptr<mesh> cube(
        new mesh(device, (6 * d + 2) * (d + 1), 36 * d * d, dynamic, texCoordSets, hasColour));
    debugLog("mesh created");
    ::vertexBuffer& vb = *cube->vertexBuffer;

    // Positions into the rest shape; normals, colours and texture sets start at zero.
    std::memset(vb.copyArray(), 0, std::size_t(vb.byteSize));
    const float fd = float(d);
    auto along = [fd](int v, float slope, float offset) { return float(v) * slope / fd + offset; };
    int next = 0;
    // Vertices are numbered in call order, which must match base + r * rowLength + c in the index
    // loop.
    auto put = [&](float x, float y, float z) {
        float* p = vb.position(next++, true);
        p[0] = x, p[1] = y, p[2] = z;
    };
    for (int r = 0; r <= d; ++r) { // strip 1: z = 1, y = 1, z = -1
        const float o = along(r, -2, 1);
        for (int v = 0; v <= d; ++v)
            put(o, along(v, 2, -1), 1);
        for (int v = 1; v <= d; ++v)
            put(o, 1, along(v, -2, 1));
        for (int v = 1; v <= d; ++v)
            put(o, along(v, -2, 1), -1);
    }
    for (int r = 0; r <= d; ++r) { // strip 2: x = 1, y = -1, x = -1
        const float o = along(r, -2, 1);
        for (int v = 0; v <= d; ++v)
            put(1, along(v, -2, 1), o);
        for (int v = 1; v <= d; ++v)
            put(along(v, -2, 1), -1, o);
        for (int v = 1; v <= d; ++v)
            put(-1, along(v, 2, -1), o);
    }
    // findCoincident reads both arrays, so the working array needs the positions before indexing
    // starts.
    vb.restoreFromCopy();

    std::uint16_t* out = cube->indexBuffer->batchIndices(0);
    for (int s = 0; s < 2; ++s) {
        const int base = s * stripVertices;
        for (int r = 0; r < d; ++r)
            for (int c = 0; c < 3 * d; ++c) {
                const int m = base + r * rowLength + c;
                // Two triangles sharing a diagonal: with d = 2 and m = 0 they are 0, 1, 7 and 1,
                // 8, 7.
                int square[6] = {m, m + 1, m + rowLength, m + 1, m + rowLength + 1, m + rowLength};
                // Strip 2's border takes strip 1's vertices where the strips meet.
                if (s == 1 && (r == 0 || r == d - 1 || c == 0 || c == 3 * d - 1))
                    for (int& i : square)
                        i = findCoincident(i, vb);
                for (int i : square)
                    *out++ = std::uint16_t(i);
            }
    }
    debugLog("jox satanas");
    cube->indexBuffer->upload();

    cube->computeTexCoords(3, 0, true, 1, 1, 1, 1);
    // Upload sends the working array, so the rest shape is copied over it first.
    vb.restoreFromCopy();
    vb.upload(0);
    debugLog("joxat satanas");
    return cube.release();
}

mesh* meshGenerator::generate(int polygons, float amount, bool dynamic, int texCoordSets, bool hasColour) {
    debugLog("generating alcastone");
    std::unique_ptr<mesh> m(buildCube(polygons, dynamic, texCoordSets, hasColour));
    debugLog("spherifys alcastone");
    m->spherify(amount, true);
    debugLog("resettar bob");
    // Brings the rest shape back into the working array before normals and texture coordinates are
    // computed; the upload below then replaces the plain cube that buildCube sent.
    m->vertexBuffer->restoreFromCopy();
    debugLog("calcar normals");
    m->computeNormals(false);
    debugLog("calcar texcoords");
    m->computeTexCoords(0, 0, false, 1, 1, 2, 2);
    debugLog("updates");
    m->vertexBuffer->upload(0);
    debugLog("returns");
    return m.release();
}
