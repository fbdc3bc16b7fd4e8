// The page's entry: the show as the desktop runs it (setup dialog, show, error dialog); with
// ?at=T&size=WxH the show's frame at show time T in virtual time, as the capture's stills are made
// (no dialog, no audio), left on the canvas with the page's title set to "done"; with
// ?bench=S&size=WxH the benchmark of benchmark.h.
#include "web/benchmark.h"
#include "web/stills.h"

#include "shell/entry.h"
#include "show/scenemath.h"
#include "show/showdriver.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

// clang-format off
EM_JS(char*, pageQuery, (), {
    return allocateUTF8(location.search);
});
EM_JS(void, pageShowEnded, (int status), {
    if (globalThis.ztPage) ztPage.ended(status);
});
// What the page knows of the running show: the scene on screen, the song position and show time.
EM_JS(void, pageFrame, (int scene, int order, int row, double showTime), {
    if (globalThis.ztPage) ztPage.frame(scene, order, row, showTime);
});
EM_JS(void, pageStillDone, (const char* error), {
    if (globalThis.ztPage) ztPage.stillDone(error ? UTF8ToString(error) : "");
});
// clang-format on

namespace {
// A parameter of the query; none when it is not there (an empty one is there, and malformed).
std::optional<std::string> parameter(const std::string& query, const std::string& name) {
    const std::string key = name + "=";
    std::size_t at = 0;
    while ((at = query.find(key, at)) != std::string::npos) {
        if (at == 0 || query[at - 1] == '?' || query[at - 1] == '&') {
            const std::size_t begin = at + key.size();
            return query.substr(begin, query.find('&', begin) - begin);
        }
        at += key.size();
    }
    return std::nullopt;
}

// The show as the desktop runs it, telling the page about each frame it has presented.
class pageHost : public showHost {
  public:
    void frameDone(device*, const showFrameInfo& info, bool) override {
        pageFrame(info.sceneIndex % sceneCount, info.order, info.row, info.showTime);
    }
};
} // namespace

int main() {
    char* raw = pageQuery();
    const std::string query = raw ? raw : "";
    std::free(raw);
    const std::optional<std::string> bench = parameter(query, "bench"), at = parameter(query, "at");
    const std::optional<std::string> size = parameter(query, "size");
    if (bench) {
        // The same rules for the times and the size as for the stills.
        stillRequest length, start;
        const std::optional<std::string> from = parameter(query, "from");
        std::string error;
        if (!parseStillRequest(*bench, size, length, error, "bench") ||
            !parseStillRequest(from.value_or("0"), std::nullopt, start, error, "from") ||
            !runBenchmark({length.showTime, start.showTime, length.width, length.height}, error)) {
            std::fprintf(stderr, "zanthopia: %s\n", error.c_str());
            pageStillDone(error.c_str());
            return 2;
        }
        pageStillDone(nullptr);
        return 0;
    }
    if (at) {
        stillRequest request;
        std::string error;
        if (!parseStillRequest(*at, size, request, error) || !renderStill(request, error)) {
            std::fprintf(stderr, "zanthopia: %s\n", error.c_str());
            pageStillDone(error.c_str());
            return 2;
        }
        pageStillDone(nullptr);
        return 0;
    }
    static pageHost host;
    setShowHost(&host);
    static int instanceTag;
    char commandLine[] = "";
    const int status = WinMain(reinterpret_cast<HINSTANCE>(&instanceTag), nullptr, commandLine, 1);
    pageShowEnded(status);
    return status;
}
