// isoVolume: a scalar field on a regular grid into which soft balls, shells and wavy tubes are
// splatted, smoothed by box blurs and turned into triangles by marching cubes. The triangles go
// into the volume's own vertexBuffer (position, normal, one 2D texture set) and are drawn with
// the volume's world matrix.
//
// Grid point (x, y, z) is value x + nx (y + ny z). Splats address it in normalised coordinates
// u = (x / (nx - 1), y / (ny - 1), z / (nz - 1)), so a grid spans the unit cube whatever its
// resolution. Splats add into gridB, which is current after construction and after every
// polygonize. The field is higher inside the surface.
//
// Build cycle: splats, optionally clearBorder, any number of blur (each flips `current`),
// polygonize (which clears both grids). The loops are shared between threads where each grid
// value is still computed exactly as by the single loop (see parallel.h).
#pragma once

#include "geometry/vecmath.h"

#include <cstdint>
#include <memory>

class device;
class vertexBuffer;

// [SECTION] iso threshold: one level for all volumes of the process
extern float isoThreshold;         // 0.5 at start-up; every isoVolume construction sets 1.0
void setIsoThreshold(float level); // read by polygonize

// [SECTION] parts
struct scalarGrid {
    int nx = 0, ny = 0, nz = 0;
    std::unique_ptr<float[]> values; // nx * ny * nz, x fastest
    float* data() const { return values.get(); }
    int index(int x, int y, int z) const { return x + nx * (y + ny * z); }
};

struct oscillator {
    float amplitude = 0, frequency = 0, phase = 0, offset = 0;
    float at(float t) const; // sin(t * frequency + phase) * amplitude + offset
};

struct tentacleRecord {
    oscillator k[15]; // K0 .. K14; K0 .. K9 drawn by randomizeTentacles, K10 left at 0
};

// One output triangle in the scratch: three (position, unnormalised normal) pairs, 72 bytes.
// Plain floats, so that the scratch is not initialised when it is allocated.
struct isoTriangle {
    struct point {
        float x, y, z;
    };
    struct corner {
        point position; // world scale
        point normal;   // negated field gradient, not normalised
    } corners[3];
};
static_assert(sizeof(isoTriangle) == 72);

// [SECTION] isoVolume
class isoVolume {
  public:
    isoVolume(::device* owner, int nx, int ny, int nz, float extent, bool dynamic);
    ~isoVolume();
    isoVolume(const isoVolume&) = delete;
    isoVolume& operator=(const isoVolume&) = delete;

    // Splats into gridB. Centres and radii in normalised coordinates.
    void addBall(float radius, float strength, const vec3& centre);  // strength <= 0 carves
    void addShell(float radius, float strength, const vec3& centre); // only where the profile < 0.5
    // A vertical tube: centre (p1 + p6 sin(p8 + p7 h), p2 + p9 sin(p11 + p10 h)) at height h,
    // radius p4 exp(-h / p3), strength p5 exp(-h / p3).
    void addTube(float p1, float p2, float p3, float p4, float p5, float p6, float p7, float p8, float p9,
                 float p10, float p11);
    void randomizeTentacles();      // 200 draws of crtRand
    void growTentacles(float time); // five tubes, then the core and clip passes

    void clearBorder(); // zeroes the outer nz / 10 layers of the current grid
    void blur();        // 3 x 3 x 3 box into the other grid's interior; flips current
    int polygonize();   // marching cubes of the current grid into the vertex buffer; triangles
    void clearFields(); // both grids to 0, gridB current

    // A static volume, polygonised once, needs its grids and scratch no more: this frees them
    // (some 40 MB for a 100-grid) and keeps the vertex buffer. Any later splat, blur or
    // polygonize allocates them again, zeroed, with gridB current.
    void releaseBuildMemory();

    void draw(); // world transform, then the triangles of the last polygonize

    scalarGrid& currentGrid() {
        ensureBuildMemory();
        return current ? gridA : gridB;
    }

    // Members in the order of the framework's definition.
    ::vertexBuffer* vertexBuffer; // owned: position, normal, one texture set
    ::device* device;             // not owned
    std::uint8_t current;         // 0: gridB holds the field; 1: gridA does
    std::uint8_t dynamic;         // 1: polygonised every frame
    scalarGrid gridA, gridB;
    std::unique_ptr<isoTriangle[]> triangleScratch; // capacity / 3 triangles
    int capacity;    // most vertices one polygonize may give: 150000 dynamic, 500000 static
    int vertexCount; // of the last polygonize, 3 per triangle
    int nx, ny, nz;
    float extent; // one grid step is extent / nx long on every axis
    matrix4 world;
    tentacleRecord tentacle[5];

  private:
    void allocateBuildMemory(); // grids (zeroed, gridB current), scratch and the loops' buffers
    void ensureBuildMemory() {
        if (!triangleScratch) allocateBuildMemory();
    }
    void zeroGrids();
    void clearAroundCentre(int y0, int y1);      // the core and clip passes of growTentacles, y slices
    int marchSlabs();                            // into triangleScratch; returns the triangles
    std::unique_ptr<float[]> axisU[3];           // normalised coordinate per index
    std::unique_ptr<std::uint8_t[]> cubeIndices; // per cube, from the last marching pass
    std::unique_ptr<int[]> layerTriangles;       // per z layer of cubes
    std::unique_ptr<double[]> blurPlanes;        // four nx * ny planes per worker thread
    std::unique_ptr<std::uint8_t[]> rowCodes;    // nx per worker thread
    // The vertices of one cube layer's cut edges, each computed once per layer: x and y edges
    // of the layer's two planes and its z edges, nx * ny slots each. One per worker thread,
    // filled in when the thread first needs it.
    struct edgeCache {
        std::unique_ptr<isoTriangle::corner[]> slots;
        std::unique_ptr<std::uint32_t[]> stamps; // slot valid when equal to generation
        std::uint32_t generation = 0;
    };
    std::unique_ptr<edgeCache[]> edgeCaches;
};
