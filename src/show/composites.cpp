/*
 * Draws whole-screen effects by rendering one target's texture onto another through quads. The
 * mirror is a single scene of four quads, while the feedback effect runs a chain of scenes that
 * bounce the picture between two targets, each pass reading what the last one wrote. The functions
 * work on the device's shared state: the feedback effect sets the stages and samplers it needs and
 * puts part of them back, and the overlay reset gives text and quads a known starting point.
 */
#include "show/composites.h"

#include "show/framework.h"

#include <utility>

void resetOverlayState(device* d) {
    d->resetStages();
    matrix4 identity;
    identity.identity();
    d->setTextureTransform(0, &identity);
    d->setTextureTransform(1, &identity);
    d->setTexture(0, nullptr);
    d->cullNone();
    d->setLighting(false);
    d->setDepthTest(false);
    // Null shaders select the fixed-function pipeline, which the stage and transform settings
    // above apply to.
    d->d3dDevice->SetPixelShader(nullptr);
    d->d3dDevice->SetVertexShader(nullptr);
}

void drawMirrored(device* d, screenQuads* quads, int source, int destination, float w, float h) {
    d->beginTarget(destination, 0, 1);
    d->setTexture(0, d->targetTextures[source]);
    const colour4 white{1, 1, 1, 1};
    // Each quad has texture coordinate 0.5 on the screen's centre lines and 0 at the outer edges,
    // so neighbouring quads meet on the same texels and the seams do not show.
    quads->drawQuad(0, 0, w / 2, h / 2, 0, 0, 0.5f, 0.5f, white);
    quads->drawQuad(0, h / 2, w / 2, h, 0, 0.5f, 0.5f, 0, white);
    quads->drawQuad(w / 2, 0, w, h / 2, 0.5f, 0, 0, 0.5f, white);
    quads->drawQuad(w / 2, h / 2, w, h, 0.5f, 0.5f, 0, 0, white);
    d->endScene();
}

// Both first and second serve as working space: the first pass writes second, the next one
// overwrites first, and so on. They must be different slots, since a target cannot be read while
// it is drawn to. With passes = 0 the picture in first goes straight to destination.
void feedbackEffect::zoomFeedback(int first, int destination, int second, float cx, float cy, int passes,
                                  float zoom, float blendLimit, float angle) {
    IDirect3DDevice9* dev = d->d3dDevice;
    d->setDepthTest(false);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
    // The blend operation takes its weight from this alpha: 0x80 of 255 mixes the two stages about
    // half and half.
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80808080);
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        // Warped coordinates may leave the picture; clamping repeats the edge there instead of
        // bringing in the opposite side.
        dev->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    int src = first;
    int dst = second;
    for (int k = passes - 1; k >= 0; --k) {
        // The pass number is compared as a float with the limit (1.1 lets passes 1 and 0 add).
        dev->SetTextureStageState(1, D3DTSS_COLOROP,
                                  static_cast<float>(k) >= blendLimit ? D3DTOP_BLENDFACTORALPHA : D3DTOP_ADD);
        d->beginTarget(dst, 0, 0);
        d->setTexture(0, d->targetTextures[src]);
        d->setTexture(1, d->targetTextures[src]);
        quads->drawWarpedQuad(0xFF7F7F7F, zoom * cx, zoom * (1 - cx), zoom * cy, zoom * (1 - cy), angle, cx,
                              cy, d->targetSizes[dst].width, d->targetSizes[dst].height);
        d->endScene();
        std::swap(src, dst);
        // Each pass works at half the strength of the one before. A zoom of 0.4 over three passes
        // runs as 0.4, 0.2 and 0.1, and the final draw uses 0.05.
        zoom = zoom * 0.5f;
        angle = angle * 0.5f;
    }

    // After the last swap src names the target written most recently, whether the number of passes
    // was odd or even.
    d->beginTarget(destination, 0, 7);
    d->setTexture(0, d->targetTextures[src]);
    d->setTexture(1, d->targetTextures[src]);
    quads->drawWarpedQuad(0x7F7F7F7F, zoom * cx, zoom * (1 - cx), zoom * cy, zoom * (1 - cy), angle, cx, cy,
                          d->targetSizes[destination].width, d->targetSizes[destination].height);
    d->endScene();

    // Unbinds the target textures, so that these slots can be drawn into again without still being
    // bound as sources.
    d->setTexture(0, nullptr);
    d->setTexture(1, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        dev->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        dev->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
    // Depth testing is switched on here regardless of its state on entry.
    d->setDepthTest(true);
}
