/*
 * Builds small meshes and generated cubes on a recording Direct3D device, then reads vertex and
 * index memory, recorded calls and log lines back to check them. A vertex buffer holds two arrays:
 * the working one, and the rest shape selected by a true `second` argument, so many checks change
 * one and confirm that the other kept its values. The device is declared first in each test, which
 * makes it outlive the meshes holding its pointer.
 */
#include "tracedevice.h"

#include "display/dxindexbuffer.h"
#include "display/dxvertexbuffer.h"
#include "geometry/mesh.h"
#include "geometry/meshgenerator.h"
#include "shell/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

vec3 positionOf(vertexBuffer& vb, int i, bool second = false) {
    const float* p = vb.position(i, second);
    return {p[0], p[1], p[2]};
}
vec3 normalOf(vertexBuffer& vb, int i, bool second = false) {
    const float* p = vb.normal(i, second);
    return {p[0], p[1], p[2]};
}

// Writes the same positions into both arrays, so a test can modify either one and still compare it
// with the input. Normals and texture coordinates are not filled in here. Indices are narrowed to
// 16 bits, so they must stay below 65536.
std::unique_ptr<mesh> meshOf(traceDevice& t, const std::vector<vec3>& positions,
                             const std::vector<int>& indices) {
    auto m = std::make_unique<mesh>(t.dev, int(positions.size()), int(indices.size()), false, 1, false);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        std::memcpy(m->vertexBuffer->position(int(i)), &positions[i], 12);
        std::memcpy(m->vertexBuffer->position(int(i), true), &positions[i], 12);
    }
    for (std::size_t p = 0; p < indices.size(); ++p)
        *m->indexBuffer->indexAt(int(p)) = std::uint16_t(indices[p]);
    return m;
}

TEST(Mesh, ConstructionAndDraw) {
    traceDevice t;
    logCapture log;
    mesh indexed(t.dev, 4, 6, false, 1, false);
    EXPECT_TRUE(indexed.indexed);
    EXPECT_EQ(indexed.indexBuffer->vertexBuffer, indexed.vertexBuffer);
    EXPECT_EQ(indexed.vertexBuffer->bufferCount, 1);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "new vb");
    EXPECT_EQ(lines.back(), "identity");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "new ib"), lines.end());

    mesh plain(t.dev, 9, 0, false, 0, false);
    EXPECT_FALSE(plain.indexed);
    EXPECT_EQ(plain.indexBuffer, nullptr);
    plain.weld(1, false); // nothing to weld without indices

    t.trace.clearCalls();
    // Only the indexed mesh gets a translation. It is drawn first, so a world x of 0 at the end
    // shows that the second draw sent its own matrix instead of inheriting the previous one.
    indexed.world.m[3][0] = 2;
    t.d3dDevice->BeginScene();
    indexed.draw();
    plain.draw();
    t.d3dDevice->EndScene();
    EXPECT_EQ(t.trace.count("DrawIndexedPrimitive"), 1);
    ASSERT_EQ(t.trace.count("DrawPrimitive"), 1);
    // The last argument is the primitive count: 9 vertices without indices make 9 / 3 = 3
    // triangles.
    EXPECT_EQ(std::stoi(t.trace.callsOf("DrawPrimitive")[0].arguments.back()), 3);
    EXPECT_EQ(t.trace.transform(D3DTS_WORLD).m[3][0], 0); // the plain mesh's identity came last
}

TEST(Mesh, NormalsIgnoreDegenerateTrianglesAndUnusedVertices) {
    traceDevice t;
    // Triangle 0 lies in z = 0; triangle 1 repeats a corner; vertex 4 is used by nobody.
    auto m = meshOf(t, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {9, 9, 9}}, {0, 1, 2, 0, 0, 3});
    // Nonzero filler proves that the computation clears old normals first. Vertex 3 belongs only
    // to the degenerate triangle, whose cross product is zero, so it must end at zero like unused
    // vertex 4 and not keep 7.
    const vec3 stale{7, 7, 7};
    for (int i = 0; i < 5; ++i) {
        std::memcpy(m->vertexBuffer->normal(i), &stale, 12);
        std::memcpy(m->vertexBuffer->normal(i, true), &stale, 12);
    }
    m->computeNormals(false);
    for (int i : {0, 1, 2})
        EXPECT_EQ(normalOf(*m->vertexBuffer, i), (vec3{0, 0, 1})) << i;
    EXPECT_EQ(normalOf(*m->vertexBuffer, 3), (vec3{0, 0, 0}));
    EXPECT_EQ(normalOf(*m->vertexBuffer, 4), (vec3{0, 0, 0}));
    EXPECT_EQ(normalOf(*m->vertexBuffer, 0, true), stale); // the other array is untouched
}

TEST(Mesh, SpherifyPullsTowardTheSphere) {
    traceDevice t;
    std::vector<vec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
    auto m = meshOf(t, corners, {0, 1, 3, 0, 3, 2});
    // The corners start at length sqrt(3), about 1.732, and an amount of 1 moves them fully onto
    // the unit sphere. The flag selects the rest shape, so the working positions must keep their
    // exact lengths.
    m->spherify(1, true);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(positionOf(*m->vertexBuffer, i, true).length(), 1.0f, 1e-6f) << i;
        EXPECT_EQ(positionOf(*m->vertexBuffer, i, false).length(), corners[i].length()) << i;
    }
    EXPECT_NEAR(normalOf(*m->vertexBuffer, 0, true).length(), 1.0f, 1e-6f); // normals follow

    auto unit = meshOf(t, {{1, 0, 0}, {1, 1, 1}}, {0, 1, 0});
    // The expected lengths fit k * k + (1 - k) * L for amount k and old length L: the amount is
    // both the target radius and the blend factor. With k = 1.5, L = 1 gives 2.25 - 0.5 = 1.75,
    // and L = 1.732 gives 2.25 - 0.866 = 1.384.
    unit->spherify(1.5f, false);
    EXPECT_NEAR(positionOf(*unit->vertexBuffer, 0).length(), 1.75f, 1e-6f);
    EXPECT_NEAR(positionOf(*unit->vertexBuffer, 1).length(), 1.3839746f, 1e-6f);
}

TEST(Mesh, TextureCoordinateKinds) {
    traceDevice t;
    // Vertex 1 is shared: corner 1 of triangle 0, corner 0 of triangle 1.
    auto m = meshOf(t, {{2, 1, 3}, {-4, 1, 1}, {1, -5, 2}, {0, 0, -1}}, {0, 1, 2, 1, 3, 2});
    auto uv = [&](int i, bool second) {
        const float* p = m->vertexBuffer->texCoord(0, i, second);
        return std::pair<float, float>(p[0], p[1]);
    };
    // Kind 1 assigns by corner number: (0, 0), (1, 0), (1, 1). Triangles are written in index
    // order, so a shared vertex keeps the value from its last triangle. Vertex 2 is corner 2 in
    // both and therefore has no conflict.
    m->computeTexCoords(1, 0, false, 0, 0, 1, 1);
    EXPECT_EQ(uv(1, false), (std::pair<float, float>(0, 0))); // the later triangle's corner 0 wins
    EXPECT_EQ(uv(2, false), (std::pair<float, float>(1, 1)));
    EXPECT_EQ(uv(3, false), (std::pair<float, float>(1, 0)));

    // The offset is added before the scale is applied. Vertex 0 has x = 2, so u = 2 * (1 + 0.1 *
    // 2) = 2.4, and y = 1 gives v = 3 * (1 + 0.1) = 3.3.
    m->computeTexCoords(3, 0, true, 1, 1, 2, 3);        // box mapping into the rest shape
    EXPECT_FLOAT_EQ(uv(0, true).first, 2 * (1 + 0.2f)); // |x| < |z|, |y| < |z|: (x, y)
    EXPECT_FLOAT_EQ(uv(0, true).second, 3 * (1 + 0.1f));
    EXPECT_FLOAT_EQ(uv(1, true).first, 2 * (1 + 0.1f));       // |x| largest: (z, y)
    EXPECT_FLOAT_EQ(uv(2, true).second, 3 * (1 + 0.2f));      // |y| largest: (x, z)
    EXPECT_EQ(uv(2, false), (std::pair<float, float>(1, 1))); // the working array keeps kind 1

    m->computeTexCoords(0, 0, false, 0, 0, 1, 1);
    EXPECT_NEAR(uv(3, false).first, 0.5f, 1e-6f); // (0, 0, -1): both elevations 0
    EXPECT_NEAR(uv(3, false).second, 0.25f, 1e-6f);
    // Kind 2 uses the angle around z in plain radians, not reduced to 0..1: vertex 2 at (1, -5, 2)
    // gets about -1.373. Its v is z times 0.1.
    m->computeTexCoords(2, 0, false, 0, 0, 1, 1);
    EXPECT_NEAR(uv(2, false).first, std::atan2(-5.0, 1.0), 1e-6);
    EXPECT_FLOAT_EQ(uv(2, false).second, 0.2f);
}

// Every undirected edge of an indexed mesh is used by exactly two triangles.
int edgesNotSharedByTwo(mesh& m) {
    std::map<std::pair<int, int>, int> uses;
    for (int p = 0; p < m.indexBuffer->indexCount; p += 3)
        for (int k = 0; k < 3; ++k) {
            const int a = *m.indexBuffer->indexAt(p + k), b = *m.indexBuffer->indexAt(p + (k + 1) % 3);
            // Sorting the two ends makes both directions of an edge share one key. The count
            // therefore finds holes and overlaps, but says nothing about triangle winding.
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    int bad = 0;
    for (const auto& [edge, count] : uses)
        bad += count != 2;
    return bad;
}

TEST(MeshGenerator, CubeSizesFromTheBudget) {
    // With d steps along each cube edge there are 12 * d * d triangles and 2 * (3d + 1) * (d + 1)
    // vertices. A budget of 200 gives d = 4: 192 triangles, 576 indices, 130 vertices. A budget of
    // 30000 would allow d = 50, but the expected sizes are those of d = 42; d = 43 would already
    // need 66564 indices, more than 16 bits can count.
    struct {
        int polygons, vertices, indices;
    } const cases[] = {{12, 16, 36},    {23, 16, 36},      {48, 42, 144},
                       {200, 130, 576}, {2000, 962, 5184}, {30000, 10922, 63504}};
    for (const auto& c : cases) {
        traceDevice t;
        meshGenerator generator(t.dev);
        std::unique_ptr<mesh> cube(generator.buildCube(c.polygons, false, 1, false));
        EXPECT_EQ(cube->vertexBuffer->vertexCount, c.vertices) << c.polygons;
        EXPECT_EQ(cube->indexBuffer->indexCount, c.indices) << c.polygons;
        EXPECT_EQ(edgesNotSharedByTwo(*cube), 0) << c.polygons; // closed across the seams
        for (int i = 0; i < c.vertices; ++i) {
            const vec3 p = positionOf(*cube->vertexBuffer, i);
            ASSERT_EQ(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 1.0f) << i;
        }
    }
}

TEST(MeshGenerator, TooSmallABudgetThrowsBeforeCreatingAnything) {
    traceDevice t;
    meshGenerator generator(t.dev);
    try {
        // 12 triangles, two for each face, are the smallest cube, so 11 must be refused. FAIL()
        // leaves the test, which means the creation counts below are checked only after the
        // expected throw.
        generator.buildCube(11, false, 1, false);
        FAIL() << "no exception";
    } catch (const vok_d3d::exception&) {
        EXPECT_STREQ(errorRecord.message, "keffo biatch, add more pollys, cheap bastard");
        EXPECT_STREQ(errorRecord.file, "genmesh.cpp");
    }
    EXPECT_EQ(t.trace.count("CreateVertexBuffer") + t.trace.count("CreateVertexDeclaration"), 0);
}

TEST(MeshGenerator, StripTwoBorderUsesStripOneVertices) {
    traceDevice t;
    meshGenerator generator(t.dev);
    std::unique_ptr<mesh> cube(generator.buildCube(48, false, 1, false)); // d = 2
    const int d = 2, row = 3 * d + 1, strip = row * (d + 1);
    vertexBuffer& vb = *cube->vertexBuffer;
    std::set<int> used;
    for (int p = 0; p < cube->indexBuffer->indexCount; ++p)
        used.insert(*cube->indexBuffer->indexAt(p));
    // Each strip covers three faces and has 7 * 3 = 21 vertices at d = 2. A strip-two vertex
    // within 0.01 of a strip-one vertex (0.0001 squared) must not appear in the indices, while
    // every other one must.
    for (int v = strip; v < 2 * strip; ++v) {
        bool onStripOne = false;
        for (int w = 0; w < strip; ++w) {
            const vec3 e = positionOf(vb, v) - positionOf(vb, w);
            onStripOne |= e.dot(e) < 0.0001f;
        }
        EXPECT_EQ(used.count(v), onStripOne ? 0u : 1u) << v; // seam vertices of strip 2 are replaced
    }
    // findCoincident itself: the first earlier match, or the vertex itself.
    EXPECT_EQ(meshGenerator::findCoincident(strip, vb), d); // (1, 1, 1) ends strip 1's first row of face A
    EXPECT_EQ(meshGenerator::findCoincident(5, vb), 5);
    // The box mapping, offset by 1, went into the rest shape.
    const float* uv = vb.texCoord(0, 0, true);
    EXPECT_FLOAT_EQ(uv[0], 1 + 0.1f); // (1, -1, 1): |x| largest, (z, y) times 0.1
    EXPECT_FLOAT_EQ(uv[1], 1 - 0.1f);
}

TEST(MeshGenerator, GenerateRoundsTheCube) {
    traceDevice t;
    logCapture log;
    meshGenerator generator(t.dev);
    std::unique_ptr<mesh> ball(generator.generate(2000, 1.0f, true, 1, false));
    vertexBuffer& vb = *ball->vertexBuffer;
    ASSERT_EQ(vb.vertexCount, 962);
    std::set<int> used;
    for (int p = 0; p < ball->indexBuffer->indexCount; ++p)
        used.insert(*ball->indexBuffer->indexAt(p));
    for (int i = 0; i < 962; ++i) {
        ASSERT_NEAR(positionOf(vb, i).length(), 1.0f, 1e-6f) << i;
        EXPECT_EQ(positionOf(vb, i), positionOf(vb, i, true));
        const vec3 n = normalOf(vb, i);
        // At d = 12 a closed cube surface has 6 * 144 + 2 = 866 distinct points, so 96 of the 962
        // vertices are referenced by no triangle. They still get rounded positions, but their
        // normals stay zero and would fail the checks below.
        if (!used.count(i)) { // a strip-2 seam vertex replaced by its strip-1 twin
            EXPECT_EQ(n, (vec3{0, 0, 0})) << i;
            continue;
        }
        EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
        EXPECT_GT(n.dot(positionOf(vb, i)), 0.99f) << i; // smooth and outward on a sphere
        const float* uv = vb.texCoord(0, i);
        EXPECT_GE(uv[0], 2.0f);
        EXPECT_LE(uv[0], 4.0f);
        EXPECT_GE(uv[1], 2.0f);
        EXPECT_LE(uv[1], 3.0f);
    }
    std::vector<std::string> steps;
    for (const auto& line : log.lines())
        if (line.find("vb creating") == std::string::npos && line.find("indexbuffer") == std::string::npos &&
            line.find("bytesize") == std::string::npos)
            steps.push_back(line);
    // The order matters here, not just the presence of the lines. The mesh constructor's own
    // output runs from "new vb" to "identity"; the lines around it come from the generator.
    // Rounding comes before the normals, which have to describe the final shape.
    EXPECT_EQ(steps, (std::vector<std::string>{"generating alcastone", "new mesh", "new vb", "new ib",
                                               "identity", "mesh created", "jox satanas", "joxat satanas",
                                               "spherifys alcastone", "resettar bob", "calcar normals",
                                               "calcar texcoords", "updates", "returns"}));
}

} // namespace
