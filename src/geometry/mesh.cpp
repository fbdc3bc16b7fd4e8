/*
 * Builds, reshapes and draws triangle meshes held in a vertex buffer with an optional index
 * buffer. The operations work in place on the vertex buffer's CPU arrays and reach triangles
 * through the index buffer, so computeNormals and computeTexCoords return at once without one.
 * spherify moves positions and then hands over to computeNormals; neither uploads, while
 * computeTexCoords ends with an upload.
 */
#include "geometry/mesh.h"

#include "display/device.h"
#include "display/dxindexbuffer.h"
#include "display/dxvertexbuffer.h"
#include "shell/debuglog.h"
#include "shell/exception.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
vec3 load(const float* p) {
    return {p[0], p[1], p[2]};
}
void store(float* p, const vec3& v) {
    p[0] = v.x, p[1] = v.y, p[2] = v.z;
}
} // namespace

mesh::mesh(::device* owner, int vertexCount, int indexCount, bool dynamic, int texCoordSets, bool hasColour)
    : indexed(false), device(owner), vertexBuffer(nullptr), indexBuffer(nullptr) {
    debugLog("new vb");
    vertexBuffer = new ::vertexBuffer(device, vertexCount, dynamic, texCoordSets, hasColour, true);
    indexed = indexCount > 0;
    if (indexed) {
        debugLog("new ib");
        // The destructor does not run for an object whose constructor throws, so the vertex buffer
        // has to be freed here.
        try {
            indexBuffer = new ::indexBuffer(device, indexCount);
        } catch (...) {
            delete vertexBuffer; // a failed construction leaves nothing behind
            throw;
        }
        indexBuffer->setVertexBuffer(vertexBuffer);
    }
    debugLog("identity");
    world.identity();
}

mesh::~mesh() {
    delete indexBuffer;
    delete vertexBuffer;
}

void mesh::draw() {
    device->setWorld(&world);
    if (indexed)
        indexBuffer->draw();
    else
        vertexBuffer->drawTriangles(-1);
}

void mesh::weld(float tolerance, bool second) {
    if (indexed) indexBuffer->weld(tolerance, second);
}

void mesh::computeNormals(bool second) {
    if (!indexed) return;
    ::vertexBuffer& vb = *vertexBuffer;
    const int triangles = indexBuffer->indexCount / 3;
    // A fresh face array per call, as small as the mesh; running out of memory is a failure,
    // not a crash.
    vec3* faces = static_cast<vec3*>(std::malloc(sizeof(vec3) * std::size_t(triangles > 0 ? triangles : 1)));
    // At least one element is requested, since malloc(0) may return null and an empty mesh would
    // then look like a failure.
    if (!faces) vok_d3d::failLogic();
    // Unit normals make small triangles count as much as large ones, and a degenerate triangle
    // gives zero and adds nothing. Corners (0,0,0), (1,0,0), (0,1,0) give (-1,0,0) x (0,-1,0) =
    // (0,0,1); swapping two corners flips the sign.
    for (int t = 0; t < triangles; ++t) {
        const vec3 p0 = load(vb.position(*indexBuffer->indexAt(3 * t), second));
        const vec3 p1 = load(vb.position(*indexBuffer->indexAt(3 * t + 1), second));
        const vec3 p2 = load(vb.position(*indexBuffer->indexAt(3 * t + 2), second));
        vec3 n;
        (p0 - p1).cross(p0 - p2, n).normalized(faces[t]);
    }
    // The normals serve as accumulators next, so their old contents must go first.
    for (int i = 0; i < vb.vertexCount; ++i)
        store(vb.normal(i, second), vec3{});
    for (int t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            float* n = vb.normal(*indexBuffer->indexAt(3 * t + k), second);
            vec3 sum = load(n);
            sum += faces[t];
            store(n, sum);
        }
    for (int i = 0; i < vb.vertexCount; ++i) {
        float* n = vb.normal(i, second);
        vec3 unit;
        load(n).normalized(unit);
        store(n, unit);
    }
    std::free(faces);
}

void mesh::spherify(float amount, bool second) {
    ::vertexBuffer& vb = *vertexBuffer;
    const double s = amount;
    for (int i = 0; i < vb.vertexCount; ++i) {
        float* p = vb.position(i, second);
        const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        // With s = 0.5 a vertex at (2, 0, 0) gets 0.5 + 0.25 / 2 = 0.625 and lands at 1.25,
        // halfway between 2 and the sphere's 0.5.
        const double factor = (1 - s) + s * s / length;
        p[0] = float(p[0] * factor), p[1] = float(p[1] * factor), p[2] = float(p[2] * factor);
    }
    computeNormals(second);
}

void mesh::computeTexCoords(int kind, int byteOffset, bool second, float addU, float addV, float scaleU,
                            float scaleV) {
    if (!indexed || kind < 0 || kind > 3) return;
    ::vertexBuffer& vb = *vertexBuffer;
    constexpr double halfPi = 1.5707964f, invPi = 0.31830987f, invTwoPi = 0.15915494f;
    constexpr float cornerUV[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    const int triangles = indexBuffer->indexCount / 3;
    // A vertex shared by several triangles is written once per corner. Kinds 0, 2 and 3 depend on
    // position alone and repeat the same value, but for kind 1 the last triangle decides.
    for (int t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            const int v = *indexBuffer->indexAt(3 * t + k);
            const float* p = vb.position(v, false);
            const double x = p[0], y = p[1], z = p[2];
            float u = 0, w = 0;
            switch (kind) {
            case 0:
                // Elevations run from -pi/2 to pi/2, so u covers 0..1 but w only 0..0.5: (0, 1, 0)
                // gives u = 1, w = 0.25.
                u = float((std::atan2(y, std::sqrt(x * x + z * z)) + halfPi) * invPi);
                w = float((std::atan2(x, std::sqrt(y * y + z * z)) + halfPi) * invTwoPi);
                break;
            case 1:
                u = cornerUV[k][0], w = cornerUV[k][1];
                break;
            case 2:
                u = float(std::atan2(y, x));
                w = 0.1f * p[2];
                break;
            case 3: {
                const float ax = std::fabs(p[0]), ay = std::fabs(p[1]), az = std::fabs(p[2]);
                // The axis of largest magnitude is dropped, ties going to x first and then y: (2,
                // -5, 3) drops y and gives (0.2, 0.3).
                if (ax >= ay && ax >= az)
                    u = p[2], w = p[1];
                else if (ay < az)
                    u = p[0], w = p[1];
                else
                    u = p[0], w = p[2];
                u *= 0.1f, w *= 0.1f;
                break;
            }
            }
            float* uv = vb.texCoord(byteOffset, v, second);
            uv[0] = scaleU * (addU + u);
            uv[1] = scaleV * (addV + w);
        }
    vb.upload(0);
}
