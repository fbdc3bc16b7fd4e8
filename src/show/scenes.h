// The seven scene sequences, drawn one per frame by drawScene(index). In the order the music
// reaches them: 3 (title), 0, 2, 6, 0, 5 (credits), 1 (greetings), 4 (ending).
#pragma once

#include "show/scenemath.h"

class device;

constexpr int greetingCount = 19;
extern const char* const greetings[greetingCount]; // the groups greeted in scene 1
extern const char* const greetingAlternative;      // shown in red on the lines not greeted this frame

// What a scene needs of the current frame besides the resources.
struct sceneFrame {
    float showTime = 0;     // seconds since playback started
    int order = 0;          // the music's order, for the closing texts of scene 4
    bool wireframe = false; // the W key, held or pressed since the last query
};

class sceneSequences {
  public:
    explicit sceneSequences(device* d) : d(d) {}

    void drawScene(int index, const sceneFrame& frame);
    // The same frame without drawing: only what later frames depend on (greetingsStart and the
    // draws of the shared random generator). For offline capture of a later stretch of the show.
    void simulateScene(int index, const sceneFrame& frame);

    float greetingsStart = 0; // show time at which scene 1 was first drawn; 0 until then

  private:
    void scene0(const sceneFrame& f);
    void scene1(const sceneFrame& f);
    void scene2(const sceneFrame& f);
    void scene3(const sceneFrame& f);
    void scene4(const sceneFrame& f);
    void scene5(const sceneFrame& f);
    void scene6(const sceneFrame& f);

    enum class pointVariant { calm, scattered };
    void pointField(float t, pointVariant variant, bool multiply, float size);
    void camera(float angle, float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ);
    void stateCleanUp();
    float localGreetingTime(float t);

    device* d;
};
