// How long xmrender takes from exec to exit for a tiny render, against xmplay answering --help
// (the same code base, linked with the audio device and so with SDL and what it loads), and how
// many shared libraries each loads. Prints medians of 50 runs each and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Runs the program with its output thrown away; the wall time in milliseconds.
double runOnce(const std::vector<std::string>& words, bool countLibraries, int* libraries) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* log = "/tmp/bench_tool_startup.libs";
    if (countLibraries)
        posix_spawn_file_actions_addopen(&actions, 2, log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> env;
    std::string debug = "LD_DEBUG=libs";
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    if (countLibraries) env.push_back(debug.data());
    env.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (countLibraries && libraries) {
        *libraries = 0;
        if (std::FILE* f = std::fopen(log, "r")) {
            char line[1024];
            while (std::fgets(line, sizeof line, f))
                if (std::string(line).find("calling init:") != std::string::npos) ++*libraries;
            std::fclose(f);
        }
        std::remove(log);
    }
    return ms;
}

double median(const std::vector<std::string>& words, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(runOnce(words, false, nullptr));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    const std::vector<std::string> render = {XMRENDER, "--seconds", "0.01", SHOW_MODULE, "/dev/null"};
    const std::vector<std::string> help = {XMRENDER, "--help"};
    const std::vector<std::string> player = {XMPLAY, "--help"};
    int renderLibraries = 0, playerLibraries = 0;
    runOnce(render, true, &renderLibraries);
    runOnce(player, true, &playerLibraries);
    const double renderMs = median(render, 50), helpMs = median(help, 50), playerMs = median(player, 50);
    std::printf("shared libraries initialised: xmrender %d, xmplay %d\n", renderLibraries, playerLibraries);
    std::printf(
        "xmrender 10 ms render  %.2f ms\nxmrender --help        %.2f ms\nxmplay --help          %.2f ms\n",
        renderMs, helpMs, playerMs);
    std::printf(
        "ratio xmrender --help / xmplay --help: %.2f (below 1: rendering starts faster than the device "
        "build)\n",
        helpMs / playerMs);
    return 0;
}
