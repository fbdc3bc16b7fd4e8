// xmplay: plays FastTracker 2 modules in real time with the show's replayer. xmrender --play runs
// it; it is its own program so that xmrender never loads the audio libraries. It mixes a block at a
// time, a fifth of a second ahead of what is heard (the show mixes 20 s ahead), so that the keys
// of a terminal take effect at once.
#include "common/cli.h"
#include "render.h"
#include "songoptions.h"

#include "music/output.h"
#include "music/xmloader.h"
#include "winmm/winmm.h"

#include <SDL.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace xmrender;

volatile std::sig_atomic_t stopRequested = 0; // the signal that asked to stop, or 0
void requestStop(int signal) {
    stopRequested = signal;
}

// [SECTION] The terminal: raw keys while playing, its modes always given back.
termios savedModes{};
volatile std::sig_atomic_t rawKeys = 0; // the modes are changed (and must be restored)

void restoreTerminal() {
    if (rawKeys) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}
void enterRawKeys() {
    termios raw = savedModes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}
void suspend(int) {
    // Ctrl-Z: the shell gets its terminal as it was; on resuming the keys are raw again.
    // (The signal is blocked while its handler runs: unblocked, the default action stops here.)
    tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);
    std::signal(SIGTSTP, suspend);
    enterRawKeys();
}
void resumed(int) {
    if (rawKeys) enterRawKeys();
}
bool startKeys() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedModes) != 0) return false;
    rawKeys = 1;
    std::atexit(restoreTerminal);
    std::signal(SIGTSTP, suspend);
    std::signal(SIGCONT, resumed);
    enterRawKeys();
    return true;
}

const char* const keyList = "keys:\n"
                            "  space        pause, play on\n"
                            "  left, right  previous, next order\n"
                            "  +, -         volume up, down\n"
                            "  1-9, 0       mute or unmute channel 1-10\n"
                            "  n            next file\n"
                            "  q, Escape    quit\n"
                            "  h            this list\n";

enum class key { none, pause, previous, next, louder, softer, mute, nextFile, quit, help };

// The keys in what the terminal sent (an escape alone is the Escape key).
std::vector<std::pair<key, int>> keysIn(const std::string& bytes) {
    std::vector<std::pair<key, int>> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\033') {
            if (i + 2 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
                if (bytes[i + 2] == 'C') keys.push_back({key::next, 0});
                if (bytes[i + 2] == 'D') keys.push_back({key::previous, 0});
                i += 2;
                while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9')
                    ++i; // other sequences
            } else if (i + 1 == bytes.size()) {
                keys.push_back({key::quit, 0});
            }
        } else if (c == ' ')
            keys.push_back({key::pause, 0});
        else if (c == '+' || c == '=')
            keys.push_back({key::louder, 0});
        else if (c == '-' || c == '_')
            keys.push_back({key::softer, 0});
        else if (c >= '1' && c <= '9')
            keys.push_back({key::mute, c - '1'});
        else if (c == '0')
            keys.push_back({key::mute, 9});
        else if (c == 'n' || c == 'N')
            keys.push_back({key::nextFile, 0});
        else if (c == 'q' || c == 'Q')
            keys.push_back({key::quit, 0});
        else if (c == 'h' || c == 'H' || c == '?')
            keys.push_back({key::help, 0});
    }
    return keys;
}

// The terminal's width in columns (80 when it does not say).
int terminalColumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// [SECTION] Playing
constexpr int bytesPerFrame = 4;
constexpr std::uint32_t leadBytes = sampleRate / 5 * bytesPerFrame; // queued ahead of the device

enum class outcome { ended, nextFile, quit, stopped };

struct player {
    SDL_AudioDeviceID device = 0;
    bool keys = false;       // raw keys from the terminal
    bool statusLine = false; // stderr is a terminal
    int volume = 100;        // percent, applied to the output
    bool paused = false;
    std::bitset<maxChannels> muted;
    std::string name; // of the file, as shown
    int fileNumber = 1, files = 1;
    song* s = nullptr;
    // What is queued: the byte count at each block's end and the block's position.
    struct mark {
        std::uint64_t end;
        int order, row;
    };
    std::deque<mark> marks;
    std::uint64_t queued = 0;      // bytes handed to the device since the last jump
    std::uint64_t heardBefore = 0; // bytes heard before the last jump
    std::vector<std::int16_t> scaled;
    int jumpTo = -1; // an order to restart at
    outcome ending = outcome::ended;
    bool ending_set = false;
    std::chrono::steady_clock::time_point lastLine{};

    std::uint64_t heard() const {
        return queued - std::min<std::uint64_t>(queued, SDL_GetQueuedAudioSize(device));
    }
    mark heardMark() {
        const std::uint64_t at = heard();
        while (marks.size() > 1 && marks.front().end < at)
            marks.pop_front();
        return marks.empty() ? mark{0, 0, 0} : marks.front();
    }
    void finish(outcome o) {
        if (!ending_set) ending = o;
        ending_set = true;
    }
    bool done() const { return ending_set || jumpTo >= 0; }

    void showLine(bool now = false) {
        if (!statusLine) return;
        const auto t = std::chrono::steady_clock::now();
        if (!now && t - lastLine < std::chrono::milliseconds(50)) return;
        lastLine = t;
        const mark m = heardMark();
        const double seconds = static_cast<double>(heardBefore + heard()) / (sampleRate * bytesPerFrame);
        const int minutes = static_cast<int>(seconds / 60);
        std::string extra;
        if (paused) extra += "  paused";
        if (volume != 100) extra += "  volume " + std::to_string(volume) + "%";
        if (muted.any()) {
            extra += "  muted";
            for (int c = 0; c < maxChannels; ++c)
                if (muted[static_cast<std::size_t>(c)]) extra += " " + std::to_string(c + 1);
        }
        const std::string counter =
            files > 1 ? "[" + std::to_string(fileNumber) + "/" + std::to_string(files) + "] " : "";
        // The line fits the terminal (else each update would start a new line): a long path gives
        // way to the file's name, then the line is cut; the rest of the row is cleared.
        auto lineFor = [&](const std::string& shownName) {
            char line[512];
            std::snprintf(line, sizeof line,
                          "xmplay: %s%s  order %3d of %d  pattern %3d  row %3d  %d:%04.1f%s", counter.c_str(),
                          shownName.c_str(), m.order, s->songLength, s->orderTable[m.order & 0xFF], m.row,
                          minutes, seconds - 60.0 * minutes, extra.c_str());
            return std::string(line);
        };
        const std::size_t width = static_cast<std::size_t>(std::max(1, terminalColumns() - 1));
        std::string shown = lineFor(name);
        if (shown.size() > width) shown = lineFor(name.substr(name.rfind('/') + 1));
        if (shown.size() > width) shown.resize(width);
        std::fprintf(stderr, "\r%s\033[K", shown.c_str());
    }

    // Reads the keys waiting on the terminal and acts on them.
    void serviceKeys() {
        if (stopRequested) finish(outcome::stopped);
        if (!keys) return;
        char buffer[64];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return;
        for (auto [k, channel] : keysIn(std::string(buffer, static_cast<std::size_t>(n)))) {
            const int order = heardMark().order;
            switch (k) {
            case key::pause:
                paused = !paused;
                SDL_PauseAudioDevice(device, paused ? 1 : 0);
                break;
            case key::previous:
                jumpTo = std::max(0, order - 1);
                break;
            case key::next:
                if (order + 1 < s->songLength)
                    jumpTo = order + 1;
                else
                    finish(outcome::ended);
                break;
            case key::louder:
                volume = std::min(200, volume + 10);
                break;
            case key::softer:
                volume = std::max(0, volume - 10);
                break;
            case key::mute:
                if (channel < s->channelCount) {
                    muted.flip(static_cast<std::size_t>(channel));
                    setMutedChannels(s, muted);
                }
                break;
            case key::nextFile:
                finish(outcome::nextFile);
                break;
            case key::quit:
                finish(outcome::quit);
                break;
            case key::help:
                if (statusLine) std::fputs("\r\033[K", stderr);
                std::fputs(keyList, stderr);
                break;
            case key::none:
                break;
            }
            if (done()) break;
        }
        showLine(true);
    }

    // Hands one mixed block to the device, then waits while a fifth of a second is queued (or
    // while paused). False when playing this way is to stop (a key, a signal).
    bool queueBlock(const std::int16_t* samples, const float* mixed, int frames) {
        const std::size_t count = static_cast<std::size_t>(frames) * 2;
        const std::int16_t* out = samples;
        if (volume != 100) {
            // The volume is the output's: the mixer's float stage, scaled, then 16-bit.
            scaled.resize(count);
            const float gain = static_cast<float>(volume) / 100.0f;
            for (std::size_t i = 0; i < count; ++i)
                scaled[i] =
                    static_cast<std::int16_t>(std::lrint(std::clamp(mixed[i] * gain, -32768.0f, 32767.0f)));
            out = scaled.data();
        }
        int order = 0, row = 0;
        blockPosition(0, &order, &row, nullptr); // offline blocks are mixed into the first slot
        const auto bytes = static_cast<std::uint32_t>(count * sizeof(std::int16_t));
        SDL_QueueAudio(device, out, bytes);
        queued += bytes;
        marks.push_back({queued, order, row});
        while (!done()) {
            serviceKeys();
            showLine();
            if (!paused && SDL_GetQueuedAudioSize(device) <= leadBytes) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !done();
    }

    // Plays out what is queued, keys still working.
    void drain() {
        while (!ending_set && SDL_GetQueuedAudioSize(device) > 0) {
            serviceKeys();
            if (jumpTo >= 0) return;
            showLine();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Plays one song (with the selection) until it first returns to an order it has played, for
// `frames` frames when frames > 0, or until a key or a signal ends it.
outcome playSong(player& p, song* s, selection choice, std::int64_t frames) {
    p.s = s;
    p.marks.clear();
    p.queued = 0;
    p.heardBefore = 0;
    p.jumpTo = -1;
    p.ending_set = false;
    p.ending = outcome::ended;
    p.muted = choice.muted;
    std::int64_t left = frames;
    while (true) {
        choice.muted = p.muted;
        std::int64_t played = 0;
        renderSongWithFloats(
            s, left,
            [&](const std::int16_t* samples, const float* mixed, int count) {
                played += count;
                return p.queueBlock(samples, mixed, count);
            },
            {}, choice);
        if (p.jumpTo < 0 && !p.ending_set) p.drain();
        if (p.ending_set) break;
        if (p.jumpTo < 0) break; // played to its end
        // A jump: what is queued is dropped and the song starts again at the order.
        choice.fromOrder = p.jumpTo;
        p.jumpTo = -1;
        p.heardBefore += p.heard();
        SDL_ClearQueuedAudio(p.device);
        p.queued = 0;
        p.marks.clear();
        if (left > 0) left = std::max<std::int64_t>(1, left - played);
    }
    SDL_ClearQueuedAudio(p.device);
    return p.ending;
}

} // namespace

int main(int argc, char** argv) {
    toolcli::commandLine cli(
        "xmplay", "Plays FastTracker 2 modules (XM) one after another through the audio device in real "
                  "time, with the show's replayer. When standard input is a terminal, keys control it "
                  "(they are not echoed, and the terminal is restored however xmplay ends): Space pauses "
                  "or plays on, Left/Right go to the previous/next order, + and - change the volume, 1-9 "
                  "and 0 mute or unmute channels 1-10, n plays the next file, q or Escape quits, h lists "
                  "the keys. Ctrl-C stops (exit status 130; 143 for SIGTERM).");
    songOptions options;
    std::vector<std::string> inputs;
    addSongOptions(cli.app, options, "play");
    cli.app.add_option("IN.xm", inputs, "the modules; - reads standard input")->required()->type_name("");
    cli.app.footer(
        "Exit status: 0 played (or q), 2 bad usage, an unreadable or refused module, or no audio device, "
        "130 stopped by Ctrl-C, 143 by SIGTERM.");
    if (int status = cli.parse(argc, argv); status >= 0) return status;

    // Every module is checked before anything plays.
    struct loaded {
        std::string path;
        std::vector<std::uint8_t> bytes;
        song* s;
        selection choice;
        std::int64_t frames;
    };
    std::vector<loaded> songs;
    auto freeAll = [&] {
        for (loaded& l : songs)
            freeSong(l.s);
    };
    for (const std::string& in : inputs) {
        loaded l{in, {}, nullptr, {}, -1};
        std::string error, warning;
        l.s = loadModuleFile(in, l.bytes, error, &warning);
        if (!l.s) {
            freeAll();
            return toolcli::fail("xmplay", in + ": " + error);
        }
        if (!warning.empty()) std::fprintf(stderr, "xmplay: %s: %s\n", in.c_str(), warning.c_str());
        songs.push_back(std::move(l));
        if (!resolveSongOptions(options, songs.back().s, songs.back().choice, songs.back().frames, error)) {
            freeAll();
            return toolcli::fail("xmplay", error);
        }
    }

    winmm::quietSoundLibrary();
    player p;
    if (std::getenv("ZANTHOPIA_NO_AUDIO") == nullptr && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = sampleRate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = 1024;
        p.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0); // SDL converts as needed
    }
    if (p.device == 0) {
        freeAll();
        return toolcli::fail("xmplay", inputs.front() + ": no audio device to play on");
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    p.keys = startKeys();
    p.statusLine = isatty(STDERR_FILENO) != 0;
    p.files = static_cast<int>(songs.size());
    SDL_PauseAudioDevice(p.device, 0);
    outcome last = outcome::ended;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        p.fileNumber = static_cast<int>(i) + 1;
        p.name = songs[i].path;
        if (p.paused) {
            p.paused = false;
            SDL_PauseAudioDevice(p.device, 0);
        }
        last = playSong(p, songs[i].s, songs[i].choice, songs[i].frames);
        if (p.statusLine) std::fputc('\n', stderr);
        if (last == outcome::quit || last == outcome::stopped) break;
    }
    restoreTerminal();
    rawKeys = 0;
    SDL_CloseAudioDevice(p.device);
    freeAll();
    // Stopped by a signal: the shell's status for it (130 for Ctrl-C, 143 for SIGTERM).
    return last == outcome::stopped ? 128 + stopRequested : toolcli::exitSuccess;
}
