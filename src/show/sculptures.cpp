/*
 * Builds two iso-surface volumes from one shared routine and two recipes, then draws them with
 * only their rotation changing from frame to frame. buildSculptures must run before either draw
 * function, because both dereference the global pointers it fills. The angles come straight from
 * the time passed in, so no motion state is kept between frames.
 */
#include "show/sculptures.h"

#include "show/framework.h"
#include "show/morphscene.h"
#include "show/shaders.h"

#include <cmath>

isoVolume* sculptureA = nullptr;
isoVolume* sculptureB = nullptr;

namespace {
struct sculptureRecipe {
    // Sets how far s1 swings around the centre: 0.1 gives 0.4 to 0.6, 0.2 gives 0.3 to 0.7.
    double trailAmplitude; // k of s1 = 0.5 + k sin(a)
    float strength;        // of every trail ball
    int blurs;
};
constexpr sculptureRecipe recipeA{0.1, 20.0f, 5};
constexpr sculptureRecipe recipeB{0.2, 25.0f, 7};

isoVolume* buildSculpture(device* d, const sculptureRecipe& recipe) {
    isoVolume* volume = new isoVolume(d, 100, 100, 100, 5.0f, false);
    setIsoThreshold(0.1f); // the construction reset it to 1.0
    // 321 values of c, accumulated in single precision; the last one is 0.8999993.
    for (float c = 0.1f; c < 0.9f; c += 0.0025f) {
        // Runs from 2 to about 18 radians, so each trail makes roughly two and a half waves.
        const double a = c * 20.0;
        const float s1 = static_cast<float>(0.5 + recipe.trailAmplitude * std::sin(a));
        const float s2 = static_cast<float>(0.5 + 0.1 * std::cos(a));
        // The same curve is laid along x, y and z by moving c through the coordinates.
        volume->addBall(0.00225f, recipe.strength, vec3{c, s1, s1});
        volume->addBall(0.00225f, recipe.strength, vec3{s1, c, s1});
        volume->addBall(0.00225f, recipe.strength, vec3{s1, s1, c});
        volume->addBall(0.00225f, recipe.strength, vec3{c, s2, s2});
        volume->addBall(0.00225f, recipe.strength, vec3{s2, c, s2});
        volume->addBall(0.00225f, recipe.strength, vec3{s2, s2, c});
    }
    volume->addShell(0.133f, 20.0f, vec3{0.5f, 0.5f, 0.5f});
    volume->clearBorder();
    for (int i = 0; i < recipe.blurs; ++i)
        volume->blur();
    volume->polygonize();
    volume->releaseBuildMemory(); // the mesh never changes again
    volume->vertexBuffer->createDeviceBuffers();
    // Must precede releaseArrays, which gives up the arrays being uploaded.
    volume->vertexBuffer->upload(0);
    volume->vertexBuffer->releaseArrays(); // only drawn from now on
    attachScenePrograms(d, *volume->vertexBuffer);
    return volume;
}

void drawSculpture(device* d, isoVolume& sculpture, const float camera[4], float ax, float ay, float az) {
    static const float white[4] = {1, 1, 1, 1};
    static const float black[4] = {0, 0, 0, 0};
    d->resetStages();
    d->d3dDevice->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // Must precede setSceneConstants, which would otherwise load the previous frame's rotation.
    sculpture.world.rotate(ax, ay, az);
    d->cullNone();
    setSceneConstants(d, camera, white, sculpture.world, black);
    d->setLighting(false);
    sculpture.draw();
}
} // namespace

void buildSculptures(device* d) {
    sculptureA = buildSculpture(d, recipeA);
    sculptureB = buildSculpture(d, recipeB);
}

void drawSculptureA(device* d, float t, const float camera[4]) {
    // The offset keeps the angles off zero at t = 0: ax starts at 0.004, ay at 0.005.
    const float tt = t + 0.01f;
    drawSculpture(d, *sculptureA, camera, 0.4f * tt, 0.5f * tt, 0);
}

void drawSculptureB(device* d, float t, const float camera[4]) {
    const float tt = t + 0.01f;
    drawSculpture(d, *sculptureB, camera, tt, 0, tt);
}
