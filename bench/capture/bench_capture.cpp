// The capture's output paths against rendering alone: at 1280x720 and 1920x1080, the same stretch of
// the show (the sculpture scene, from 28 s) is captured with --dry-run, --video (MP4) and --out (PNG
// frames and music.wav), and each rate (frames per second from the first frame written until every
// output is complete, as the capture reports it) is printed with its ratio to --dry-run's. Runs
// alternate, and each figure is the best of its repeats, so that load from elsewhere on the
// machine weighs on all three alike. Then the capture's memory at 1280x720: its anonymous resident
// memory (RssAnon), read every 20 ms while it writes one still in each scene, at its largest
// against 150 MB (the start-up's peak included).
//
// usage: bench_capture [frames, default 240] [repeats, default 2]
//        (run it under taskset -c 0,1 to see two cores; it needs a display, e.g. xvfb-run)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Runs the capture; the rate from its closing line, or -1.
double captureRate(const std::string& arguments) {
    const std::string command =
        std::string(ZANTHOPIA_CAPTURE) + " --quiet -y --fps 60 --from 28 " + arguments + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buffer[1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int status = pclose(p);
    const std::size_t at = out.rfind(" frames per second");
    if (status != 0 || at == std::string::npos) {
        std::fprintf(stderr, "bench_capture: the capture failed: %s\n", out.c_str());
        return -1;
    }
    const std::size_t start = out.rfind(", ", at);
    return std::atof(out.c_str() + start + 2);
}
// The largest RssAnon, in MB, of a capture writing a still of every scene at 1280x720; -1 on failure.
double capturePeakRssAnon(const fs::path& dir) {
    const std::string out = (dir / "stills").string();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const char* args[] = {ZANTHOPIA_CAPTURE,         "--quiet", "--size",    "1280x720", "--stills",
                              "14,38,56,70,102,126,180", "--out",   out.c_str(), nullptr};
        if (!std::freopen("/dev/null", "w", stderr)) _exit(126); // the capture's chatter stays out of the table
        execv(ZANTHOPIA_CAPTURE, const_cast<char**>(args));
        _exit(127);
    }
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    double peak = 0;
    int result = 0;
    while (waitpid(child, &result, WNOHANG) == 0) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("RssAnon:", 0) == 0) peak = std::max(peak, std::atof(line.c_str() + 8) / 1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fs::remove_all(dir / "stills");
    return WIFEXITED(result) && WEXITSTATUS(result) == 0 ? peak : -1;
}
} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 240;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 2;
    if (frames < 2 || repeats < 1) {
        std::fprintf(stderr, "usage: bench_capture [frames] [repeats]\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("zanthopia-bench-capture-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("capture rates, %d frames from 28 s at 60 fps, best of %d; %ld cores available\n", frames,
                repeats, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-10s %10s %10s %10s %12s %12s\n", "size", "dry-run", "video", "png", "video/dry",
                "png/dry");
    int status = 0;
    for (const char* size : {"1280x720", "1920x1080"}) {
        const std::string common = "--size " + std::string(size) + " --frames " + std::to_string(frames);
        double dry = 0, video = 0, png = 0;
        for (int r = 0; r < repeats; ++r) {
            dry = std::max(dry, captureRate(common + " --dry-run"));
            video = std::max(video, captureRate(common + " --video " + (dir / "bench.mp4").string()));
            png = std::max(png, captureRate(common + " --out " + (dir / "frames").string()));
            fs::remove_all(dir / "frames");
            fs::remove(dir / "bench.mp4");
        }
        if (dry <= 0 || video <= 0 || png <= 0) status = 1;
        std::printf("%-10s %10.1f %10.1f %10.1f %11.2fx %11.2fx\n", size, dry, video, png, video / dry,
                    png / dry);
        std::fflush(stdout);
    }
    const double rss = capturePeakRssAnon(dir);
    if (rss <= 0) status = 1;
    std::printf(
        "memory at 1280x720, a still of every scene: largest RssAnon %.1f MB (goal at most 150 MB): %s\n",
        rss, rss > 0 && rss <= 150 ? "met" : "MISSED");
    fs::remove_all(dir);
    return status;
}
