// Mixer speed: the same modules rendered to memory (44,100 Hz, 16-bit stereo, linear interpolation)
// by our replayer, by libopenmpt and, where installed, by libxmp, in one run. Prints frames per
// second, times real time, and our ratio to each peer per module.
#include "render.h"

#include "music/output.h"
#include "music/xmloader.h"

#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.hpp>
#if ZANTHOPIA_HAVE_XMP
#include <xmp.h>
#endif
#if ZANTHOPIA_HAVE_SHOW_MODULE
#include "embedded/showModule.h"
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Renders a minute of each chosen module with each available player and prints the speeds side by
// side. main first lets chooseModules fill the module list, then registers one benchmark per
// player and module, named "player/module", each holding a pointer into that list. The render
// functions pass their frame count to record, which turns it into rates. The collector splits the
// names again and files each rate in framesPerSecond, from which main prints the table after the
// runs.
constexpr int rate = 44100;
constexpr int renderSeconds = 60;
// Frames asked of a peer per call. A minute is 2,646,000 frames, so full chunks take 646 calls and
// end 16 frames over, which the rates don't count.
constexpr std::size_t chunkFrames = 4096;

struct moduleFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The registered benchmarks keep addresses of these elements, so nothing may be added or removed
// once registration has begun.
std::vector<moduleFile> modules;
std::map<std::string, std::map<std::string, double>> framesPerSecond; // module -> player -> fps

// The library multiplies such a counter by the iterations and divides by processor time, as no
// benchmark here asks for real time. A minute rendered in 0.1 s gives 26,460,000 frames/s and 600
// times real time.
void record(benchmark::State& state, std::int64_t framesPerIteration) {
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(framesPerIteration),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(framesPerIteration) / rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

// Loads the song once and plays it from the start in each pass. The mixing calls take no song
// argument: they work on the playback that beginOfflinePlayback opened, so each begin needs its
// end, and the song may be freed only after the last one.
void ours(benchmark::State& state, const moduleFile* m) {
    std::string error;
    song* s = xmrender::loadModule(m->bytes, error);
    if (!s) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::int64_t frames = static_cast<std::int64_t>(renderSeconds) * rate;
    for (auto _ : state) {
        beginOfflinePlayback(s, rate);
        std::int64_t done = 0;
        std::int64_t checksum = 0;
        while (done < frames) {
            const std::int16_t* block = mixNextBlock();
            // One sample per block is enough to give the mixing a result that is used.
            checksum += block[0];
            // The mixer sets the block length, so it is asked for after each block. The loop ends
            // only because blocks hold at least one frame.
            done += blockFrameCount();
        }
        endOfflinePlayback();
        benchmark::DoNotOptimize(checksum);
    }
    freeSong(s);
    record(state, frames);
}

void peerOpenmpt(benchmark::State& state, const moduleFile* m) {
    const std::int64_t frames = static_cast<std::int64_t>(renderSeconds) * rate;
    std::vector<std::int16_t> buffer(2 * chunkFrames);
    for (auto _ : state) {
        // A new module object each pass starts the song from its beginning, so parsing is part of
        // this time.
        openmpt::module mod(m->bytes);
        // Repeats without end, so that a module shorter than a minute still fills it.
        mod.set_repeat_count(-1);
        // A filter length of 2 is libopenmpt's linear interpolation, to match the other players.
        mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        std::int64_t done = 0;
        while (done < frames) {
            std::size_t n = mod.read_interleaved_stereo(rate, chunkFrames, buffer.data());
            if (n == 0) break;
            done += static_cast<std::int64_t>(n);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    record(state, frames);
}

#if ZANTHOPIA_HAVE_XMP
void peerXmp(benchmark::State& state, const moduleFile* m) {
    const std::int64_t frames = static_cast<std::int64_t>(renderSeconds) * rate;
    std::vector<std::int16_t> buffer(2 * chunkFrames);
    for (auto _ : state) {
        xmp_context c = xmp_create_context();
        if (xmp_load_module_from_memory(c, m->bytes.data(), static_cast<long>(m->bytes.size())) != 0) {
            // Nothing was loaded, so the context is all there is to free.
            xmp_free_context(c);
            state.SkipWithError("libxmp cannot load the module");
            return;
        }
        xmp_start_player(c, rate, 0);
        // libxmp accepts this setting only while a player is running, hence after
        // xmp_start_player.
        xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        std::int64_t done = 0;
        while (done < frames) {
            // The size is in bytes: 8192 samples of two bytes, or 4096 stereo frames.
            xmp_play_buffer(c, buffer.data(), static_cast<int>(buffer.size() * 2), 0); // loops forever
            done += static_cast<std::int64_t>(chunkFrames);
        }
        xmp_end_player(c);
        xmp_release_module(c);
        xmp_free_context(c);
        benchmark::DoNotOptimize(buffer.data());
    }
    record(state, frames);
}
#endif

// Collects frames per second from the runs for the ratio table.
class collector : public benchmark::ConsoleReporter {
  public:
    // Cuts the name at its first slash: "libopenmpt/show" is stored under module "show", player
    // "libopenmpt". Failed runs are passed over and leave a gap that main fills in.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            std::size_t slash = name.find('/');
            if (slash == std::string::npos || r.error_occurred) continue;
            auto it = r.counters.find("frames/s");
            if (it != r.counters.end())
                framesPerSecond[name.substr(slash + 1)][name.substr(0, slash)] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The corpus modules with the longest first pass (the tests are short; these mix the most), plus
// the show's module.
void chooseModules(const std::string& corpus) {
#if ZANTHOPIA_HAVE_SHOW_MODULE
    modules.push_back({"show", std::vector<std::uint8_t>(showModule, showModule + showModule_size)});
#endif
    namespace fs = std::filesystem;
    std::error_code failure;
    // With an error_code the constructor reports a missing folder instead of throwing, and the
    // show's module, if built in, is still timed.
    fs::directory_iterator entries(corpus, failure);
    if (failure) {
        std::fprintf(stderr,
                     "bench_mixer: cannot read the module folder %s: %s (only the show's module is timed)\n",
                     corpus.c_str(), failure.message().c_str());
        return;
    }
    std::vector<std::pair<std::int64_t, moduleFile>> found;
    for (const auto& e : entries) {
        if (e.path().extension() != ".xm") continue;
        moduleFile m{e.path().stem().string(), {}};
        std::string error;
        // The song is parsed here only to be scanned and is freed at once. The benchmarks load it
        // again from the bytes kept in m.
        song* s = xmrender::loadModuleFile(e.path().string(), m.bytes, error);
        if (!s) {
            std::fprintf(stderr, "bench_mixer: skipping %s: %s\n", e.path().c_str(), error.c_str());
            continue;
        }
        xmrender::timeline t = xmrender::scanSong(s, xmrender::tenMinutes);
        freeSong(s);
        // A negative loopFrame ranks as the full ten minutes, so such a module sorts among the
        // longest.
        found.push_back({t.loopFrame < 0 ? xmrender::tenMinutes : t.loopFrame, std::move(m)});
    }
    if (found.empty()) std::fprintf(stderr, "bench_mixer: no readable module in %s\n", corpus.c_str());
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // At most six, longest first. The order among equal lengths is not fixed.
    for (std::size_t i = 0; i < found.size() && i < 6; ++i)
        modules.push_back(std::move(found[i].second));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Has to finish before the loop below takes the modules' addresses.
    chooseModules(XM_CORPUS_DIR);
    for (const moduleFile& m : modules) {
        benchmark::RegisterBenchmark(("ours/" + m.name).c_str(), ours, &m)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libopenmpt/" + m.name).c_str(), peerOpenmpt, &m)
            ->Unit(benchmark::kMillisecond);
#if ZANTHOPIA_HAVE_XMP
        benchmark::RegisterBenchmark(("libxmp/" + m.name).c_str(), peerXmp, &m)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-28s %14s %10s %14s %14s\n", "module", "ours frames/s", "x realtime", "vs libopenmpt",
                "vs libxmp");
    for (const auto& [module, players] : framesPerSecond) {
        // A player without a result reads as 0, which the divisions below test for: libxmp then
        // shows "-" and libopenmpt 0.00x.
        auto get = [&](const char* p) {
            auto it = players.find(p);
            return it == players.end() ? 0.0 : it->second;
        };
        double o = get("ours"), mpt = get("libopenmpt"), x = get("libxmp");
        char xmpRatio[32] = "-";
        if (x > 0) std::snprintf(xmpRatio, sizeof xmpRatio, "%.2fx", o / x);
        std::printf("%-28s %14.0f %10.0f %13.2fx %14s\n", module.c_str(), o, o / rate,
                    mpt > 0 ? o / mpt : 0.0, xmpRatio);
    }
    benchmark::Shutdown();
    return 0;
}
