#include "web/benchmark.h"

#include "web/headless.h"

#include "show/resources.h"
#include "show/scenemath.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// clang-format off
EM_JS(double, pageNow, (), { return performance.now(); });
EM_JS(void, benchmarkStep, (const char* step, double atMs), {
    if (!globalThis.ztBenchSteps) globalThis.ztBenchSteps = [];
    ztBenchSteps.push({step: UTF8ToString(step), atMs: atMs});
});
EM_JS(void, benchmarkStarted, (double firstFrameMs), {
    globalThis.ztBench = {startupMs: firstFrameMs, steps: globalThis.ztBenchSteps || [], scenes: []};
});
EM_JS(void, benchmarkScene, (int scene, int frames, double wallMs, double from, double to), {
    ztBench.scenes.push({scene: scene, frames: frames, wallMs: wallMs, from: from, to: to});
});
// Reads the presented frame back, as the native capture's --dry-run does with every frame: the
// frame is then really finished, not only queued for the GPU process.
EM_JS(void, benchmarkReadBack, (int width, int height), {
    if (!globalThis.ztBenchPixels || ztBenchPixels.length !== width * height * 4)
        globalThis.ztBenchPixels = new Uint8Array(width * height * 4);
    GLctx.readPixels(0, 0, width, height, GLctx.RGBA, GLctx.UNSIGNED_BYTE, ztBenchPixels);
});
// clang-format on

namespace {
struct benchmarkFinished {};

struct sceneRun {
    int scene = -1;
    int frames = 0;
    double wallMs = 0, from = 0, to = 0;
};

class benchmarkHost : public headlessHost {
  public:
    // From 2 for 3 seconds gives first = 120 and last = 300: frame 120 sets the mark and 180
    // frames are timed. The max keeps at least one timed frame. `first` must stay declared before
    // `last`, which is computed from it.
    explicit benchmarkHost(const benchmarkRequest& request)
        : headlessHost(request.width, request.height), request(request),
          first(std::llround(request.from * framesPerSecond)),
          last(first + std::max<std::int64_t>(1, std::llround(request.seconds * framesPerSecond))) {}

    // Each step of the start-up, in milliseconds since the page began loading.
    void startupStep(const char* step) override {
        headlessHost::startupStep(step);
        benchmarkStep(step, pageNow());
    }
    bool drawFrame(const showFrameInfo& info) override { return info.frame >= first; }
    void frameDone(device*, const showFrameInfo& info, bool drawn) override {
        if (drawn) benchmarkReadBack(request.width, request.height);
        const double now = pageNow();
        if (info.frame == first)
            benchmarkStarted(now); // milliseconds since the page began loading
        else if (info.frame > first) {
            // A frame's cost is the wall time since the previous frame was done.
            const int scene = info.sceneIndex % sceneCount;
            if (runs.empty() || runs.back().scene != scene) runs.push_back({scene, 0, 0, info.showTime, 0});
            sceneRun& run = runs.back();
            ++run.frames;
            run.wallMs += now - previous;
            run.to = info.showTime;
        }
        previous = now;
        if (info.frame >= last) {
            for (const sceneRun& run : runs)
                benchmarkScene(run.scene, run.frames, run.wallMs, run.from, run.to);
            throw benchmarkFinished{};
        }
        advanceTo(info.frame + 1);
    }

  private:
    benchmarkRequest request;
    std::int64_t first, last;
    double previous = 0;
    std::vector<sceneRun> runs;
};
} // namespace

bool runBenchmark(const benchmarkRequest& request, std::string& error) {
    benchmarkStep("main", pageNow());
    resourceStepHook = [](const char* step) { benchmarkStep(step, pageNow()); };
    benchmarkHost host(request);
    return runHeadlessShow<benchmarkFinished>(host, error);
}
