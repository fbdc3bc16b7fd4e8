/*
 * Builds the progress line from a progressState and measures the terminal it has to fit.
 * progressText formats all the fields first, then drops whole fields until the line is short
 * enough. terminalWidth returns 0 for anything but a terminal, which is the width that turns this
 * shortening off.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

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

std::string progressText(const progressState& s, int width) {
    // As wide as the minutes form below, so the line does not jump once the rate is known.
    char left[32] = "  -:-- left";
    if (s.rate > 0) {
        // Rounded to the nearest second: 480 frames at 41.2 fps take 11.65 s and show as 0:12.
        const long long seconds = static_cast<long long>((s.total - s.done) / s.rate + 0.5);
        if (seconds >= 3600)
            std::snprintf(left, sizeof left, "%lld:%02lld:%02lld left", seconds / 3600, seconds / 60 % 60,
                          seconds % 60);
        else
            std::snprintf(left, sizeof left, "%3lld:%02lld left", seconds / 60, seconds % 60);
    }
    char frame[64], show[32], scene[32], rate[32];
    std::snprintf(frame, sizeof frame, "frame %lld/%lld", static_cast<long long>(s.done),
                  static_cast<long long>(s.total));
    std::snprintf(show, sizeof show, "show %7.2f s", s.showTime);
    // The remainder keeps the index inside the table; the names are padded to the nine letters of
    // the longest.
    std::snprintf(scene, sizeof scene, "scene %d %-9s", s.scene % 7, sceneNames[s.scene % 7]);
    std::snprintf(rate, sizeof rate, "%6.1f fps", s.rate);
    // The fields in their places, and the order in which they are left out.
    std::string fields[] = {frame, show, scene, rate, left, sizeText(s.bytes)};
    bool kept[6] = {true, true, true, true, true, true};
    // Indices into `fields`: scene, show time, size, rate, time left. The frame count is not among
    // them, so it stays.
    const int dropOrder[] = {2, 1, 5, 3, 4};
    auto joined = [&] {
        std::string text;
        for (int i = 0; i < 6; ++i)
            if (kept[i]) text += (text.empty() ? "" : "  ") + fields[i];
        return text;
    };
    std::string text = joined();
    for (int i : dropOrder) {
        // The line must be shorter than the width, not equal to it: filling the last column can
        // wrap.
        if (width <= 0 || static_cast<int>(text.size()) < width) break;
        kept[i] = false;
        text = joined();
    }
    if (width > 0 && static_cast<int>(text.size()) >= width)
        text.resize(static_cast<std::size_t>(std::max(0, width - 1)));
    return text;
}

int terminalWidth(int fd) {
    if (!isatty(fd)) return 0;
    struct winsize size {};
    // Some pseudo-terminals report zero columns; those get the usual 80.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}
