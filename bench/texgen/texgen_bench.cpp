// Start-up cost of the texture programs: each of the show's four programs and all four in a row,
// against the 50 ms start-up allowance; and the repeated blur (the heaviest operator of those
// programs) against its plain form (8 full passes, wrapped addressing on
// every tap), measured in the same run. After the runs it prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "texgen/showprograms.h"
#include "texgen/texops.h"

namespace {

std::vector<std::uint8_t> image(256 * 1024);

void runProgram(benchmark::State& state, const std::uint8_t* program) {
    for (auto _ : state) {
        runTexProgram(program, image.data(), 1024);
        benchmark::DoNotOptimize(image.data());
    }
}

void allFour(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::uint8_t* p :
             {surfaceTexProgram, blobDetailTexProgram, spriteTexProgram, displacementTexProgram})
            runTexProgram(p, image.data(), 1024);
        benchmark::DoNotOptimize(image.data());
    }
}

// The blur as literally defined: 8 passes over the plane, each sample filtered or copied.
void literalBlur(channelPlane& out, unsigned passes, const channelPlane& a) {
    static const int w[5][5] = {
        {1, 1, 2, 1, 1}, {1, 2, 2, 2, 1}, {2, 2, 3, 2, 2}, {1, 2, 2, 2, 1}, {1, 1, 2, 1, 1}};
    auto src = newPlane();
    out = a;
    for (unsigned p = 0; p < 8; ++p) {
        *src = out;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                if (p >= passes) continue;
                int sum = 0;
                for (int j = -2; j <= 2; ++j)
                    for (int i = -2; i <= 2; ++i)
                        sum += w[j + 2][i + 2] * src->at(x + i, y + j);
                out.at(x, y) = static_cast<std::uint8_t>(std::clamp(sum / 39, 0, 255));
            }
    }
}

std::unique_ptr<channelPlane> plasma() {
    auto p = newPlane();
    texPlasma(*p, 166, 1);
    return p;
}

void blur8(benchmark::State& state) {
    auto src = plasma(), out = newPlane();
    for (auto _ : state) {
        texBlur(*out, 8, *src, nullptr);
        benchmark::DoNotOptimize(out->samples);
    }
}

void blur8Literal(benchmark::State& state) {
    auto src = plasma(), out = newPlane(), check = newPlane();
    texBlur(*check, 8, *src, nullptr);
    literalBlur(*out, 8, *src);
    if (std::memcmp(out->samples, check->samples, sizeof out->samples) != 0)
        state.SkipWithError("results differ");
    for (auto _ : state) {
        literalBlur(*out, 8, *src);
        benchmark::DoNotOptimize(out->samples);
    }
}

BENCHMARK_CAPTURE(runProgram, surface, surfaceTexProgram)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runProgram, blobDetail, blobDetailTexProgram)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runProgram, sprite, spriteTexProgram)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runProgram, displacement, displacementTexProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(allFour)->Unit(benchmark::kMillisecond);
BENCHMARK(blur8)->Unit(benchmark::kMillisecond);
BENCHMARK(blur8Literal)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the time per benchmark name for the ratios.
class ratioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1000.0; // reported in ms
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& s = reporter.seconds;
    if (s.count("allFour"))
        std::printf("four show programs: %.2f ms = %.2f of the 50 ms allowance\n", s.at("allFour") * 1e3,
                    s.at("allFour") / 0.050);
    if (s.count("blur8") && s.count("blur8Literal"))
        std::printf("8-pass blur: %.2f ms, literal 8 passes %.2f ms: %.1fx faster\n", s.at("blur8") * 1e3,
                    s.at("blur8Literal") * 1e3, s.at("blur8Literal") / s.at("blur8"));
    return 0;
}
