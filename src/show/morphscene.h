// The morphing blob: five wavy tentacles re-sculpted every frame in a 40-grid volume, a large
// translucent sphere spinning with the wall clock, and two smaller nested copies of both.
// Also the upload of the scene programs' constant registers, shared by every shaded surface.
//
// Constant layout (vertex): c0-c3 matWorldViewProj, c4-c7 matWorld, c8-c11 matNormalWorld,
// c12 cameraPosition, c13 color; (pixel) c0 ambient.
#pragma once

#include <cstdint>

class device;
class mesh;
class isoVolume;
class matrix4;
struct IDirect3DTexture9;

struct morphScene {
    mesh* roughSphere = nullptr;  // roughened at start-up
    mesh* smoothSphere = nullptr; // as generated
    isoVolume* morphBlob = nullptr;
    class meshGenerator* generator = nullptr;
    std::uint32_t jitterSeed = 0x12345678; // state of the roughening generator
};

extern morphScene theMorphScene; // built once, lives until the process ends

// After the sculptures: sets the iso threshold (0.5) that must be in force while the show runs.
void buildMorphScene(device* d);
// Between beginTarget and endScene, with view and projection set. camera: eye position and 0.
void drawMorphScene(device* d, float time, const float camera[4], bool useRough, IDirect3DTexture9* texture);
// World, world-view-projection, normal matrix, camera and colour into the scene programs' registers.
void setSceneConstants(device* d, const float camera[4], const float colour[4], const matrix4& world,
                       const float ambient[4] = nullptr);
