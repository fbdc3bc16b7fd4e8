#include "show/spikesphere.h"

#include "show/framework.h"
#include "show/morphscene.h"
#include "show/shaders.h"

mesh* spikeSphere = nullptr;

void buildSpikeSphere(device* d, meshGenerator* generator) {
    spikeSphere = generator->generate(2000, 1.5f, true, 1, false);
    spikeSphere->weld(0.1f, true);
    attachScenePrograms(d, *spikeSphere->vertexBuffer);
}

void displaceSpikes(mesh& sphere, const std::uint32_t* image) {
    vertexBuffer& vb = *sphere.vertexBuffer;
    for (int i = 0; i < vb.vertexCount; i += 10) {
        const float* n = vb.normal(i, true);
        const float* uv = reinterpret_cast<const float*>(vb.texCoord(0, i, false));
        // Truncation toward zero, then the low 8 bits: the image repeats.
        const int row = static_cast<int>(uv[1] * 255) & 0xFF;
        const int column = static_cast<int>(uv[0] * 255) & 0xFF;
        const float h = static_cast<float>(image[row * 256 + column] & 0xFF);
        const float* rest = vb.position(i, true);
        float* p = vb.position(i, false);
        p[0] = rest[0] + n[0] * h * 0.03f;
        p[1] = rest[1] + n[1] * h * 0.03f;
        p[2] = rest[2] + n[2] * h * 0.03f;
    }
}

void drawSpikeSphere(device* d, float t, const std::uint32_t* image) {
    static const float camera[4] = {0, 0, -1, 0};
    static const float white[4] = {1, 1, 1, 1};
    matrix4 view;
    view.lookAtUpY(vec3{0, 0, 0}, vec3{0, 0, -1});
    d->setView(&view);
    d->setLighting(false);
    spikeSphere->world.rotate(t, t, t);
    spikeSphere->world.m[3][2] += 3.8f;
    setSceneConstants(d, camera, white, spikeSphere->world);
    displaceSpikes(*spikeSphere, image);
    spikeSphere->computeNormals(false);
    spikeSphere->vertexBuffer->upload(0);
    // Only the world transform set by draw sees the scale; the scene programs read the constants
    // above, so with them the sphere keeps its unscaled size.
    spikeSphere->world.scaleAxes(10, 10, 10);
    spikeSphere->draw();
}
