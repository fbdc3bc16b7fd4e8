// Wireframe and point fill without glPolygonMode (OpenGL ES): the triangles of a draw become the
// lines of their edges, or the points of their corners, as index lists. Direct3D draws every
// triangle's three edges (shared edges twice, strip and fan diagonals included), which is what
// these lists hold.
#pragma once

#include "d3d9/d3d9.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace d3d9gl {

enum class fillPrimitive : std::uint8_t { lines, points };

// For a triangle list, strip or fan of `primitiveCount` triangles whose i-th vertex is vertexAt(i),
// the vertices of the edges (pairs a-b, b-c, c-a per triangle) or of the corners (a, b, c) in
// `out`, leaving out the triangles `culled` names (a, b, c in drawing order, with strips' odd
// triangles in their own order: culling sees the winding as drawn); false for other primitive
// types, which fill modes do not change.
bool fillIndices(D3DPRIMITIVETYPE type, UINT primitiveCount, fillPrimitive fill,
                 const std::function<std::uint32_t(std::uint32_t)>& vertexAt,
                 const std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t)>& culled,
                 std::vector<std::uint32_t>& out);

// Whether a triangle of clip-space positions (x, y, w) winds counter-clockwise in GL window
// coordinates (GL's front face), from the homogeneous determinant, so that the part of a triangle
// in front of the eye is judged right even when a vertex lies behind it. Zero area gives false.
bool counterClockwise(const float a[4], const float b[4], const float c[4]);

} // namespace d3d9gl
