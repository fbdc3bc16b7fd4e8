// xmplay: plays a FastTracker 2 module through the show's audio output in real time. xmrender
// --play runs it; it is its own program so that xmrender never loads the audio libraries.
#include "common/cli.h"
#include "render.h"
#include "songoptions.h"

#include "music/output.h"
#include "music/xmloader.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace xmrender;

volatile std::sig_atomic_t stopRequested = 0; // the signal that asked to stop, or 0
void requestStop(int signal) {
    stopRequested = signal;
}

// The terminal's width in columns (80 when it does not say).
int terminalColumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Plays the song (with the selection) until it first returns to an order it has played, for
// `frames` frames when frames > 0, or until SIGINT / SIGTERM (then stopRequested holds the
// signal). On a terminal, one line on stderr shows the order, row and time. False with a reason
// when no audio device opens.
bool playSong(song* s, const selection& choice, std::int64_t frames, const std::string& name,
              std::string& error) {
    if (!openAudio(sampleRate)) {
        closeAudio();
        error = "no audio device to play on";
        return false;
    }
    stopRequested = 0;
    auto previousInt = std::signal(SIGINT, requestStop);
    auto previousTerm = std::signal(SIGTERM, requestStop);
    applySelection(s, choice);
    ::playSong(s);
    const bool tty = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    std::set<int> visited;
    int lastOrder = -1;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (frames > 0 && seconds * sampleRate >= static_cast<double>(frames)) break;
        const int order = currentOrder(s), row = currentRow(s);
        if (order != lastOrder) {
            // The song has come back to an order it played: one pass is done.
            if (frames <= 0 && !visited.insert(order).second) break;
            lastOrder = order;
        }
        if (tty) {
            const int minutes = static_cast<int>(seconds / 60);
            // The line fits the terminal (else each update would start a new line): a long path
            // gives way to the file's name, then the line is cut; the rest of the row is cleared.
            auto lineFor = [&](const std::string& shownName) {
                char line[512];
                std::snprintf(line, sizeof line,
                              "xmplay: %s  order %3d of %d  pattern %3d  row %3d  %d:%04.1f",
                              shownName.c_str(), order, s->songLength, s->orderTable[order & 0xFF], row,
                              minutes, seconds - 60.0 * minutes);
                return std::string(line);
            };
            const std::size_t width = static_cast<std::size_t>(std::max(1, terminalColumns() - 1));
            std::string shown = lineFor(name);
            if (shown.size() > width) shown = lineFor(name.substr(name.rfind('/') + 1));
            if (shown.size() > width) shown.resize(width);
            std::fprintf(stderr, "\r%s\033[K", shown.c_str());
        }
    }
    if (tty) std::fputc('\n', stderr);
    stopSong(s);
    closeAudio();
    endSelection(s);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    toolcli::commandLine cli(
        "xmplay", "Plays a FastTracker 2 module (XM) through the show's audio output in real "
                  "time, with the show's replayer. Ctrl-C stops (exit status 130; 143 for SIGTERM).");
    songOptions options;
    std::string in;
    addSongOptions(cli.app, options, "play");
    cli.app.add_option("IN.xm", in, "the module; - reads standard input")->required()->type_name("");
    cli.app.footer(
        "Exit status: 0 played, 2 bad usage, an unreadable or refused module, or no audio device, 130 "
        "stopped by Ctrl-C, 143 by SIGTERM.");
    if (int status = cli.parse(argc, argv); status >= 0) return status;
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::string warning;
    song* s = loadModuleFile(in, bytes, error, &warning);
    if (!s) return toolcli::fail("xmplay", in + ": " + error);
    if (!warning.empty()) std::fprintf(stderr, "xmplay: %s: %s\n", in.c_str(), warning.c_str());
    selection choice;
    std::int64_t frames = -1;
    bool ok = resolveSongOptions(options, s, choice, frames, error);
    if (!ok) {
        freeSong(s);
        return toolcli::fail("xmplay", error);
    }
    ok = playSong(s, choice, frames, in, error);
    freeSong(s);
    if (!ok) return toolcli::fail("xmplay", in + ": " + error);
    // Stopped by a signal: the shell's status for it (130 for Ctrl-C, 143 for SIGTERM).
    return stopRequested ? 128 + stopRequested : toolcli::exitSuccess;
}
