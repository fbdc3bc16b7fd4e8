/*
 * Draws one frame of the show for a given scene index. drawScene sets a common start state and
 * hands the frame to one scene function, which opens and closes its own render targets. A scene
 * either renders into sceneTarget and passes the picture to the compositor or the mirror step, or
 * draws straight into target 0. Shared helpers place the camera, fill the point field and put
 * device state back. greetingsStart and the shared random generator carry over between frames, so
 * simulateScene reproduces the effects on them for frames that are not drawn.
 */
#include "show/scenes.h"

#include "kernel/crtrand.h"
#include "show/clocks.h"
#include "show/composites.h"
#include "show/framework.h"
#include "show/morphscene.h"
#include "show/resources.h"
#include "show/sculptures.h"
#include "show/spikesphere.h"

#include <bit>
#include <cmath>

// Invented names; any resemblance to real groups is accidental.
const char* const greetings[greetingCount] = {
    "Moth Collective", "Brassica",       "Nullpointer Choir", "Velvet Lathe", "Ohmsweep",
    "Krill Division",  "Saffron Static", "The Quiet Fractal", "Pixelmoss",    "Coldwire",
    "Umbra Foundry",   "Pollen Theory",  "Hexagon Baths",     "Glassmilk",    "Rotor Gospel",
    "Lumen Orchard",   "Tin Parade",     "Drift Cabinet",     "Wobblecore"};
const char* const greetingAlternative = "no greetings to the unnamed";

namespace {
// Direct3D divides the point size by sqrt(A + B*d + C*d*d), with d the distance from the eye. At d
// = 1 that is sqrt(102.7), about 10.1, so the B term dominates close to the camera.
constexpr float pointScaleA = 1.5f;
constexpr float pointScaleB = 100.1f;
constexpr float pointScaleC = 1.1f;

// SetRenderState takes float-valued states as their raw bits in a DWORD. A numeric cast would turn
// 0.5f into 0 instead of 0x3F000000.
DWORD floatBits(float value) {
    return std::bit_cast<DWORD>(value);
}
} // namespace

// Must run between beginTarget and endScene. The points are computed before size is looked at, so
// the scattered variant reseeds crtRand even in frames where a size of 0 leaves nothing to draw;
// simulateScene relies on that.
void sceneSequences::pointField(float t, pointVariant variant, bool multiply, float size) {
    vertexBuffer& field = *theResources.pointField;
    float xyz[3 * pointFieldSize];
    if (variant == pointVariant::calm)
        calmPoints(t, xyz);
    else
        scatteredPoints(t, xyz);
    for (int i = 0; i < pointFieldSize; ++i) {
        float* p = field.position(i, false);
        p[0] = xyz[3 * i + 0];
        p[1] = xyz[3 * i + 1];
        p[2] = xyz[3 * i + 2];
    }
    d->setAlphaBlend(true);
    // Multiplying lets the sprites darken the white background of scene 6, where adding would
    // saturate and show nothing.
    if (multiply)
        d->blendMultiply();
    else
        d->blendAdd();
    if (size > 0) {
        IDirect3DDevice9* dev = d->d3dDevice;
        // The sprite states are never switched off again.
        dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        dev->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
        dev->SetRenderState(D3DRS_POINTSIZE, floatBits(size));
        dev->SetRenderState(D3DRS_POINTSCALE_A, floatBits(pointScaleA));
        dev->SetRenderState(D3DRS_POINTSCALE_B, floatBits(pointScaleB));
        dev->SetRenderState(D3DRS_POINTSCALE_C, floatBits(pointScaleC));
        // With depth testing on, a near sprite that wrote depth would cut out the ones behind it
        // that are drawn later.
        d->setDepthWrite(false);
        d->setTexture(0, theResources.spriteTexture->d3dTexture);
        field.upload(0);
        field.drawPoints();
    }
    // Reached with or without drawing, so the caller gets blending off and depth writes on in both
    // cases.
    d->setAlphaBlend(false);
    d->setDepthWrite(true);
}

// Overwrites the projection and view matrices shared through theResources. The target goes to
// lookAtUpY before the eye, the reverse of this function's own parameter order.
void sceneSequences::camera(float angle, float eyeX, float eyeY, float eyeZ, float targetX, float targetY,
                            float targetZ) {
    matrix4& projection = *theResources.projection;
    matrix4& view = *theResources.view;
    projection.perspective(angle);
    d->setProjection(&projection);
    view.lookAtUpY(vec3{targetX, targetY, targetZ}, vec3{eyeX, eyeY, eyeZ});
    d->setView(&view);
}

void sceneSequences::stateCleanUp() {
    d->setLighting(false);
    d->cullNone();
    d->resetMaterialAndShaders();
    d->resetStages();
}

// The first call stores t and returns 0; a first call at 120 s makes a later one at 120.5 s return
// 0.5. The start is kept when the scene is left, so a return to it continues the scroll instead of
// restarting it.
float sceneSequences::localGreetingTime(float t) {
    if (greetingsStart == 0) greetingsStart = t;
    return t - greetingsStart;
}

void sceneSequences::drawScene(int index, const sceneFrame& frame) {
    d->setTexture(0, theResources.surfaceTexture->d3dTexture);
    d->setAlphaBlend(false);
    switch (index) {
    case 0:
        scene0(frame);
        break;
    case 1:
        scene1(frame);
        break;
    case 2:
        scene2(frame);
        break;
    case 3:
        scene3(frame);
        break;
    case 4:
        scene4(frame);
        break;
    case 5:
        scene5(frame);
        break;
    case 6:
        scene6(frame);
        break;
    // Other indices draw nothing; the driver reduces its index modulo sceneCount before calling.
    default:
        break;
    }
}

// Has to stay in step with the scene functions: a random draw added to or removed from scene 1
// must be matched here, or a capture would differ from the show.
void sceneSequences::simulateScene(int index, const sceneFrame& frame) {
    if (index == 1) {
        localGreetingTime(frame.showTime);
        for (int i = 0; i < greetingCount; ++i)
            crtRand::rand();
    } else if (index == 5 || index == 6) {
        // The points are thrown away; the call is made for the state in which it leaves crtRand.
        float xyz[3 * pointFieldSize];
        scatteredPoints(frame.showTime, xyz);
    }
}

void sceneSequences::scene0(const sceneFrame& f) {
    const float t = f.showTime;
    const float flash = beatFlash(0.5f);
    const showResources& r = theResources;
    d->beginTarget(r.sceneTarget, 0x00000000, 7);
    d->setWireframe(f.wireframe);
    // The eye runs along an ellipse, x within 1 and y within 1.4 of the centre. The fixed z of
    // -0.8 keeps the line of sight from becoming vertical, where a look-at with Y as up has no
    // defined sideways axis.
    const float eye[4] = {static_cast<float>(std::sin(t + 0.1)), static_cast<float>(1.4 * std::cos(t)), -0.8f,
                          0};
    camera(90.6f, eye[0], eye[1], eye[2], 0, 0, 0);
    drawSculptureA(d, t, eye);
    d->setWireframe(false);
    pointField(t, pointVariant::calm, false, 0.5f);
    d->endScene();
    stateCleanUp();
    // Nothing is drawn between these two calls; beginTarget alone prepares feedbackTarget before
    // the compositor uses it.
    d->beginTarget(r.feedbackTarget, 0x00000000, 7);
    d->endScene();
    r.compositor->zoomFeedback(r.sceneTarget, 0, r.feedbackTarget, 0.5f, 0.5f, 5, flash * 0.01f, 1.1f, flash);
}

void sceneSequences::scene1(const sceneFrame& f) {
    const float t = localGreetingTime(f.showTime);
    // Starts at 2 on the beat and falls to 0 over one second.
    const float flash = 2 * beatFlash(1.0f);
    const showResources& r = theResources;
    d->beginTarget(r.sceneTarget, 0x00BBBBBB, 1);
    resetOverlayState(d);
    r.text->drawText(0.05f, 0.4f, 10, 0.7f, 0.4f, 0, 0xFF00FFFF, "VOK", false);
    d->endScene();
    stateCleanUp();
    // The two arguments built from u circle around (1, -1.5), one turn taking 2 pi / 0.3, about 21
    // seconds.
    const double u = 0.3 * t;
    r.compositor->zoomFeedback(r.sceneTarget, 0, r.feedbackTarget, static_cast<float>(std::sin(u) + 1),
                               static_cast<float>(std::cos(u) - 1.5), 5, 0.05f, 4.1f, 0);
    d->beginTarget(0, 0, 6);
    const float eyeY = static_cast<float>(3 * std::cos(t));
    // On the beat flash is 2, which puts the eye at z = 8.8 - 20 = -11.2 and the target at height
    // 1. Within a second they glide back to 8.8 and 3.
    camera(70, 10, eyeY, 8.8f - 10 * flash, 3, 3 - flash, 0);
    // The camera vector differs from the eye by -10 in y.
    const float cameraVector[4] = {10, eyeY - 10, 8.8f - 10 * flash, 0};
    drawMorphScene(d, t, cameraVector, true, nullptr);
    resetOverlayState(d);
    for (int i = 0; i < greetingCount; ++i) {
        const float y = static_cast<float>(0.1 * i - 0.07 * t + 1.0);
        // Not reseeded here: the choice changes from frame to frame.
        const bool greeted = (crtRand::rand() & 1) != 0;
        r.text->drawText(0.5f, y, 10, 0.05f, 0.05f, 0, greeted ? 0xFFFFFFFF : 0xFFFF0000,
                         greeted ? greetings[i] : greetingAlternative, false);
    }
    d->endScene();
}

void sceneSequences::scene2(const sceneFrame& f) {
    const float t = f.showTime;
    const float flash = 2 * beatFlash(1.0f);
    const showResources& r = theResources;
    d->beginTarget(r.sceneTarget, 0x00000000, 7);
    stateCleanUp();
    camera(70, 0, 0, 6, 0, 0, 0);
    // Repeats the eye given to camera above; the two must be changed together, because the morph
    // scene receives its eye position separately from the view matrix.
    const float cameraVector[4] = {0, 0, 6, 0};
    drawMorphScene(d, t, cameraVector, false, r.blobDetailTexture->d3dTexture);
    d->endScene();
    stateCleanUp();
    resetOverlayState(d);
    r.compositor->zoomFeedback(r.sceneTarget, 0, r.feedbackTarget, 0.5f, 0.5f, 5, flash * 0.01f, 1.1f, flash);
}

void sceneSequences::scene3(const sceneFrame& f) {
    const float t = f.showTime;
    const showResources& r = theResources;
    d->beginTarget(r.sceneTarget, 0xFFFFFFFF, 7);
    stateCleanUp();
    camera(70, 0, 0, 4, 0, 0, 0);
    const float cameraVector[4] = {0, 0, 4, 0};
    drawMorphScene(d, t, cameraVector, false, nullptr); // only the blob and its nested copies
    d->endScene();
    stateCleanUp();
    resetOverlayState(d);
    const float w = static_cast<float>(d->width());
    const float h = static_cast<float>(d->height());
    drawMirrored(d, r.quads, r.sceneTarget, 0, w, h);
    d->beginTarget(0, 0, 6);
    resetOverlayState(d);
    const float s = static_cast<float>(std::sin(t));
    const float c = static_cast<float>(std::cos(t));
    // Both sizes swing between 0.09 and 0.11 a quarter period apart, so the text is at its largest
    // scale while its line height passes through 0.1.
    const float scale = static_cast<float>(0.01 * s + 0.1);
    const float lineHeight = static_cast<float>(0.01 * c + 0.1);
    r.text->drawText(0.5f, 0.4f, s + 3, scale, lineHeight, 0, 0xFF000000, "Quillworks & Tamberlane", true);
    r.text->drawText(0.5f, 0.5f, s + 3, scale, lineHeight, 0, 0xFF000000, "ZANTHOPIA at Glimmerfest 2003",
                     true);
    d->endScene();
}

void sceneSequences::scene4(const sceneFrame& f) {
    const float t = f.showTime;
    const float flash = beatFlash(0.5f);
    const showResources& r = theResources;
    d->beginTarget(r.sceneTarget, 0x00000000, 7);
    d->setWireframe(f.wireframe);
    const float eye[4] = {static_cast<float>(std::sin(t + 0.1)), static_cast<float>(1.4 * std::cos(t)), -0.8f,
                          0};
    camera(90.6f, eye[0], eye[1], eye[2], 0, 0, 0);
    drawSculptureA(d, t, eye);
    d->setWireframe(false);
    pointField(t, pointVariant::calm, false, 0.5f);
    d->endScene();
    stateCleanUp();
    const float w = static_cast<float>(d->width());
    const float h = static_cast<float>(d->height());
    drawMirrored(d, r.quads, r.sceneTarget, 0, w, h);
    d->beginTarget(0, 0, 6);
    // The closing texts appear from order 25 on; the same scene shown earlier has none. Their
    // scale jumps to 0.6 on the beat and shrinks to 0.1 within half a second.
    if (f.order >= 25) {
        const float lineHeight = static_cast<float>(0.01 * std::cos(t) + 0.1);
        const float scale = static_cast<float>(flash + 0.1);
        r.text->drawText(0.5f, 0.4f, flash + 3, scale, lineHeight, 0, 0xFFFFFFFF, "ZANTHOPIA", true);
        r.text->drawText(0.7f, 0.6f, flash + 3, scale, lineHeight, 0, 0xFFFFFFFF, "THE END ", true);
    }
    d->endScene();
}

void sceneSequences::scene5(const sceneFrame& f) {
    const float t = f.showTime;
    const float flash = beatFlash(0.5f);
    const showResources& r = theResources;
    d->beginTarget(0, 0x00000000, 7); // straight into the back buffer
    d->setWireframe(f.wireframe);
    const float eye[4] = {static_cast<float>(std::sin(t)), 1, 1, 0};
    camera(90.6f, eye[0], eye[1], eye[2], 0, 0, 0);
    drawSculptureB(d, t, eye);
    d->setWireframe(false);
    // The flash is the sprite size here, so the points vanish half a second after a beat.
    pointField(t, pointVariant::scattered, false, flash);
    resetOverlayState(d);
    // White whose alpha follows the beat.
    const DWORD colour = static_cast<DWORD>(static_cast<int>(flash * 255)) * 0x1000000u + 0xFFFFFFu;
    const float lineHeight = static_cast<float>(0.01 * std::cos(t) + 0.1);
    r.text->drawText(0.3f, 0.4f, 3, 0.1f, lineHeight, 0, colour, "dorvan", true);
    r.text->drawText(0.4f, 0.5f, 3, 0.1f, lineHeight, 0, colour, "quirrel", true);
    r.text->drawText(0.5f, 0.6f, 3, 0.1f, lineHeight, 0, colour, "malbo", true);
    // Unbinds the texture left by the text, so that the quad below adds an even grey over the full
    // picture, at most 0.5 per channel.
    d->setTexture(0, nullptr);
    d->setAlphaBlend(true);
    d->blendAdd();
    r.quads->drawQuad(0, 0, static_cast<float>(d->width()), static_cast<float>(d->height()), 0.5f, 0.5f, 0, 0,
                      colour4{1, flash, flash, flash});
    d->setAlphaBlend(false);
    d->endScene();
    stateCleanUp();
}

void sceneSequences::scene6(const sceneFrame& f) {
    const float t = f.showTime;
    const float flash = beatFlash(0.5f);
    d->beginTarget(0, 0x00FFFFFF, 7); // white, straight into the back buffer
    d->setWireframe(f.wireframe);     // not set back in this scene
    // Only the projection is set, because drawSpikeSphere brings its own view. The points drawn
    // afterwards use that view as well.
    theResources.projection->perspective(90.6f);
    d->setProjection(theResources.projection);
    drawSpikeSphere(d, t, theResources.displacementImage);
    pointField(t, pointVariant::scattered, true, 2 * flash);
    d->endScene();
}
