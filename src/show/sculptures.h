// The two blob sculptures: trails of tiny balls along the three axes in a thin hollow sphere,
// thickened by blurring, polygonised once at start-up in 100-grid volumes.
#pragma once

class device;
class isoVolume;

extern isoVolume* sculptureA; // shown after the title and at the end
extern isoVolume* sculptureB; // shown in the credits

// Before buildMorphScene (each construction resets the shared iso threshold).
void buildSculptures(device* d);
// Between beginTarget and endScene, with view and projection set. camera: eye position and 0.
void drawSculptureA(device* d, float time, const float camera[4]);
void drawSculptureB(device* d, float time, const float camera[4]);
