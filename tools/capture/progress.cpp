/*
 * Formats the capture's status as text. progressText turns a snapshot of the counters into one
 * line, working out the time left from the rate and using sizeText for the output size; neither
 * function keeps anything between calls.
 */
#include "progress.h"

#include <cstdio>

namespace {
const char* const sceneNames[7] = {"sculpture", "greetings", "blob", "title", "ending", "credits", "spikes"};
}

std::string sizeText(std::uint64_t bytes) {
    char text[32];
    const double b = static_cast<double>(bytes);
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.1f kB", b / 1e3);
    else if (bytes < 1000000000)
        std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    return text;
}

std::string progressText(const progressState& s) {
    char left[32] = "  -:-- left";
    if (s.rate > 0) {
        // Adding 0.5 before the cast rounds to the nearest second: 480 frames left at 41 per
        // second are 11.7 s, shown as 0:12. From an hour on the form changes, so 3725 s reads
        // 1:02:05.
        const long long seconds = static_cast<long long>((s.total - s.done) / s.rate + 0.5);
        if (seconds >= 3600)
            std::snprintf(left, sizeof left, "%lld:%02lld:%02lld left", seconds / 3600, seconds / 60 % 60,
                          seconds % 60);
        else
            std::snprintf(left, sizeof left, "%3lld:%02lld left", seconds / 60, seconds % 60);
    }
    char text[200];
    // The remainder keeps the index inside the seven names for any scene number from 0 up.
    std::snprintf(text, sizeof text, "frame %lld/%lld  show %7.2f s  scene %d %-9s  %6.1f fps  %s  %s",
                  static_cast<long long>(s.done), static_cast<long long>(s.total), s.showTime, s.scene % 7,
                  sceneNames[s.scene % 7], s.rate, left, sizeText(s.bytes).c_str());
    return text;
}
