/*
 * Checks the time and size given as text, then runs the show headless until one chosen frame has
 * been drawn. The host answers for each frame whether to draw it, and after each one either moves
 * the virtual clock on by a frame or throws to end the run. runHeadlessShow catches that throw by
 * its type and reports success.
 */
#include "web/stills.h"

#include "web/headless.h"

#include "win/web/sdl/SDL.h"

#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

// clang-format off
EM_JS(void, pageStillProgress, (double done), {
    if (globalThis.ztPage && ztPage.progress) ztPage.progress("Rendering the frame", done);
});
// clang-format on

namespace {

struct stillFinished {};

class stillHost : public headlessHost {
  public:
    // Rounds to the nearest frame: at 60 frames per second 1.5 s gives frame 90, and 0.01 s (0.6)
    // gives frame 1.
    explicit stillHost(const stillRequest& request)
        : headlessHost(request.width, request.height),
          target(static_cast<std::int64_t>(std::llround(request.showTime * framesPerSecond))) {}

    bool drawFrame(const showFrameInfo& info) override { return info.frame == target; }
    void frameDone(device*, const showFrameInfo& info, bool) override {
        // Must come before the progress division: with a target of 0, frame 0 already leaves here.
        if (info.frame >= target) throw stillFinished{};
        // The frames before the one asked for are simulated, not drawn, so no present yields to
        // the page: this does, every 50 ms, and tells how far it got.
        const double now = emscripten_get_now();
        if (now - lastYield >= 50) {
            pageStillProgress(static_cast<double>(info.frame) / static_cast<double>(target));
            emscripten_sleep(0);
            // Read again after the sleep, so time spent in the page does not count towards the
            // next 50 ms.
            lastYield = emscripten_get_now();
        }
        advanceTo(info.frame + 1);
    }

  private:
    std::int64_t target;
    double lastYield = emscripten_get_now();
};

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "12s" fails, as do "inf" and "nan", which strtod accepts.
    return end && *end == '\0' && std::isfinite(value);
}
} // namespace

bool parseStillRequest(const std::string& at, const std::optional<std::string>& sizeParameter,
                       stillRequest& request, std::string& error, const char* parameter) {
    if (!parseNumber(at, request.showTime) || request.showTime < 0 || request.showTime > 3600) {
        error = std::string(parameter) + "= wants a show time in seconds from 0 to 3600, not \"" + at + "\"";
        return false;
    }
    if (!sizeParameter) return true;
    const std::string& size = *sizeParameter;
    const std::size_t x = size.find('x');
    double w = 0, h = 0;
    // Splits at the first x, so "640x480x2" fails on the height "480x2". Parsing as double lets
    // 640.5 be refused rather than truncated.
    if (x == std::string::npos || !parseNumber(size.substr(0, x), w) || !parseNumber(size.substr(x + 1), h) ||
        w != std::floor(w) || h != std::floor(h) || w < 16 || h < 16 || w > 4096 || h > 4096) {
        error = "size= wants WIDTHxHEIGHT in pixels (16 to 4096), not \"" + size + "\"";
        return false;
    }
    request.width = static_cast<int>(w);
    request.height = static_cast<int>(h);
    return true;
}

bool renderStill(const stillRequest& request, std::string& error) {
    win::keepCanvasContents(true); // the page reads the frame once it is done
    stillHost host(request);
    return runHeadlessShow<stillFinished>(host, error);
}
