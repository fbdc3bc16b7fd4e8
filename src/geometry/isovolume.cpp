#include "geometry/isovolume.h"

#include "display/device.h"
#include "display/dxvertexbuffer.h"
#include "geometry/mctables.h"
#include "geometry/parallel.h"
#include "kernel/crtrand.h"
#include "shell/exception.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

float isoThreshold = 0.5f;

void setIsoThreshold(float level) {
    isoThreshold = level;
}

float oscillator::at(float t) const {
    return float(std::sin(double(t) * frequency + phase) * amplitude + offset);
}

namespace {

// Loops shorter than this many grid values stay on the calling thread.
constexpr int parallelValues = 1 << 13;

// The fewest rows of valuesPerRow values that one thread takes.
int rowsPerPiece(int valuesPerRow) {
    return std::max(1, parallelValues / std::max(1, valuesPerRow));
}

// Triangles per cube index, counted from triangleTable once.
const std::array<std::uint8_t, 256> triangleCounts = [] {
    std::array<std::uint8_t, 256> counts{};
    for (int i = 0; i < 256; ++i) {
        int n = 0;
        while (n < 15 && triangleTable[i][n] != -1)
            n += 3;
        counts[i] = std::uint8_t(n / 3);
    }
    return counts;
}();

// Cube index from the below-threshold bits of two neighbouring columns x and x + 1, each
// holding (x, y, z), (x, y + 1, z), (x, y, z + 1), (x, y + 1, z + 1) in bits 0 to 3.
const std::array<std::uint8_t, 256> cubeFromColumns = [] {
    std::array<std::uint8_t, 256> table{};
    for (int k = 0; k < 256; ++k) {
        const int c0 = k & 15, c1 = k >> 4;
        const int bit[8] = {c0 & 1,      c1 & 1,      c1 >> 1 & 1, c0 >> 1 & 1,
                            c0 >> 2 & 1, c1 >> 2 & 1, c1 >> 3 & 1, c0 >> 3 & 1};
        int index = 0;
        for (int i = 0; i < 8; ++i)
            index |= bit[i] << i;
        table[k] = std::uint8_t(index);
    }
    return table;
}();

// Cube indices of one layer of cubes (grid planes z and z + 1 from `plane`), x fastest; returns
// the layer's triangle count. Plain arguments and restrict pointers keep the loops in registers.
int classifyLayer(const float* __restrict plane, int nx, int ny, float level, std::uint8_t* __restrict column,
                  std::uint8_t* __restrict out) {
    int triangles = 0;
    const std::size_t above = std::size_t(nx) * ny;
    for (int y = 0; y < ny - 1; ++y) {
        const float* p00 = plane + std::size_t(y) * nx;
        const float *p10 = p00 + nx, *p01 = p00 + above, *p11 = p01 + nx;
        for (int x = 0; x < nx; ++x)
            column[x] = std::uint8_t((p00[x] < level ? 1 : 0) | (p10[x] < level ? 2 : 0) |
                                     (p01[x] < level ? 4 : 0) | (p11[x] < level ? 8 : 0));
        for (int x = 0; x < nx - 1; ++x) {
            const unsigned index = cubeFromColumns[column[x] | column[x + 1] << 4];
            out[x] = std::uint8_t(index);
            triangles += triangleCounts[index];
        }
        out += nx - 1;
    }
    return triangles;
}

// Each edge runs from its lower-coordinate corner along one axis, so every cube sharing the
// edge computes the same vertex from the same two values.
struct edgeRun {
    std::uint8_t from, to, axis; // corners, axis 0 x, 1 y, 2 z
};
constexpr edgeRun edgeRuns[12] = {
    {0, 1, 0}, {1, 2, 1}, {3, 2, 0}, {0, 3, 1}, {4, 5, 0}, {5, 6, 1},
    {7, 6, 0}, {4, 7, 1}, {0, 4, 2}, {1, 5, 2}, {2, 6, 2}, {3, 7, 2},
};
// Where each cube edge lives in a layer's edge cache: kind (0 x edges of plane z, 1 y edges of
// plane z, 2 z edges, 3 x edges of plane z + 1, 4 y edges of plane z + 1) and the grid point
// offset of its lower end within the plane.
struct edgeSlot {
    std::uint8_t kind, dx, dy;
};
constexpr edgeSlot edgeSlots[12] = {
    {0, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 0}, {3, 0, 0}, {4, 1, 0},
    {3, 0, 1}, {4, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1},
};
constexpr int cornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The soft-ball profile |s| / (d^2 / r^2 + 1) - |s| / 11, zero at d^2 = 10 r^2.
struct ballProfile {
    float r2, reach, strength, base;
    ballProfile(float radius, float s) : r2(radius * radius), reach(10 * r2), strength(s), base(s / 11) {}
    float at(float d2) const { return strength / (d2 / r2 + 1) - base; }
};

} // namespace

// [SECTION] construction

isoVolume::isoVolume(::device* owner, int sizeX, int sizeY, int sizeZ, float worldExtent, bool isDynamic)
    : vertexBuffer(nullptr), device(owner), current(0), dynamic(isDynamic ? 1 : 0),
      capacity(isDynamic ? 150000 : 500000), vertexCount(0), nx(sizeX), ny(sizeY), nz(sizeZ),
      extent(worldExtent) {
    allocateBuildMemory();
    vertexBuffer = new ::vertexBuffer(device, capacity, isDynamic, 1, false, isDynamic);
    isoThreshold = 1.0f;
}

isoVolume::~isoVolume() {
    delete vertexBuffer;
}

void isoVolume::allocateBuildMemory() {
    const std::size_t points = std::size_t(nx) * ny * nz;
    for (scalarGrid* g : {&gridA, &gridB}) {
        g->nx = nx, g->ny = ny, g->nz = nz;
        g->values.reset(new float[points]);
    }
    triangleScratch.reset(new (std::nothrow) isoTriangle[capacity / 3]);
    if (!triangleScratch) {
        // The volume is part of the scene start-up and reports its failure under that file.
        throw vok_d3d::exception("auto throw(d3d)", "vozevidozi.cpp", __LINE__);
    }
    const int sizes[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a) {
        axisU[a].reset(new float[sizes[a]]);
        for (int i = 0; i < sizes[a]; ++i)
            axisU[a][i] = float(i) / float(sizes[a] - 1);
    }
    cubeIndices.reset(
        new std::uint8_t[std::size_t(std::max(nx - 1, 0)) * std::max(ny - 1, 0) * std::max(nz - 1, 0)]);
    layerTriangles.reset(new int[std::max(nz, 1)]);
    edgeCaches.reset(new edgeCache[parallelWork::maxThreads]);
    rowCodes.reset(new std::uint8_t[std::size_t(parallelWork::maxThreads) * nx]);
    blurPlanes.reset(new double[std::size_t(parallelWork::maxThreads) * 4 * nx * ny]);
    zeroGrids(); // both grids start at zero (and their pages are first touched by the threads)
    current = 0;
}

void isoVolume::releaseBuildMemory() {
    for (scalarGrid* g : {&gridA, &gridB})
        g->values.reset();
    triangleScratch.reset();
    cubeIndices.reset();
    layerTriangles.reset();
    edgeCaches.reset();
    rowCodes.reset();
    blurPlanes.reset();
}

// [SECTION] splats

void isoVolume::addBall(float radius, float strength, const vec3& c) {
    ensureBuildMemory();
    const ballProfile profile(radius, std::fabs(strength));
    const bool carve = strength <= 0;
    float* const field = gridB.data();
    const float *ux = axisU[0].get(), *uy = axisU[1].get(), *uz = axisU[2].get();
    auto slices = [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y) {
            const float dy = uy[y] - c.y, dy2 = dy * dy;
            if (dy2 > profile.reach) continue;
            for (int z = 0; z < nz; ++z) {
                const float dz = uz[z] - c.z, dyz = dy2 + dz * dz;
                if (dyz > profile.reach) continue;
                float* row = field + gridB.index(0, y, z);
                for (int x = 0; x < nx; ++x) {
                    const float dx = ux[x] - c.x;
                    const float v = profile.at(dyz + dx * dx);
                    if (v > 0) row[x] = carve ? row[x] - v : row[x] + v;
                }
            }
        }
    };
    // Only balls that reach many rows are worth sharing out.
    const float span = std::sqrt(profile.reach) * float(ny - 1);
    if (span * span * float(nx) < float(parallelValues))
        slices(0, ny, 0);
    else
        parallelWork::forRange(ny, 2, slices);
}

void isoVolume::addShell(float radius, float strength, const vec3& c) {
    ensureBuildMemory();
    const ballProfile profile(radius, strength);
    float* const field = gridB.data();
    const float *ux = axisU[0].get(), *uy = axisU[1].get(), *uz = axisU[2].get();
    parallelWork::forRange(ny, rowsPerPiece(nx * nz), [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y) {
            const float dy = uy[y] - c.y, dy2 = dy * dy;
            if (dy2 > profile.reach) continue;
            for (int z = 0; z < nz; ++z) {
                const float dz = uz[z] - c.z, dyz = dy2 + dz * dz;
                if (dyz > profile.reach) continue;
                float* row = field + gridB.index(0, y, z);
                for (int x = 0; x < nx; ++x) {
                    const float dx = ux[x] - c.x;
                    const float v = profile.at(dyz + dx * dx);
                    if (v < 0.5f) row[x] += v; // the core stays untouched: a hollow shell
                }
            }
        }
    });
}

namespace {
// One tube's values for one y slice, computed once per slice.
struct tubeSlice {
    float x, z, strength, k;
};

struct tubeParameters {
    float p[11];
    tubeSlice at(float h) const {
        const double e = std::exp(-double(h) / p[2]);
        const double radius = p[3] * e;
        return {float(p[0] + p[5] * std::sin(double(p[7]) + double(p[6]) * h)),
                float(p[1] + p[8] * std::sin(double(p[10]) + double(p[9]) * h)), float(p[4] * e),
                float(1 / (radius * radius))};
    }
};

// No cut-off: every point of the slice gets A / (k d^2 + 1).
void addTubeSlice(float* row0, int nx, int nz, int rowStride, const float* ux, const float* uz,
                  const tubeSlice& s) {
    for (int z = 0; z < nz; ++z) {
        float* row = row0 + std::size_t(z) * rowStride;
        const float dz = s.z - uz[z], dz2 = dz * dz;
        for (int x = 0; x < nx; ++x) {
            const float dx = s.x - ux[x];
            row[x] += s.strength / (s.k * (dx * dx + dz2) + 1);
        }
    }
}
} // namespace

void isoVolume::addTube(float p1, float p2, float p3, float p4, float p5, float p6, float p7, float p8,
                        float p9, float p10, float p11) {
    ensureBuildMemory();
    const tubeParameters tube{{p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11}};
    float* const field = gridB.data();
    const float *ux = axisU[0].get(), *uy = axisU[1].get(), *uz = axisU[2].get();
    parallelWork::forRange(ny, rowsPerPiece(nx * nz), [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y)
            addTubeSlice(field + gridB.index(0, y, 0), nx, nz, nx * ny, ux, uz, tube.at(uy[y]));
    });
}

// [SECTION] tentacles

namespace {
// value = base + scale u, or scale (u + 1) where the form is `shifted`.
struct draw {
    float base, scale;
    bool shifted = false;
    float of(float u) const { return shifted ? scale * (u + 1) : base + scale * u; }
};
constexpr float twoPi = 6.2831855f;
struct slotDraws {
    draw amplitude, frequency, phase, offset;
};
const slotDraws tentacleSlots[10] = {
    {{0.1f, 0.2f}, {0, 0.5f, true}, {0, twoPi}, {0.4f, 0.2f}},    // K0
    {{0.1f, 0.2f}, {0, 0.5f, true}, {0, twoPi}, {0.4f, 0.2f}},    // K1 (drawn, unused)
    {{0.1f, 0.2f}, {0.5f, 1.5f}, {0, twoPi}, {0.7f, 0.3f}},       // K2
    {{0.1f, -0.07f}, {0.5f, 1.5f}, {0, twoPi}, {0, 0.05f, true}}, // K3
    {{0.1f, 0.9f}, {0.5f, 1.5f}, {0, twoPi}, {2, 1}},             // K4
    {{0, 0.1f, true}, {0.5f, 1.5f}, {0, twoPi}, {0, 0.1f}},       // K5
    {{1, 2}, {0.5f, 1.5f}, {0, twoPi}, {5, 10}},                  // K6
    {{0, 6}, {0.5f, 1.5f}, {0, twoPi}, {0, 6}},                   // K7
    {{0.1f, 0.1f}, {0.5f, 1.5f}, {0, twoPi}, {0, 0.1f}},          // K8
    {{1, 2}, {0.5f, 1.5f}, {0, twoPi}, {5, 10}},                  // K9
};

float unitDraw() {
    return float(crtRand::rand() & 0x7FFF) * 3.0518509e-5f;
}
} // namespace

void isoVolume::randomizeTentacles() {
    // K10 (the phase of the wander in z) is left at zero: no extra draws, so the generator's
    // later users see the same state as after exactly 200 draws.
    for (tentacleRecord& t : tentacle)
        for (int slot = 0; slot < 10; ++slot) {
            const slotDraws& d = tentacleSlots[slot];
            oscillator& o = t.k[slot];
            o.offset = d.offset.of(unitDraw());
            o.phase = d.phase.of(unitDraw());
            o.frequency = d.frequency.of(unitDraw());
            o.amplitude = d.amplitude.of(unitDraw());
        }
}

void isoVolume::growTentacles(float time) {
    ensureBuildMemory();
    tubeParameters tubes[5];
    for (int i = 0; i < 5; ++i) {
        const oscillator* k = tentacle[i].k;
        const float k2 = k[2].at(time);
        tubes[i] = {{k[0].at(time), k2 + 0.1f - 0.5f, k2, k[3].at(time), k[4].at(time), k[5].at(time),
                     k[6].at(time), k[7].at(time), k[8].at(time), k[9].at(time), k[10].at(time)}};
    }
    float* const field = gridB.data();
    const float *ux = axisU[0].get(), *uy = axisU[1].get(), *uz = axisU[2].get();
    // Each y slice gets the five tubes in order and then the two clears, exactly as five whole
    // passes followed by two would give it.
    parallelWork::forRange(ny, rowsPerPiece(5 * nx * nz), [&](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y) {
            float* slice = field + gridB.index(0, y, 0);
            for (const tubeParameters& tube : tubes)
                addTubeSlice(slice, nx, nz, nx * ny, ux, uz, tube.at(uy[y]));
        }
        clearAroundCentre(y0, y1);
    });
}

// Core: d^2 < 0.025 (where a ball of radius 0.05 would contribute); clip: d^2 >= 0.225 (where
// one of radius 0.15 would not), d measured from the centre. Rows beyond the clip go at once.
void isoVolume::clearAroundCentre(int y0, int y1) {
    const float* ux = axisU[0].get();
    const float* uy = axisU[1].get();
    const float* uz = axisU[2].get();
    float* const field = gridB.data();
    for (int y = y0; y < y1; ++y) {
        const float dy = uy[y] - 0.5f, dy2 = dy * dy;
        for (int z = 0; z < nz; ++z) {
            float* row = field + gridB.index(0, y, z);
            const float dz = uz[z] - 0.5f, dyz = dy2 + dz * dz;
            if (dyz >= 0.225f) {
                std::memset(row, 0, sizeof(float) * nx);
                continue;
            }
            for (int x = 0; x < nx; ++x) {
                const float dx = ux[x] - 0.5f, d2 = dyz + dx * dx;
                row[x] = d2 < 0.025f || d2 >= 0.225f ? 0.0f : row[x];
            }
        }
    }
}

// [SECTION] border, blur, clear

void isoVolume::clearBorder() {
    ensureBuildMemory();
    scalarGrid& g = currentGrid();
    const int t = nz / 10;
    float* const field = g.data();
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y) {
            float* row = field + g.index(0, y, z);
            if (z < t || z >= nz - t || y < t || y >= ny - t) {
                std::memset(row, 0, sizeof(float) * nx);
                continue;
            }
            for (int x = 0; x < nx; ++x)
                if (x < t || x >= nx - t) row[x] = 0;
        }
}

void isoVolume::blur() {
    ensureBuildMemory();
    const scalarGrid& from = currentGrid();
    scalarGrid& to = current ? gridB : gridA;
    const float* const src = from.data();
    float* const dst = to.data();
    const std::size_t plane = std::size_t(nx) * ny;
    // The 27-value sum in double, separably and in a fixed order: ((x - 1) + x) + (x + 1) along
    // x, the same along y over those sums, the same along z over those; then times 1/27. Each
    // thread takes a run of z planes and keeps the y sums of the three planes it needs.
    auto planeSums = [&](int z, double* rows, double* out) {
        const float* f = src + plane * z;
        for (int y = 0; y < ny; ++y) {
            const float* r = f + std::size_t(y) * nx;
            double* a = rows + std::size_t(y) * nx;
            for (int x = 1; x < nx - 1; ++x)
                a[x] = double(r[x - 1]) + double(r[x]) + double(r[x + 1]);
        }
        for (int y = 1; y < ny - 1; ++y) {
            const double *a0 = rows + std::size_t(y - 1) * nx, *a1 = a0 + nx, *a2 = a1 + nx;
            double* b = out + std::size_t(y) * nx;
            for (int x = 1; x < nx - 1; ++x)
                b[x] = a0[x] + a1[x] + a2[x];
        }
    };
    if (nx >= 3 && ny >= 3 && nz >= 3)
        parallelWork::forRange(nz - 2, rowsPerPiece(nx * ny), [&](int z0, int z1, int worker) {
            double* rows = blurPlanes.get() + std::size_t(worker) * 4 * plane;
            double* sums[3] = {rows + plane, rows + 2 * plane, rows + 3 * plane}; // planes z - 1, z, z + 1
            planeSums(z0, rows, sums[0]);
            planeSums(z0 + 1, rows, sums[1]);
            for (int z = z0 + 1; z < z1 + 1; ++z) {
                planeSums(z + 1, rows, sums[2]);
                for (int y = 1; y < ny - 1; ++y) {
                    const std::size_t at = std::size_t(y) * nx;
                    const double *b0 = sums[0] + at, *b1 = sums[1] + at, *b2 = sums[2] + at;
                    float* out = dst + plane * z + at;
                    for (int x = 1; x < nx - 1; ++x)
                        out[x] = float((b0[x] + b1[x] + b2[x]) * (1.0 / 27.0));
                }
                double* oldest = sums[0];
                sums[0] = sums[1], sums[1] = sums[2], sums[2] = oldest;
            }
        });
    current ^= 1;
}

void isoVolume::clearFields() {
    ensureBuildMemory();
    zeroGrids();
    current = 0;
}

void isoVolume::zeroGrids() {
    const std::size_t plane = std::size_t(nx) * ny;
    float* a = gridA.data();
    float* b = gridB.data();
    parallelWork::forRange(nz, rowsPerPiece(int(2 * plane)), [&](int z0, int z1, int) {
        std::memset(a + z0 * plane, 0, sizeof(float) * plane * (z1 - z0));
        std::memset(b + z0 * plane, 0, sizeof(float) * plane * (z1 - z0));
    });
}

// [SECTION] marching cubes

int isoVolume::marchSlabs() {
    const scalarGrid& g = currentGrid();
    const float* const f = g.data();
    const float level = isoThreshold;
    const int cx = nx - 1, cy = ny - 1, cz = nz - 1;
    if (cx < 1 || cy < 1 || cz < 1) return 0;
    const int offsets[8] = {g.index(0, 0, 0), g.index(1, 0, 0), g.index(1, 1, 0), g.index(0, 1, 0),
                            g.index(0, 0, 1), g.index(1, 0, 1), g.index(1, 1, 1), g.index(0, 1, 1)};
    std::uint8_t* const cubes = cubeIndices.get();
    int* const layers = layerTriangles.get();
    const int cubesPerLayer = cx * cy;

    // Pass 1: classify every cube and count each layer's triangles.
    parallelWork::forRange(cz, rowsPerPiece(cubesPerLayer), [&](int z0, int z1, int worker) {
        std::uint8_t* column = rowCodes.get() + std::size_t(worker) * nx;
        for (int z = z0; z < z1; ++z) {
            const int triangles = classifyLayer(f + g.index(0, 0, z), nx, ny, level, column,
                                                cubes + std::size_t(z) * cubesPerLayer);
            layers[z] = triangles;
        }
    });

    // Layers keep the order of the single loop: each starts where the previous one ended, and
    // the scratch is cut at its capacity.
    const int limit = capacity / 3;
    int total = 0;
    for (int z = 0; z < cz; ++z) {
        const int n = layers[z];
        layers[z] = total;
        total += n;
    }
    const int produced = std::min(total, limit);

    // Pass 2: the vertices of the cut edges and the triangles, written at each layer's place.
    const float s = extent / float(nx);
    const float half[3] = {0.5f * float(nx), 0.5f * float(ny), 0.5f * float(nz)};
    const int step[3] = {1, nx, nx * ny};
    const int size[3] = {nx, ny, nz};
    isoTriangle* const scratch = triangleScratch.get();
    const std::size_t planeSlots = std::size_t(nx) * ny;
    // The layers are shared out by their triangles, not by their number: the surface of the
    // show's volumes lies in the middle layers.
    const int pieces = parallelWork::pieceCount(cz, rowsPerPiece(cubesPerLayer));
    auto firstLayer = [&](int piece) {
        if (piece >= pieces) return cz;
        const int target = int(std::int64_t(std::min(total, limit)) * piece / pieces);
        return int(std::lower_bound(layers, layers + cz, target) - layers);
    };
    parallelWork::forRange(pieces, 1, [&](int piece0, int piece1, int worker) {
        const int z0 = firstLayer(piece0), z1 = firstLayer(piece1);
        edgeCache& cache = edgeCaches[worker];
        if (!cache.slots) { // once per worker thread and volume, never per frame
            cache.slots.reset(new isoTriangle::corner[5 * planeSlots]);
            cache.stamps.reset(new std::uint32_t[5 * planeSlots]());
        }
        // Unhalved central differences; at the outermost layer the missing neighbour is replaced
        // by the point itself (the nearest value inside the grid).
        auto gradient = [&](int x, int y, int z) {
            const int at = g.index(x, y, z);
            const float* q = f + at;
            if (x > 0 && y > 0 && z > 0 && x < nx - 1 && y < ny - 1 && z < nz - 1)
                return vec3{q[1] - q[-1], q[nx] - q[-nx], q[step[2]] - q[-step[2]]};
            const int c[3] = {x, y, z};
            float d[3];
            for (int a = 0; a < 3; ++a) {
                const int up = c[a] + 1 < size[a] ? at + step[a] : at;
                const int down = c[a] > 0 ? at - step[a] : at;
                d[a] = f[up] - f[down];
            }
            return vec3{d[0], d[1], d[2]};
        };
        // The vertex on edge e of the cube at (x, y, z): from the edge's lower end, so every
        // cube sharing the edge gets the same bits. The normal is -lerp(ga, gb, t) with the math
        // kit's arithmetic (double intermediates).
        auto cutEdge = [&](int e, int x, int y, int z, isoTriangle::corner& out) {
            const edgeRun& run = edgeRuns[e];
            const int* a = cornerOffset[run.from];
            const int* b = cornerOffset[run.to];
            const float* p = f + g.index(x, y, z);
            const float fa = p[offsets[run.from]], fb = p[offsets[run.to]];
            const float t = (level - fa) / (fb - fa);
            const int ax = x + a[0], ay = y + a[1], az = z + a[2];
            float position[3] = {float(ax) - half[0], float(ay) - half[1], float(az) - half[2]};
            position[run.axis] += t;
            out.position = {position[0] * s, position[1] * s, position[2] * s};
            const vec3 ga = gradient(ax, ay, az), gb = gradient(x + b[0], y + b[1], z + b[2]);
            out.normal = {-float(ga.x + (double(gb.x) - ga.x) * t), -float(ga.y + (double(gb.y) - ga.y) * t),
                          -float(ga.z + (double(gb.z) - ga.z) * t)};
        };
        for (int z = z0; z < z1; ++z) {
            int next = layers[z];
            if (next >= limit) break;
            if (++cache.generation == 0) { // wrapped: forget every stamp
                std::memset(cache.stamps.get(), 0, sizeof(std::uint32_t) * 5 * planeSlots);
                cache.generation = 1;
            }
            const std::uint8_t* in = cubes + std::size_t(z) * cubesPerLayer;
            for (int y = 0; y < cy && next < limit; ++y)
                for (int x = 0; x < cx && next < limit; ++x) {
                    const unsigned index = *in++;
                    const unsigned edges = edgeTable[index];
                    if (edges == 0) continue;
                    const isoTriangle::corner* cut[12];
                    for (int e = 0; e < 12; ++e) {
                        if (!(edges & (1u << e))) continue;
                        const edgeSlot& slot = edgeSlots[e];
                        const std::size_t at =
                            slot.kind * planeSlots + std::size_t(y + slot.dy) * nx + (x + slot.dx);
                        if (cache.stamps[at] != cache.generation) {
                            cutEdge(e, x, y, z, cache.slots[at]);
                            cache.stamps[at] = cache.generation;
                        }
                        cut[e] = &cache.slots[at];
                    }
                    const std::int8_t* row = triangleTable[index];
                    for (int i = 0; row[i] != -1 && next < limit; i += 3) {
                        isoTriangle& out = scratch[next++];
                        for (int k = 0; k < 3; ++k)
                            out.corners[k] = *cut[row[i + k]];
                    }
                }
        }
    });
    return produced;
}

int isoVolume::polygonize() {
    ensureBuildMemory();
    const int triangles = marchSlabs();
    if (!dynamic) vertexBuffer->setVertexCount(3 * triangles);
    ::vertexBuffer& vb = *vertexBuffer;
    const isoTriangle* const scratch = triangleScratch.get();
    parallelWork::forRange(3 * triangles, 3072, [&](int v0, int v1, int) {
        for (int v = v0; v < v1; ++v) {
            const isoTriangle::corner& c = scratch[v / 3].corners[v % 3];
            float* out = vb.position(v);
            out[0] = c.position.x, out[1] = c.position.y, out[2] = c.position.z;
            float* uv = vb.texCoord(0, v);
            uv[0] = c.normal.x, uv[1] = c.normal.y;
            // vec3::normalized, inline: the length in double, each component divided by it, and
            // (0, 0, 0) for a zero vector.
            const double squared = double(c.normal.x) * c.normal.x + double(c.normal.y) * c.normal.y +
                                   double(c.normal.z) * c.normal.z;
            const double length = std::sqrt(squared);
            float* n = vb.normal(v);
            n[0] = squared == 0 ? 0.0f : float(c.normal.x / length);
            n[1] = squared == 0 ? 0.0f : float(c.normal.y / length);
            n[2] = squared == 0 ? 0.0f : float(c.normal.z / length);
        }
    });
    vertexCount = 3 * triangles;
    vb.upload(0);
    clearFields();
    return triangles;
}

// [SECTION] drawing

void isoVolume::draw() {
    device->setWorld(&world);
    vertexBuffer->drawTriangles(vertexCount / 3);
}
