/*
 * Builds and draws the morphing blob with its translucent shells. At start-up two equal spheres
 * are generated, one is roughened, and the volume for the blob is created; the results stay in
 * theMorphScene. Each frame reshapes the volume, draws it opaque, adds a large shell around it and
 * then draws two smaller nested pairs. The drawing order and the device state go together: each
 * step relies on the blend, depth and light settings left by the one before, and the world
 * matrices of blob and shell are modified along the way.
 */
#include "show/morphscene.h"

#include "show/framework.h"
#include "show/scenemath.h"
#include "show/shaders.h"

#include <cmath>

morphScene theMorphScene;

void buildMorphScene(device* d) {
    morphScene& s = theMorphScene;
    s.generator = new meshGenerator(d);
    s.roughSphere = s.generator->generate(2000, 1.0f, true, 1, false);
    s.smoothSphere = s.generator->generate(2000, 1.0f, true, 1, false);
    // The roughening below moves vertices along their normals, so these must exist first.
    s.roughSphere->computeNormals(false);
    s.smoothSphere->computeNormals(false);

    vertexBuffer& rough = *s.roughSphere->vertexBuffer;
    // Moves one vertex in 13 by its normal times a factor from 0 up to just below 1. The seed
    // starts from a constant, so the sphere is equally rough in every run.
    for (int i = 0; i < rough.vertexCount; i += 13) {
        const float r = jitterStep(s.jitterSeed);
        float* position = rough.position(i, false);
        const float* normal = rough.normal(i, false);
        position[0] += normal[0] * r;
        position[1] += normal[1] * r;
        position[2] += normal[2] * r;
    }
    // The moved vertices have changed the surface, so the normals are computed again before the
    // upload hands the data to the device.
    s.roughSphere->computeNormals(false);
    s.roughSphere->vertexBuffer->upload(0);
    s.smoothSphere->vertexBuffer->upload(0);

    s.morphBlob = new isoVolume(d, 40, 40, 40, 5.0f, true);
    setIsoThreshold(0.5f);
    s.morphBlob->randomizeTentacles();
    attachScenePrograms(d, *s.morphBlob->vertexBuffer);
}

void setSceneConstants(device* d, const float camera[4], const float colour[4], const matrix4& world,
                       const float ambient[4]) {
    static const float morphAmbient[4] = {0, 0.1f, 0.1f, 1.0f};
    // The world matrix is set first so that the combined matrix read back next includes it.
    d->setWorld(&world);
    const matrix4 m = *d->worldViewProjection();
    matrix4 n = world;
    // Clearing the translation row keeps normals as pure directions. The rest is a plain copy of
    // world, which suits rotation and equal scaling on the three axes, as used in this file.
    n.m[3][0] = n.m[3][1] = n.m[3][2] = 0;
    IDirect3DDevice9* dev = d->d3dDevice;
    dev->SetVertexShaderConstantF(0, &m.m[0][0], 4);
    dev->SetVertexShaderConstantF(4, &world.m[0][0], 4);
    dev->SetVertexShaderConstantF(8, &n.m[0][0], 4);
    dev->SetVertexShaderConstantF(12, camera, 1);
    dev->SetVertexShaderConstantF(13, colour, 1);
    // Without an ambient colour from the caller the blob's own dark cyan is used.
    dev->SetPixelShaderConstantF(0, ambient ? ambient : morphAmbient, 1);
}

namespace {
// Places lights 0 and 1 at equal distances above and below the origin. SetLight copies the
// description, so one structure serves for both and comes back with the lower position in it.
void setLightPair(IDirect3DDevice9* dev, D3DLIGHT9& light, float height) {
    light.Position = {0, height, 0};
    dev->SetLight(0, &light);
    light.Position = {0, -height, 0};
    dev->SetLight(1, &light);
}
} // namespace

void drawMorphScene(device* d, float t, const float camera[4], bool useRough, IDirect3DTexture9* texture) {
    morphScene& s = theMorphScene;
    IDirect3DDevice9* dev = d->d3dDevice;
    static const float white[4] = {1, 1, 1, 1};
    mesh* shell = useRough ? s.roughSphere : s.smoothSphere;
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);

    isoVolume& blob = *s.morphBlob;
    // The volume is sculpted first, then smoothed twice, and only then turned into triangles, so
    // the mesh shows the smoothed field of this frame.
    blob.growTentacles(t);
    blob.blur();
    blob.blur();
    blob.polygonize();
    // A quarter turn, in radians.
    blob.world.rotate(0, 1.5707964f, 0);

    d->setAlphaBlend(false);
    d->blendMultiply();
    d->setLighting(false);
    setSceneConstants(d, camera, white, blob.world);
    d->cullNone();
    blob.draw();

    d->setAlphaBlend(true);
    d->blendAdd();

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    colour4{1.0f, 0.4f, 1.0f, 0.4f}.toColourValue(light.Diffuse);
    light.Specular = {1, 1, 1, 1};
    // The square root of the largest float, about 1.8e19, is the greatest range Direct3D 9 accepts
    // for a light.
    light.Range = static_cast<float>(std::sqrt(3.4028234663852886e38));
    light.Falloff = 0;
    // The other two attenuation factors are zero, so the light has the same strength, 1 / 1.1 or
    // about 0.91, at any distance.
    light.Attenuation0 = 1.1f;
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    dev->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    d->resetMaterialAndShaders();
    light.Position = {0, 10, 0};
    d->setLighting(true);
    dev->SetLight(0, &light);
    light.Position = {0, -10, 0};
    dev->SetLight(1, &light);
    dev->LightEnable(0, TRUE);
    dev->LightEnable(1, TRUE);

    // The translucent shell must not enter the depth buffer, or it would hide the nested copies
    // drawn inside it later.
    d->setDepthWrite(false);
    // The shell turns with the wall clock, not with the show time.
    shell->world.rotate(0, static_cast<float>(static_cast<double>(GetTickCount()) * 0.001), 0);
    shell->world.scaleAxes(2.6f, 2.6f, 2.6f);
    if (useRough)
        setSceneConstants(d, camera, white, shell->world);
    else
        d->setTexture(0, texture);
    // The smooth shell is skipped when there is no texture; the rough one does not need any.
    if (useRough || texture) {
        // Opposite culling in the two draws shows the sphere's inner and outer faces, one set at a
        // time.
        d->cullClockwise();
        shell->draw();
        d->cullCounterClockwise();
        shell->draw();
    }

    // Each pass shrinks both matrices by another 0.25, taking the shell from 2.6 to 0.65 and then
    // to 0.1625. The lights move in to a height of 2.5 for these smaller copies.
    for (int pass = 0; pass < 2; ++pass) {
        d->setDepthWrite(false);
        setLightPair(dev, light, 2.5f);
        shell->world.scaleAxes(0.25f, 0.25f, 0.25f);
        d->setAlphaBlend(true);
        d->blendSourceColour();
        d->cullCounterClockwise();
        if (useRough) {
            setSceneConstants(d, camera, white, shell->world);
            shell->draw();
        } else {
            d->setTexture(0, texture);
            if (texture) shell->draw();
        }
        d->setAlphaBlend(false);
        // The blob is opaque and writes depth again, which is why each pass starts by switching
        // depth writes off for its shell.
        d->setDepthWrite(true);
        blob.world.scaleAxes(0.25f, 0.25f, 0.25f);
        setSceneConstants(d, camera, white, blob.world);
        d->cullCounterClockwise();
        d->setLighting(false); // stays off: the second nested shell is drawn unlit
        blob.draw();
    }
}
