// The two volume workloads of the show, each with one thread and with every thread:
//   blob:      one frame of the morphing blob on 40^3 (growTentacles, two blurs, polygonize;
//              the device upload is left out: the buffers' device copies are dropped)
//   sculpture: one start-up sculpture on 100^3 (1926 balls, a shell, the border clear, seven
//              blurs, polygonize)
// After the runs it prints the time ratio of one thread to N threads for each.
#include "tracedevice.h"

#include "display/dxvertexbuffer.h"
#include "geometry/isovolume.h"
#include "geometry/parallel.h"
#include "kernel/crtrand.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

traceDevice& sharedDevice() {
    static traceDevice device;
    return device;
}

// Without device buffers `upload` has nothing to copy: the benchmark times the geometry only.
void dropDeviceBuffers(vertexBuffer& vb) {
    for (auto*& b : vb.buffers)
        if (b) b->Release(), b = nullptr;
    vb.bufferCount = 0;
}

void blobFrame(benchmark::State& state) {
    parallelWork::setThreadCount(int(state.range(0)));
    isoVolume blob(sharedDevice().dev, 40, 40, 40, 5.0f, true);
    dropDeviceBuffers(*blob.vertexBuffer);
    setIsoThreshold(0.5f);
    crtRand::srand(1);
    blob.randomizeTentacles();
    float time = 0;
    int triangles = 0;
    for (auto _ : state) {
        blob.growTentacles(time);
        blob.blur();
        blob.blur();
        triangles = blob.polygonize();
        time += 0.02f;
    }
    state.counters["triangles"] = triangles;
}

void sculptureBuild(benchmark::State& state) {
    parallelWork::setThreadCount(int(state.range(0)));
    int triangles = 0;
    for (auto _ : state) {
        isoVolume volume(sharedDevice().dev, 100, 100, 100, 5.0f, false);
        setIsoThreshold(0.1f);
        for (float c = 0.1f; c < 0.9f; c += 0.0025f) {
            const double a = c * 20.0;
            const float s1 = float(0.5 + 0.2 * std::sin(a)), s2 = float(0.5 + 0.1 * std::cos(a));
            const vec3 centres[6] = {{c, s1, s1}, {s1, c, s1}, {s1, s1, c},
                                     {c, s2, s2}, {s2, c, s2}, {s2, s2, c}};
            for (const vec3& centre : centres)
                volume.addBall(0.00225f, 25.0f, centre);
        }
        volume.addShell(0.133f, 20.0f, vec3{0.5f, 0.5f, 0.5f});
        volume.clearBorder();
        for (int i = 0; i < 7; ++i)
            volume.blur();
        triangles = volume.polygonize();
    }
    state.counters["triangles"] = triangles;
}

int machineThreads() {
    return std::min(int(std::thread::hardware_concurrency()), parallelWork::maxThreads);
}

// Console output as usual, plus the mean time per benchmark name for the ratios.
class ratioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    const int threads = std::max(1, machineThreads());
    benchmark::RegisterBenchmark("blob", blobFrame)
        ->Arg(1)
        ->Arg(4)
        ->Arg(threads)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("sculpture", sculptureBuild)
        ->Arg(1)
        ->Arg(4)
        ->Arg(threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    ratioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Names look like "blob/4/real_time": the argument is the thread count.
    auto threadsOf = [](const std::string& run) { return std::atoi(run.c_str() + run.find('/') + 1); };
    for (const std::string name : {"blob", "sculpture"}) {
        double one = 0;
        for (const auto& [run, time] : reporter.seconds)
            if (run.rfind(name + "/", 0) == 0 && threadsOf(run) == 1) one = time;
        if (one == 0) continue;
        for (const auto& [run, time] : reporter.seconds)
            if (run.rfind(name + "/", 0) == 0 && threadsOf(run) != 1)
                std::printf("%s: one thread / %d threads = %.2f (machine threads: %u)\n", name.c_str(),
                            threadsOf(run), one / time, std::thread::hardware_concurrency());
    }
    benchmark::Shutdown();
    return 0;
}
