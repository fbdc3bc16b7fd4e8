// Whole-process renders of every corpus module (and the show's) to a new WAV file: xmrender
// against xmp, the module player on the same machine, in the same run. For each module the median
// wall time of repeated runs of each, and the peak resident memory of each; then the slowest ratio
// and the worst memory ratio, against the goals (xmrender at least 1.5x faster, peak memory within
// 2x of xmp's).
//
//   bench_tool_render [runs]     (default 7 runs per module and program)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct measure {
    double ms = -1;  // median wall time
    long peakKb = 0; // largest peak resident memory of the runs
};

// Runs the program once with standard output and error thrown away; false when it fails.
bool runOnce(const std::vector<std::string>& words, double& ms, long& peakKb) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const bool spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    peakKb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The output is removed before each run, so every run writes a new file.
measure timed(const std::vector<std::string>& words, const std::string& output, int runs) {
    measure m;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        fs::remove(output);
        double ms = 0;
        long kb = 0;
        if (!runOnce(words, ms, kb)) return measure{};
        times.push_back(ms);
        m.peakKb = std::max(m.peakKb, kb);
    }
    std::sort(times.begin(), times.end());
    m.ms = times[times.size() / 2];
    return m;
}

bool found(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!found("xmp")) {
        std::printf("xmp is not installed (Debian package xmp): nothing to compare against\n");
        return 0;
    }
    std::vector<std::string> modules;
    for (const auto& e : fs::directory_iterator(XM_CORPUS_DIR))
        if (e.path().extension() == ".xm") modules.push_back(e.path().string());
    std::sort(modules.begin(), modules.end());
    modules.push_back(SHOW_MODULE);
    const std::string folder =
        (fs::temp_directory_path() / ("bench_tool_render." + std::to_string(getpid()))).string();
    fs::create_directories(folder);
    const std::string ours = folder + "/xmrender.wav", theirs = folder + "/xmp.wav";

    std::printf("%-34s %10s %10s %6s %9s %9s %6s\n", "module", "xmrender", "xmp", "speed", "xmrender", "xmp",
                "memory");
    double slowest = 1e9, worstMemory = 0;
    std::string slowestName, worstMemoryName;
    int compared = 0;
    for (const std::string& m : modules) {
        const measure a = timed({XMRENDER, m, ours}, ours, runs);
        const measure b = timed({"xmp", "--quiet", "--norc", "--nocmd", "-o", theirs, m}, theirs, runs);
        const std::string name = fs::path(m).filename().string();
        if (a.ms < 0 || b.ms < 0) {
            std::printf("%-34s %s\n", name.c_str(), a.ms < 0 ? "xmrender failed" : "xmp failed");
            continue;
        }
        ++compared;
        const double speed = b.ms / a.ms,
                     memory = static_cast<double>(a.peakKb) / static_cast<double>(b.peakKb);
        if (speed < slowest) slowest = speed, slowestName = name;
        if (memory > worstMemory) worstMemory = memory, worstMemoryName = name;
        std::printf("%-34s %8.1fms %8.1fms %5.2fx %7.1fMB %7.1fMB %5.2fx\n", name.c_str(), a.ms, b.ms, speed,
                    a.peakKb / 1024.0, b.peakKb / 1024.0, memory);
    }
    fs::remove_all(folder);
    if (compared == 0) return 1;
    std::printf("\n%d modules, median of %d runs each, a new output file every run\n", compared, runs);
    std::printf("slowest speed-up: %.2fx (%s); goal at least 1.50x: %s\n", slowest, slowestName.c_str(),
                slowest >= 1.5 ? "met" : "NOT met");
    std::printf("worst memory ratio: %.2fx of xmp's peak (%s); goal at most 2.00x: %s\n", worstMemory,
                worstMemoryName.c_str(), worstMemory <= 2.0 ? "met" : "NOT met");
    return 0;
}
