// Soak: the capture renders a long stretch of show time at 320 x 240 while this program samples its
// resident memory; after the first minute of show time it must stay flat. The debug log is
// scanned for GL errors. Prints the memory at one minute and at the end, and their ratio.
//
// usage: bench_show_soak [show minutes, default 30] [fps, default 30]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return -1;
}
} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 30;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 30;
    if (minutes <= 0 || fps <= 0) {
        std::fprintf(stderr, "usage: bench_show_soak [show minutes] [fps]\n");
        return 2;
    }
    const std::string dir = "/tmp/zanthopia-soak-" + std::to_string(getpid());
    const std::string logPath = dir + ".log";
    const std::string progressPath = dir + ".progress";
    const pid_t child = fork();
    if (child == 0) {
        setenv("ZANTHOPIA_DEBUG", "1", 1);
        setenv("MESA_DEBUG", "1", 1); // Mesa reports every GL error on stderr ("Mesa: User error: GL_INVALID_...")
        const std::string seconds = std::to_string(minutes * 60);
        const std::string fpsText = std::to_string(fps);
        // Frames are rendered and read back, but no file is written.
        if (!std::freopen(logPath.c_str(), "w", stderr)) _exit(126); // nowhere to write the log
        execl(ZANTHOPIA_CAPTURE, ZANTHOPIA_CAPTURE, "--size", "320x240", "--fps", fpsText.c_str(),
              "--seconds", seconds.c_str(), "--dry-run", "--log", progressPath.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<std::pair<double, long>> samples; // (show seconds, resident kB)
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // The show time reached: the capture's log has one line per frame.
        std::ifstream log(progressPath);
        std::string line, last;
        while (std::getline(log, line))
            last = line;
        double showTime = 0;
        if (!last.empty()) std::sscanf(last.c_str(), "%*s %lf", &showTime);
        const long rss = residentKilobytes(child);
        if (rss > 0) samples.emplace_back(showTime, rss);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long atMinute = -1, peakAfter = 0, last = -1;
    for (const auto& [t, rss] : samples) {
        if (t >= 60 && atMinute < 0) atMinute = rss;
        if (t >= 60) peakAfter = std::max(peakAfter, rss);
        last = rss;
    }
    int glErrors = 0;
    std::ifstream errors(logPath);
    std::string line;
    while (std::getline(errors, line))
        if (line.find("GL error") != std::string::npos || line.find("GL_INVALID") != std::string::npos)
            ++glErrors;
    std::printf("soak: %.1f min of show time at %d fps in %.0f s; exit status %d\n", minutes, fps, wall,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf(
        "resident memory: %ld kB at 1 min, %ld kB peak after it, %ld kB at the end; peak/1min = %.3f\n",
        atMinute, peakAfter, last, atMinute > 0 ? static_cast<double>(peakAfter) / atMinute : 0.0);
    std::printf("GL errors in the log: %d\n", glErrors);
    if (std::system(("rm -rf " + dir + " " + progressPath).c_str()) != 0)
        std::fprintf(stderr, "soak: could not remove %s\n", dir.c_str());
    const bool flat = atMinute > 0 && peakAfter <= atMinute * 1.05 + 2048;
    return flat && glErrors == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
