// The show driver: start-up in its fixed order, then the frame loop, forever. showMain runs it as
// the show; zanthopia-capture runs the same driver through a host that fixes the display, renders
// in virtual time and takes every presented frame.
#pragma once

#include <cstdint>

class device;
class displayBase;
struct setupConfig;

extern displayBase* theDisplay; // made by the start-up, never freed

struct showFrameInfo {
    std::int64_t frame = 0; // frames since playback started, from 0
    int order = 0;          // the song position of this frame
    int row = 0;
    float showTime = 0; // seconds since playback started
    int sceneIndex = 0; // after the Space key, before the modulo
};

// What differs between the show and its offline capture. Every hook is optional.
class showHost {
  public:
    virtual ~showHost() = default;
    // After the fixed configuration has been filled, before the display exists.
    virtual void configure(setupConfig&) {}
    // After each start-up step, with its name ("display", "resources", "song", "late resources", "play").
    virtual void startupStep(const char*) {}
    // Once per frame after the scene has been chosen: false simulates the frame without drawing it
    // (what later frames depend on still happens; nothing is drawn or presented).
    virtual bool drawFrame(const showFrameInfo&) { return true; }
    // After present (or after the simulated frame).
    virtual void frameDone(device*, const showFrameInfo&, bool /*drawn*/) {}
};

// Returns only by exception.
[[noreturn]] void runShow(showHost& host);

// The host that showMain runs the show with; nullptr (the default) is the show's own. For tests
// that drive the whole program through its entry point.
void setShowHost(showHost* host);

// The driver's fixed display request.
void fillShowConfig(setupConfig& config);
