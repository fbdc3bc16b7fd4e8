#include "d3d9/gl/fill.h"

namespace d3d9gl {

bool fillIndices(D3DPRIMITIVETYPE type, UINT primitiveCount, fillPrimitive fill,
                 const std::function<std::uint32_t(std::uint32_t)>& vertexAt,
                 const std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t)>& culled,
                 std::vector<std::uint32_t>& out) {
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(primitiveCount) * (fill == fillPrimitive::lines ? 6 : 3));
    for (std::uint32_t t = 0; t < primitiveCount; ++t) {
        std::uint32_t a, b, c;
        if (type == D3DPT_TRIANGLELIST)
            a = vertexAt(3 * t), b = vertexAt(3 * t + 1), c = vertexAt(3 * t + 2);
        else if (type == D3DPT_TRIANGLESTRIP && t % 2 == 0)
            a = vertexAt(t), b = vertexAt(t + 1), c = vertexAt(t + 2);
        else if (type == D3DPT_TRIANGLESTRIP)
            a = vertexAt(t + 1), b = vertexAt(t), c = vertexAt(t + 2); // odd ones wind the other way
        else
            a = vertexAt(0), b = vertexAt(t + 1), c = vertexAt(t + 2);
        if (culled && culled(a, b, c)) continue;
        if (fill == fillPrimitive::lines)
            out.insert(out.end(), {a, b, b, c, c, a});
        else
            out.insert(out.end(), {a, b, c});
    }
    return true;
}

bool counterClockwise(const float a[4], const float b[4], const float c[4]) {
    // The determinant of the rows (x, y, w): its sign is the winding of the triangle's visible part
    // on screen, whatever the signs of w (homogeneous rasterisation).
    const double det = double(a[0]) * (double(b[1]) * c[3] - double(c[1]) * b[3]) -
                       double(b[0]) * (double(a[1]) * c[3] - double(c[1]) * a[3]) +
                       double(c[0]) * (double(a[1]) * b[3] - double(b[1]) * a[3]);
    return det > 0;
}

} // namespace d3d9gl
