/*
 * Creates the objects the scenes draw with and publishes them through theResources. The first
 * group must run before the second, because the spiked sphere is built with the mesh generator
 * made there. Textures and the point field belong to the caller's unique pointers, and
 * theResources keeps plain pointers to them that are valid while those owners live. After each
 * stage the optional hook is told the name of the step.
 */
#include "show/resources.h"

#include "show/composites.h"
#include "show/framework.h"
#include "show/morphscene.h"
#include "show/scenemath.h"
#include "show/sculptures.h"
#include "show/spikesphere.h"
#include "texgen/showprograms.h"
#include "texgen/texprogram.h"

#include <cstring>

showResources theResources;
void (*resourceStepHook)(const char* step) = nullptr;

namespace {
void stepDone(const char* step) {
    if (resourceStepHook) resourceStepHook(step);
}

constexpr int imageSide = 256;
constexpr int imagePixels = imageSide * imageSide;
// Bytes per row: 256 pixels of 4 bytes give 1024.
constexpr int imagePitch = imageSide * 4;
} // namespace

void buildShowResources(device* d, showTextures& textures) {
    showResources& r = theResources;
    r.text = new textAtlas(d);
    r.text->build(); // its status is not examined: a missing atlas only loses the texts
    stepDone("text atlas");
    r.quads = new screenQuads(d);
    // The compositor keeps the pointer to the quads, so they are created before it.
    r.compositor = new feedbackEffect(d, r.quads);
    buildSculptures(d);
    stepDone("sculptures");
    buildMorphScene(d); // after the sculptures: its iso threshold is the one in force
    stepDone("morphing blob");
    r.generator = new meshGenerator(d);
    r.sceneTarget = d->createTarget(d->width(), d->height(), 1, D3DFMT_A8R8G8B8, 0);
    r.feedbackTarget = d->createTarget(d->width(), d->height(), 1, D3DFMT_A8R8G8B8, 0);
    r.displacementImage = new std::uint32_t[imagePixels];
    r.workImage = new std::uint32_t[imagePixels];
    stepDone("targets");

    // One work image serves all four programs, so each result has to be turned into a texture or
    // copied before the next program overwrites it.
    runTexProgram(surfaceTexProgram, r.workImage, imagePitch);
    // Devices below vertex shader 2.0 get a grey surface texture, whose alpha is 0 as well.
    if (d->caps.VertexShaderVersion < D3DVS_VERSION(2, 0)) greyImage(r.workImage, imagePixels);
    textures.surfaceTexture = std::make_unique<texture>(d, r.workImage, imageSide, imageSide, -1, 0);
    r.surfaceTexture = textures.surfaceTexture.get();
    runTexProgram(blobDetailTexProgram, r.workImage, imagePitch);
    textures.blobDetailTexture = std::make_unique<texture>(d, r.workImage, imageSide, imageSide, -1, 0);
    r.blobDetailTexture = textures.blobDetailTexture.get();
    runTexProgram(spriteTexProgram, r.workImage, imagePitch);
    textures.spriteTexture = std::make_unique<texture>(d, r.workImage, imageSide, imageSide, -1, 0);
    r.spriteTexture = textures.spriteTexture.get();
    runTexProgram(displacementTexProgram, r.workImage, imagePitch);
    // This result is kept as pixels instead of becoming a texture; the copy is 65536 * 4 = 262144
    // bytes.
    std::memcpy(r.displacementImage, r.workImage, imagePixels * 4);
    stepDone("textures");

    // Scaled world matrices, such as the morph scene's 2.6 and 0.25, also scale the normals;
    // renormalising keeps the fixed-function lighting independent of size.
    d->d3dDevice->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    d->resetMaterialAndShaders();
    r.view = new matrix4;
    r.projection = new matrix4;
    r.view->identity();
    r.projection->identity();
    r.projection->perspective(90.4f);
}

void buildShowResourcesLate(device* d, std::unique_ptr<vertexBuffer>& pointField) {
    // The buffer is sized by the same constant that bounds the point loops in the scene
    // mathematics, so the two must stay in step.
    pointField = std::make_unique<vertexBuffer>(d, pointFieldSize, true, 1, false, true);
    theResources.pointField = pointField.get();
    stepDone("point field");
    buildSpikeSphere(d, theResources.generator);
    stepDone("spiked sphere");
}
