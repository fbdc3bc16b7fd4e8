#include "d3d9/gl/fill.h"

namespace d3d9gl {

bool fillIndices(D3DPRIMITIVETYPE type, UINT primitiveCount, fillPrimitive fill,
                 const std::function<std::uint32_t(std::uint32_t)>& vertexAt, std::vector<std::uint32_t>& out) {
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) return false;
    out.clear();
    out.reserve(static_cast<std::size_t>(primitiveCount) * (fill == fillPrimitive::lines ? 6 : 3));
    for (std::uint32_t t = 0; t < primitiveCount; ++t) {
        std::uint32_t a, b, c;
        if (type == D3DPT_TRIANGLELIST)
            a = vertexAt(3 * t), b = vertexAt(3 * t + 1), c = vertexAt(3 * t + 2);
        else if (type == D3DPT_TRIANGLESTRIP)
            a = vertexAt(t), b = vertexAt(t + 1), c = vertexAt(t + 2);
        else
            a = vertexAt(0), b = vertexAt(t + 1), c = vertexAt(t + 2);
        if (fill == fillPrimitive::lines)
            out.insert(out.end(), {a, b, b, c, c, a});
        else
            out.insert(out.end(), {a, b, c});
    }
    return true;
}

} // namespace d3d9gl
