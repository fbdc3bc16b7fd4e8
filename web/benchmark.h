// The page's benchmark mode, ?bench=S&from=A&size=WxH: S seconds of the show from show time A
// drawn frame by frame in virtual time at 60 frames per second, as fast as the browser renders
// them (no dialog, no audio), the way the native capture's --dry-run --from A --seconds S renders
// (the frames before A are simulated, not drawn). The page then holds the result in
// globalThis.ztBench (start-up to the first drawn frame, and per scene the frames drawn and their
// wall time) and sets its title to "done".
#pragma once

#include <string>

struct benchmarkRequest {
    double seconds = 3;
    double from = 0;
    int width = 640, height = 480;
};

bool runBenchmark(const benchmarkRequest& request, std::string& error);
