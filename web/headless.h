// The page's frames without a dialog or sound: the show in virtual time from a whole wrap of the
// tick count (as the capture runs it), on the null audio device, until its host throws `finished`.
// headlessHost is what the page's hosts share: a window of the requested size without the
// dialog, and the clock moved frame by frame at the capture's 60 frames per second.
#pragma once

#include "display/device.h"
#include "kernel/kernel.h"
#include "music/output.h"
#include "shell/exception.h"
#include "show/showdriver.h"
#include "win/window.h"
#include "winmm/winmm.h"

#include <cstdint>
#include <string>

class headlessHost : public showHost {
  public:
    static constexpr int framesPerSecond = 60; // the capture's default rate

    headlessHost(int width, int height) : width(width), height(height) {}

    void configure(setupConfig& config) override {
        config.useSetupDialog = false;
        config.width = width;
        config.height = height;
        config.windowed = true;
    }
    void startupStep(const char* step) override {
        if (std::string(step) == "play") playStart = kernel::nowNanoseconds();
    }

  protected:
    // Moves the clock to the start of `frame` and lets the mixer catch up with it.
    void advanceTo(std::int64_t frame) {
        kernel::setVirtualTime(playStart + kernel::frameNanoseconds(frame, framesPerSecond));
        waitForMixer();
    }

  private:
    int width, height;
    std::int64_t playStart = 0;
};

template <typename finished> bool runHeadlessShow(showHost& host, std::string& error) {
    kernel::useVirtualTimeFromTickWrap();
    win::setHeadless(true);
    winmm::disableAudioDevice();
    try {
        runShow(host);
    } catch (const finished&) {
        return true;
    } catch (const vok_d3d::quitException&) {
        error = "the show was ended early";
    } catch (const vok_d3d::exception&) {
        error = std::string("the show failed: ") + errorRecord.message + " (" + errorRecord.file + ", line " +
                std::to_string(errorRecord.line) + ")";
    }
    return false;
}
