// Everything the show draws, generated at start-up in two groups: before the music is loaded
// (text, quads, compositor, sculptures, morphing blob, mesh generator, targets, textures, camera)
// and after it (the point field and the spiked sphere).
#pragma once

#include <cstdint>
#include <memory>

class device;
class textAtlas;
class screenQuads;
class feedbackEffect;
class meshGenerator;
class texture;
class vertexBuffer;
class matrix4;

// The driver's local objects, destroyed in reverse order when an exception unwinds the show:
// the point field, the song, then the sprite, blob-detail and surface textures. The song and the
// point field are declared by the driver after these; objects not yet made are empty and skipped.
struct showTextures {
    std::unique_ptr<texture> surfaceTexture;    // bound to stage 0 at the start of every scene
    std::unique_ptr<texture> blobDetailTexture; // the morphing blob's shell in scene 2
    std::unique_ptr<texture> spriteTexture;     // the point sprites
};

// The objects the scenes use. The heap objects live until the process ends.
struct showResources {
    textAtlas* text = nullptr;
    screenQuads* quads = nullptr;
    feedbackEffect* compositor = nullptr;
    meshGenerator* generator = nullptr;
    int sceneTarget = 0;                        // most scenes draw into it
    int feedbackTarget = 0;                     // the second target of the zoom feedback
    std::uint32_t* workImage = nullptr;         // 256 x 256 ARGB, pitch 1024: each program's output
    std::uint32_t* displacementImage = nullptr; // 256 x 256 ARGB: heights of the spiked sphere
    texture* surfaceTexture = nullptr;          // the driver's locals, once built
    texture* blobDetailTexture = nullptr;
    texture* spriteTexture = nullptr;
    vertexBuffer* pointField = nullptr;
    matrix4* view = nullptr; // the camera of the current scene
    matrix4* projection = nullptr;
};

extern showResources theResources; // reachable for the whole process, as the heap objects are

// Called after each step of the start-up with the step's name, when set (start-up profiling).
extern void (*resourceStepHook)(const char* step);

// First group. The textures go into the driver's locals.
void buildShowResources(device* d, showTextures& textures);
// Second group, after the song handle exists.
void buildShowResourcesLate(device* d, std::unique_ptr<vertexBuffer>& pointField);
