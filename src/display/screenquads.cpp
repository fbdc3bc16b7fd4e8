/*
 * Draws quads as two-triangle fans from vertices on the stack, so no vertex buffer is involved.
 * One method sets depth, culling and lighting itself; the other changes only the vertex format and
 * relies on the caller's state for the rest.
 */
#include "display/screenquads.h"

#include "display/device.h"

#include <cmath>

void screenQuads::drawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                           colour4 colour) {
    const D3DCOLOR diffuse = colour.toArgb();
    const quadVertex corners[4] = {
        {x0, y0, 1.0f, 1.0f, diffuse, u0, v0},
        {x1, y0, 1.0f, 1.0f, diffuse, u1, v0},
        {x1, y1, 1.0f, 1.0f, diffuse, u1, v1},
        {x0, y1, 1.0f, 1.0f, diffuse, u0, v1},
    };
    device->setDepthTest(false);
    device->cullNone();
    device->setLighting(false);
    device->d3dDevice->SetFVF(quadVertexFvf);
    device->d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, corners, sizeof(quadVertex));
    // These are fixed values, not the caller's earlier ones, and lighting stays off.
    device->setDepthTest(true); // also LESS and depth writes on
    device->cullCounterClockwise();
}

namespace {
// 0 keeps the edge just inside its side; growing arguments move it towards the opposite side.
float inset(float e) {
    // An argument of 0 gives 0.0035, 1 gives 0.5035 and 3 gives 0.7535, approaching 1.0035.
    return static_cast<float>(1.0 - 1.0 / (double(e) + 1.0) + 0.0035);
}
} // namespace

void screenQuads::drawWarpedQuad(D3DCOLOR colour, float left, float right, float top, float bottom,
                                 float angle, float centreX, float centreY, float width, float height) {
    const float l = inset(left), r = 1.0f - inset(right), t = inset(top), b = 1.0f - inset(bottom);
    float window[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    // The cosine is rounded to single precision, the sine is not.
    const double c = static_cast<float>(std::cos(double(angle)));
    const double s = std::sin(double(angle));
    // Rotates the window about the centre; the corner positions below stay put, so only the second
    // texture coordinates turn.
    for (auto& p : window) {
        const double dx = double(p[0]) - centreX, dy = double(p[1]) - centreY;
        p[0] = static_cast<float>(centreX + c * dx - s * dy);
        p[1] = static_cast<float>(centreY + s * dx + c * dy);
    }
    // The first coordinate set spans the full 0 to 1, the second carries the rotated window.
    const warpVertex corners[4] = {
        {0, 0, 0, 1.0f, colour, 0, 0, window[0][0], window[0][1]},
        {width, 0, 0, 1.0f, colour, 1, 0, window[1][0], window[1][1]},
        {width, height, 0, 1.0f, colour, 1, 1, window[2][0], window[2][1]},
        {0, height, 0, 1.0f, colour, 0, 1, window[3][0], window[3][1]},
    };
    device->d3dDevice->SetFVF(warpVertexFvf);
    device->d3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, corners, sizeof(warpVertex));
}
