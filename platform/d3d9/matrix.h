// 4 x 4 matrix helpers in Direct3D's conventions: row vectors (v' = v x M), so a product a x b
// applies a first, then b; left-handed projections with depth 0..1.
#pragma once

#include "d3d9/d3d9.h"

#include <cmath>

namespace d3d9 {

inline D3DMATRIX identityMatrix() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// (a x b)(i, j) = sum over k of a(i, k) b(k, j), summed in the order of k.
inline D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Left-handed perspective projection: vertical field of view fov (radians), depth to 0..1.
inline D3DMATRIX perspectiveMatrix(float fov, float aspect, float zNear, float zFar) {
    D3DMATRIX m{};
    const float yScale = 1.0f / std::tan(fov / 2);
    m._11 = yScale / aspect;
    m._22 = yScale;
    m._33 = zFar / (zFar - zNear);
    m._34 = 1;
    m._43 = -zNear * zFar / (zFar - zNear);
    return m;
}

} // namespace d3d9
