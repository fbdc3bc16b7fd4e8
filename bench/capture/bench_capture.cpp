// The capture's output paths against rendering alone: at 1280x720 and 1920x1080, the same stretch of
// the show (the sculpture scene, from 28 s) is captured with --dry-run, --video (MP4) and --out (PNG
// frames and music.wav), and each rate (frames per second from the first frame written until every
// output is complete, as the capture reports it) is printed with its ratio to --dry-run's. Runs
// alternate, and each figure is the best of its repeats, so that load from elsewhere on the
// machine weighs on all three alike.
//
// usage: bench_capture [frames, default 240] [repeats, default 2]
//        (run it under taskset -c 0,1 to see two cores; it needs a display, e.g. xvfb-run)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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
    fs::remove_all(dir);
    return status;
}
