/*
 * Checks isoVolume, which adds balls, shells and tubes into a grid of floats, blurs it and turns
 * the surface at isoThreshold into triangles in a vertexBuffer. Splats land in gridB while current
 * is 0; each blur writes the other grid and flips current, and polygonize clears the fields when
 * done. The constructor resets the global threshold, so tests set it after building their volumes.
 * Results are checked by formula at chosen grid points, by walking mesh edges for gaps, and by
 * comparing raw bytes between thread counts.
 */
#include "tracedevice.h"

#include "display/dxvertexbuffer.h"
#include "geometry/isovolume.h"
#include "geometry/parallel.h"
#include "kernel/crtrand.h"
#include "shell/exception.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <tuple>

// The test binary's nothrow array allocation, which can refuse the triangle scratch.
namespace {
// Read by the operator below for the whole binary, so a test that sets it must clear it again.
bool refuseScratch = false;
}
// Replacing this global operator affects every nothrow array allocation in the program. It
// forwards to the ordinary operator new[], so the matching delete[] still works, and turns the
// exception into a null pointer because nothing may escape a noexcept function.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    // Only a request for exactly 50000 triangles is refused, which leaves other nothrow
    // allocations alone.
    if (refuseScratch && size == std::size_t(150000 / 3) * sizeof(isoTriangle)) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
// Comparing bit patterns makes equality exact: points that differ in the last bit, or 0.0 and
// -0.0, count as different. Integers also give the map a strict order.
key bits(const float* p) {
    return {std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]),
            std::bit_cast<std::uint32_t>(p[2])};
}

// Returns a reference, so tests can write grid values through it as well as read them.
float& at(scalarGrid& g, int x, int y, int z) {
    return g.values[std::size_t(g.index(x, y, z))];
}

// The volume's triangles as a mesh: each directed edge between two exactly equal positions.
struct surfaceCheck {
    int openEdges = 0;      // directed edges without their reverse
    int repeatedEdges = 0;  // directed edges that occur twice (inconsistent winding)
    int inwardNormals = 0;  // normals pointing toward the centre
    int windingAgainst = 0; // faces whose winding disagrees with the others' relation to the normal
    int windingWith = 0;
};

// Walks the unindexed triangles, three vertices each, and counts directed edges. In a closed,
// consistently wound mesh each edge is used once in each direction: a tetrahedron has 12 directed
// edges, and each finds its reverse. The centre matters only for inwardNormals.
surfaceCheck checkSurface(vertexBuffer& vb, int triangles, const vec3& centre) {
    surfaceCheck result;
    std::map<std::pair<key, key>, int> directed;
    for (int t = 0; t < triangles; ++t) {
        key k[3];
        for (int c = 0; c < 3; ++c)
            k[c] = bits(vb.position(3 * t + c));
        for (int c = 0; c < 3; ++c)
            ++directed[{k[c], k[(c + 1) % 3]}];
        const vec3 p0{vb.position(3 * t)[0], vb.position(3 * t)[1], vb.position(3 * t)[2]};
        const vec3 p1{vb.position(3 * t + 1)[0], vb.position(3 * t + 1)[1], vb.position(3 * t + 1)[2]};
        const vec3 p2{vb.position(3 * t + 2)[0], vb.position(3 * t + 2)[1], vb.position(3 * t + 2)[2]};
        // Only the sign against the normal is used, so the cross product stays unnormalised. A
        // triangle without area gives zero and counts as windingAgainst.
        vec3 face;
        (p1 - p0).cross(p2 - p0, face);
        // The first corner's normal stands for the whole triangle.
        vec3 n{vb.normal(3 * t)[0], vb.normal(3 * t)[1], vb.normal(3 * t)[2]};
        if (n.dot(p0 - centre) <= 0) ++result.inwardNormals;
        (face.dot(n) > 0 ? result.windingWith : result.windingAgainst)++;
    }
    // Reverses can be looked up only once all triangles are in the map. count() is used because
    // operator[] would insert entries during the walk.
    for (const auto& [edge, count] : directed) {
        if (count > 1) ++result.repeatedEdges;
        if (!directed.count({edge.second, edge.first})) ++result.openEdges;
    }
    return result;
}

TEST(IsoVolume, ConstructionState) {
    traceDevice t;
    // A value other than 1 shows that the constructor really resets the threshold.
    isoThreshold = 0.25f;
    isoVolume dynamicVolume(t.dev, 8, 8, 8, 5.0f, true);
    EXPECT_EQ(isoThreshold, 1.0f);
    EXPECT_EQ(dynamicVolume.capacity, 150000);
    EXPECT_EQ(dynamicVolume.vertexBuffer->vertexCount, 150000);
    // 150000 vertices split into 65535, 65535 and 18930.
    EXPECT_EQ(dynamicVolume.vertexBuffer->bufferCount, 3); // created now
    EXPECT_EQ(dynamicVolume.vertexBuffer->stride, 32);
    EXPECT_EQ(dynamicVolume.current, 0);
    // A static volume has the larger capacity but no device buffers yet; its vertex buffer is
    // fitted to the result later.
    isoVolume staticVolume(t.dev, 8, 8, 8, 5.0f, false);
    EXPECT_EQ(staticVolume.capacity, 500000);
    EXPECT_EQ(staticVolume.vertexBuffer->bufferCount, 0);
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(staticVolume.gridA.values[i] + staticVolume.gridB.values[i], 0);
}

TEST(IsoVolume, ScratchFailureThrowsBeforeTheVertexBuffer) {
    traceDevice t;
    // The refused size is the triangle scratch of a dynamic volume, 150000 / 3 triangles.
    refuseScratch = true;
    try {
        isoVolume v(t.dev, 8, 8, 8, 5.0f, true);
        ADD_FAILURE() << "no exception";
    } catch (const vok_d3d::exception&) {
        EXPECT_STREQ(errorRecord.message, "auto throw(d3d)");
        EXPECT_STREQ(errorRecord.file, "vozevidozi.cpp");
    }
    // Reached whether or not the constructor threw; left set, it would break later volumes that
    // ask for the same scratch size.
    refuseScratch = false;
    // The vertex buffer creates a declaration when it is built, so a count of 0 proves that the
    // constructor stopped before it.
    EXPECT_EQ(t.trace.count("CreateVertexDeclaration"), 0);
}

TEST(IsoVolume, UniformFieldsGiveNoTriangles) {
    for (float value : {0.0f, 0.5f, 2.0f}) { // below, at and above the threshold
        traceDevice t;
        isoVolume v(t.dev, 6, 6, 6, 5.0f, false);
        // Has to come after the constructor, which sets the threshold to 1.
        setIsoThreshold(0.5f);
        for (int i = 0; i < 216; ++i)
            v.gridB.values[i] = value;
        EXPECT_EQ(v.polygonize(), 0) << value;
        EXPECT_EQ(v.vertexCount, 0);
        t.trace.clearCalls();
        // Drawing an empty volume is allowed and issues no draw call.
        t.d3dDevice->BeginScene();
        v.draw();
        t.d3dDevice->EndScene();
        EXPECT_EQ(t.trace.count("DrawPrimitive"), 0);
    }
}

TEST(IsoVolume, SingleBallIsClosedWithOutwardNormals) {
    traceDevice t;
    isoVolume v(t.dev, 32, 32, 32, 5.0f, false);
    setIsoThreshold(0.5f);
    // Ball centres are given in 0..1 across the grid, so 0.5 is grid position 0.5 * 31 = 15.5,
    // between two points.
    v.addBall(0.1f, 1.0f, vec3{0.5f, 0.5f, 0.5f});
    const int triangles = v.polygonize();
    ASSERT_GT(triangles, 100);
    EXPECT_EQ(v.vertexCount, 3 * triangles);
    EXPECT_EQ(v.vertexBuffer->vertexCount, 3 * triangles); // static: fitted to the triangles
    // Grid point 15.5 is the centre: (15.5 - 16) * 5 / 32.
    const float c = -0.5f * 5.0f / 32.0f;
    const surfaceCheck s = checkSurface(*v.vertexBuffer, triangles, vec3{c, c, c});
    EXPECT_EQ(s.openEdges, 0); // shared vertices are bit-identical and the surface is closed
    EXPECT_EQ(s.repeatedEdges, 0);
    EXPECT_EQ(s.inwardNormals, 0);
    // The product is zero only if one of the counts is zero. Which way the faces wind does not
    // matter, only that all agree.
    EXPECT_EQ(s.windingAgainst * s.windingWith, 0); // one winding for the whole surface

    // Normals are unit length; the texture coordinates keep the unnormalised normal's x and y.
    for (int i = 0; i < v.vertexCount; ++i) {
        const float* n = v.vertexBuffer->normal(i);
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
        // The coordinates are the normal's x and y before it was scaled to unit length, so their
        // dot product with n cannot be negative; the small tolerance covers rounding.
        const float* uv = v.vertexBuffer->texCoord(0, i);
        ASSERT_GT(uv[0] * n[0] + uv[1] * n[1], -1e-6f);
    }
    EXPECT_EQ(v.polygonize(), 0); // the fields were cleared
}

// A lumpy field: many overlapping balls of both signs, so that most cube cases occur.
void lumpyField(isoVolume& v, unsigned seed) {
    // A fixed seed makes the field repeatable, and the braces around the three coordinates fix the
    // order of the draws.
    crtRand::srand(seed);
    auto u = [] { return float(crtRand::rand()) / 32767.0f; };
    for (int i = 0; i < 60; ++i) {
        const vec3 c{0.2f + 0.6f * u(), 0.2f + 0.6f * u(), 0.2f + 0.6f * u()};
        // Every fourth ball has negative strength, 15 of the 60, and carves into the others.
        v.addBall(0.02f + 0.05f * u(), i % 4 == 3 ? -1.0f : 1.0f, c);
    }
    // Zeroed outer layers keep the surface from running into the grid's edge, where it would stay
    // open.
    v.clearBorder();
}

TEST(IsoVolume, LumpyFieldsGiveClosedConsistentSurfaces) {
    traceDevice t;
    for (unsigned seed : {1u, 2u, 3u}) {
        isoVolume v(t.dev, 30, 30, 30, 5.0f, false);
        setIsoThreshold(0.3f);
        lumpyField(v, seed);
        const int triangles = v.polygonize();
        ASSERT_GT(triangles, 500);
        // A lumpy surface has no single centre, so inwardNormals is meaningless here and is not
        // checked.
        const surfaceCheck s = checkSurface(*v.vertexBuffer, triangles, vec3{});
        EXPECT_EQ(s.openEdges, 0) << seed;
        EXPECT_EQ(s.repeatedEdges, 0) << seed;
        // Closed with every directed edge once: consistently wound. The interpolated normals
        // agree with that winding almost everywhere (not at every sliver near a saddle).
        EXPECT_LT(s.windingAgainst * 100, s.windingWith) << seed;
    }
}

TEST(IsoVolume, ScratchCapacityCutsThePolygonisation) {
    traceDevice t;
    // Both constructors run before the threshold is set, since each resets it.
    isoVolume full(t.dev, 40, 40, 40, 5.0f, false), cut(t.dev, 40, 40, 40, 5.0f, true);
    setIsoThreshold(0.5f);
    // The pattern steps through 0, 0.25, 0.5, 0.75 and 1: cells 0, 1 and 2 get 0, 0.5 and 1.
    // Values cross the threshold all over the grid, giving more triangles than the dynamic volume
    // can hold.
    for (isoVolume* v : {&full, &cut})
        for (int i = 0; i < 40 * 40 * 40; ++i)
            v->gridB.values[i] = float((i * 7 + i / 40 * 3 + i / 1600) % 5) / 4;
    const int all = full.polygonize();
    // Also guards the memcmp below, which reads 150000 vertices from the full volume.
    ASSERT_GT(all, 50000);
    EXPECT_EQ(cut.polygonize(), 50000);
    EXPECT_EQ(cut.vertexCount, 150000);
    // The cut result must be an exact prefix of the full one: triangles are dropped from the end
    // and the order does not change.
    EXPECT_EQ(std::memcmp(cut.vertexBuffer->vertices, full.vertexBuffer->vertices, 150000 * 32), 0);
}

TEST(IsoVolume, SplatsAddCarveAndSkip) {
    traceDevice t;
    isoVolume v(t.dev, 21, 21, 21, 5.0f, false);
    scalarGrid& g = v.gridB;
    // A ball of zero strength leaves the field as it was.
    v.addBall(0.1f, 0.0f, vec3{0.5f, 0.5f, 0.5f});
    for (int i = 0; i < 21 * 21 * 21; ++i)
        ASSERT_EQ(g.values[i], 0);

    // The value is A / (d² / r² + 1) - A / 11, which falls to 0 where d² is ten times r². One grid
    // step gives 0.0025 / 0.01 = 0.25, hence the divisor 1.25.
    v.addBall(0.1f, 2.0f, vec3{0.5f, 0.5f, 0.5f});
    // Centre: 2 / (0 + 1) - 2 / 11; at d = 0.05 (one step of 1/20): 2 / 1.25 - 2 / 11.
    EXPECT_FLOAT_EQ(at(g, 10, 10, 10), 2.0f - 2.0f / 11);
    EXPECT_NEAR(at(g, 11, 10, 10), 2.0f / 1.25f - 2.0f / 11, 1e-6);
    // The reach is sqrt(10) * 0.1 = 0.316: 6 steps away is inside, 7 is out.
    EXPECT_GT(at(g, 10, 16, 10), 0);
    EXPECT_EQ(at(g, 10, 17, 10), 0);
    EXPECT_EQ(at(g, 0, 0, 0), 0);

    v.addBall(0.1f, -3.0f, vec3{0.5f, 0.5f, 0.5f}); // carving: values below 0
    EXPECT_LT(at(g, 10, 10, 10), 0);
    // Splats add up: 20/11 - 30/11 is about -0.91 at the centre.
    EXPECT_FLOAT_EQ(at(g, 10, 10, 10), (2.0f - 2.0f / 11) - (3.0f - 3.0f / 11));
}

TEST(IsoVolume, ShellLeavesItsCoreUntouched) {
    traceDevice t;
    isoVolume v(t.dev, 41, 41, 41, 5.0f, false);
    scalarGrid& g = v.gridB;
    // A filled field shows whether the core was written at all; in an empty one, adding zero could
    // not be told from skipping.
    for (int i = 0; i < 41 * 41 * 41; ++i)
        g.values[i] = 3.0f;
    v.addShell(0.133f, 20, vec3{0.5f, 0.5f, 0.5f});
    int changedOutside = 0;
    for (int z = 0; z < 41; ++z)
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x) {
                const float dx = x / 40.0f - 0.5f, dy = y / 40.0f - 0.5f, dz = z / 40.0f - 0.5f;
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // The core's edge lies between 0.36 and 0.38. Points in that gap are not checked,
                // so rounding there cannot fail the test.
                if (d < 0.36f) {
                    ASSERT_EQ(at(g, x, y, z), 3.0f) << x << " " << y << " " << z;
                } else if (d > 0.38f && at(g, x, y, z) != 3.0f) {
                    ++changedOutside;
                }
            }
    EXPECT_GT(changedOutside, 1000);
    EXPECT_LT(at(g, 0, 20, 20), 3.0f); // beyond the reach along x: the profile's negative values
}

TEST(IsoVolume, TubesTentaclesCoreAndClip) {
    traceDevice t;
    isoVolume v(t.dev, 40, 40, 40, 5.0f, true);
    // One tube straight up the middle, no wander, no decay: A / (k d^2 + 1) with A = 2, k = 1 / 0.01.
    v.addTube(0.5f, 0.5f, 1e30f, 0.1f, 2.0f, 0, 0, 0, 0, 0, 0);
    // The tube runs along y, so y = 7 does not enter the formula. x = 20 and z = 19 are each
    // 0.0128 off the axis: 100 * 0.000329 + 1 = 1.0329, and 2 / 1.0329 is about 1.936.
    const float dx = 20 / 39.0f - 0.5f;
    EXPECT_NEAR(at(v.gridB, 20, 7, 19), 2 / (100 * (dx * dx + (19 / 39.0f - 0.5f) * (19 / 39.0f - 0.5f)) + 1),
                1e-6);
    // The tube must go before the tentacles are measured, or its values would show up outside
    // their range.
    v.clearFields();

    crtRand::srand(7);
    v.randomizeTentacles();
    crtRand::srand(7);
    // Advancing the generator by hand gives the state that follows 200 draws. Randomising must
    // take exactly that many, or all later random numbers would shift.
    for (int i = 0; i < 200; ++i)
        crtRand::rand();
    const std::uint32_t after200 = crtRand::state();
    crtRand::srand(7);
    v.randomizeTentacles();
    EXPECT_EQ(crtRand::state(), after200);
    // The first draw of tentacle 0 is K0's offset: 0.4 + 0.2 u.
    crtRand::srand(7);
    const float u = float(crtRand::rand() & 0x7FFF) * 3.0518509e-5f;
    // Holds because the tentacles were last randomised from seed 7 too. The factor above is 1 /
    // 32767, the same scaling to 0..1.
    EXPECT_EQ(v.tentacle[0].k[0].offset, 0.4f + 0.2f * u);
    EXPECT_EQ(v.tentacle[4].k[10].amplitude, 0.0f);

    v.growTentacles(1.5f);
    int inside = 0;
    for (int z = 0; z < 40; ++z)
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const float ex = x / 39.0f - 0.5f, ey = y / 39.0f - 0.5f, ez = z / 39.0f - 0.5f;
                const float d2 = ex * ex + ey * ey + ez * ez;
                // The tentacles exist only in a shell around the centre, with a squared distance
                // from 0.025 to 0.225. Both tests keep a small margin from the limits.
                if (d2 < 0.0249f || d2 > 0.2251f) {
                    ASSERT_EQ(at(v.gridB, x, y, z), 0) << x << " " << y << " " << z;
                }
                if (d2 > 0.026f && d2 < 0.224f && at(v.gridB, x, y, z) > 0) ++inside;
            }
    EXPECT_GT(inside, 1000);
}

TEST(IsoVolume, BorderAndBlur) {
    traceDevice t;
    isoVolume v(t.dev, 20, 20, 20, 5.0f, false);
    for (int i = 0; i < 8000; ++i)
        v.gridB.values[i] = 1.0f;
    v.clearBorder(); // t = 2
    for (int z = 0; z < 20; ++z)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                // For a grid of 20 the cleared border is two layers thick: 0, 1, 18 and 19 on each
                // axis.
                const bool border = std::min({x, y, z}) < 2 || std::max({x, y, z}) >= 18;
                ASSERT_EQ(at(v.gridB, x, y, z), border ? 0.0f : 1.0f);
            }

    for (int i = 0; i < 8000; ++i)
        v.gridA.values[i] = 7.0f; // the destination's old contents
    at(v.gridB, 5, 5, 5) = 28.0f;
    // Each inner point becomes the mean of its 3x3x3 block. The outermost layer is not written, so
    // the destination's old 7 stays there.
    v.blur();
    EXPECT_EQ(v.current, 1);
    for (int z = 0; z < 20; ++z)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (std::min({x, y, z}) == 0 || std::max({x, y, z}) == 19) {
                    ASSERT_EQ(at(v.gridA, x, y, z), 7.0f);
                }
    EXPECT_EQ(at(v.gridA, 6, 6, 6), float((26.0 + 28.0) / 27.0)); // 26 ones and the 28
    EXPECT_EQ(at(v.gridA, 10, 10, 10), 1.0f);
    // Of the block around x = 1, only the layer x = 2 still holds ones: 9 of 27.
    EXPECT_EQ(at(v.gridA, 1, 10, 10), float(9.0 / 27.0)); // next to the cleared border layers
    // A second blur writes back into gridB and returns current to 0.
    v.blur();
    EXPECT_EQ(v.current, 0);
    v.clearFields();
    EXPECT_EQ(at(v.gridA, 0, 0, 0) + at(v.gridB, 10, 10, 10), 0);
}

// Runs the show's two volume pipelines and returns every byte they produce.
std::vector<std::uint8_t> pipelineBytes(traceDevice& t) {
    // Grids and vertices are appended as raw bytes, so a difference in the last bit of one float
    // is noticed.
    std::vector<std::uint8_t> out;
    auto append = [&out](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    {
        isoVolume blob(t.dev, 40, 40, 40, 5.0f, true);
        setIsoThreshold(0.5f);
        crtRand::srand(3);
        blob.randomizeTentacles();
        // The second round starts from empty fields because polygonize cleared them.
        for (float time : {0.0f, 2.5f}) {
            blob.growTentacles(time);
            append(blob.gridB.data(), 40 * 40 * 40 * 4);
            blob.blur();
            // After two blurs the result is back in gridB, which is why that grid is appended
            // next.
            blob.blur();
            append(blob.gridB.data(), 40 * 40 * 40 * 4);
            const int n = blob.polygonize();
            append(blob.vertexBuffer->vertices, std::size_t(n) * 3 * 32);
        }
    }
    isoVolume sculpture(t.dev, 100, 100, 100, 5.0f, false);
    setIsoThreshold(0.1f);
    for (float c = 0.1f; c < 0.9f; c += 0.01f) {
        const float s = float(0.5 + 0.1 * std::sin(c * 20.0));
        sculpture.addBall(0.00225f, 20, vec3{c, s, s});
        sculpture.addBall(0.00225f, 20, vec3{s, c, s});
    }
    sculpture.addShell(0.133f, 20, vec3{0.5f, 0.5f, 0.5f});
    sculpture.clearBorder();
    // Three blurs are an odd number, so this result is in gridA.
    for (int i = 0; i < 3; ++i)
        sculpture.blur();
    append(sculpture.gridA.data(), 100 * 100 * 100 * 4);
    const int n = sculpture.polygonize();
    append(sculpture.vertexBuffer->vertices, std::size_t(n) * 3 * 32);
    return out;
}

TEST(IsoVolume, SharedLoopsGiveTheBytesOfOneThread) {
    traceDevice t;
    const int before = parallelWork::threadCount();
    parallelWork::setThreadCount(1);
    const auto single = pipelineBytes(t);
    parallelWork::setThreadCount(parallelWork::maxThreads);
    const auto shared = pipelineBytes(t);
    // Neither 40 nor 100 layers divide evenly by 3, so this run has uneven shares.
    parallelWork::setThreadCount(3);
    const auto three = pipelineBytes(t);
    // The thread count is shared by the whole process, so the earlier value is put back.
    parallelWork::setThreadCount(before);
    // The grids alone give 4 * 256000 + 4000000 = 5024000 bytes, so the meshes have to supply the
    // rest; an empty result would not prove much.
    ASSERT_GT(single.size(), 10'000'000u);
    // Compared as a plain bool, so that a failure does not print millions of bytes.
    EXPECT_TRUE(single == shared);
    EXPECT_TRUE(single == three);
}

} // namespace
