// The show's start-up and frames, each measured in a child process (the show starts once per
// process) on an off-screen OpenGL device at 800 x 600, and on the trace device for the cost of
// our own code without any GL driver.
//
//   startup/threads:N    process start to the first presented frame against 0.4 s, with the
//                        share of each step; N = 4 against N = 1 in the same run
//   frame/gl/scene:S     wall time per frame of scene S on llvmpipe at 800 x 600 (frames per second,
//                        for the record; a GPU is the real target) and the main thread's CPU time
//                        and the GL calls per frame (all, attribute enables and disables, bytes
//                        of vector uniforms)
//   frame/trace/scene:S  our own code per frame of scene S on the trace device (no GL driver): with
//                        the trace's recording cost (upper bound) and without it, against the 2 ms
//                        budget; the Direct3D calls and state calls (Set*) per frame
//   memory/gl, memory/trace
//                        the show at 1280 x 720 in every scene: anonymous resident memory (RssAnon)
//                        against 150 MB, the heap in use, and the content the device holds (buffers,
//                        textures, targets) with our copies of it; on the trace device (no GL
//                        driver, which keeps each buffer and texture once as plain bytes) the heap
//                        in use is our own allocations, against the content + 20 MB
//   changes/gl           the show played from the start through its last scene change, every frame
//                        drawn (twice, the faster of each frame kept): the GL objects created after
//                        the first frame (must be 0) and, at each change of scene, the longest frame
//                        near it against the median of the frames around it (at most 1.5)
#include "childprocess.h"
#include "glcalls.h"

#include "d3d9/implementation.h"
#include "d3d9/trace/trace.h"
#include "kernel/kernel.h"
#include "music/output.h"
#include "shell/exception.h"
#include "show/framework.h"
#include "show/resources.h"
#include "show/scenemath.h"
#include "show/showdriver.h"
#include "win/window.h"
#include "winmm/winmm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <time.h>

namespace {
using clockType = std::chrono::steady_clock;

double secondsSince(clockType::time_point start) {
    return std::chrono::duration<double>(clockType::now() - start).count();
}

struct stopShow {};

// Start-up: a timestamp after every step, up to the end of the first presented frame.
clockType::time_point startupBegin;
std::vector<std::pair<std::string, double>> startupMarks;
void markStep(const char* step) {
    startupMarks.emplace_back(step, secondsSince(startupBegin));
}

class startupHost : public showHost {
  public:
    void configure(setupConfig& config) override {
        config.useSetupDialog = false;
        config.windowed = true;
    }
    void startupStep(const char* step) override { markStep(step); }
    void frameDone(device*, const showFrameInfo&, bool) override {
        markStep("first frame");
        throw stopShow{};
    }
};

int startupChild(int threads) {
    setenv("ZANTHOPIA_THREADS", std::to_string(threads).c_str(), 1);
    startupBegin = clockType::now();
    win::setHeadless(true);
    resourceStepHook = markStep;
    startupHost host;
    try {
        runShow(host);
    } catch (const stopShow&) {
    } catch (...) {
        return 1;
    }
    std::ostringstream out;
    for (const auto& [step, at] : startupMarks)
        out << step << '\t' << at << '\n';
    childReport(out.str());
    return 0;
}

// Frames: the show in virtual time; for each scene, jump to the middle of its time range and time
// a run of frames there.
struct sceneRange {
    int scene;
    double at; // seconds of show time inside the scene's range
};
constexpr sceneRange sceneTimes[] = {{3, 14},  {0, 38},  {2, 56}, {6, 70},
                                     {5, 102}, {1, 126}, {4, 180}}; // in show order
constexpr int framesPerScene = 60;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Fast-forwards (simulated frames of 0.25 s, so the mixer never falls a whole ring behind) to the
// middle of each scene's range, then times a run of frames there at 60 fps.
class frameHost : public showHost {
  public:
    explicit frameHost(d3d9trace::recorder* trace) : trace(trace) {}
    void configure(setupConfig& config) override {
        config.useSetupDialog = false;
        config.windowed = true;
    }
    void startupStep(const char* step) override {
        if (std::string(step) == "play") playStart = kernel::nowNanoseconds();
    }
    bool drawFrame(const showFrameInfo&) override {
        drawing = now >= sceneTimes[range].at;
        if (!drawing) return false;
        if (trace) trace->clearCalls();
        d3d9::takeFrameStatistics(); // counts from here
        glcalls::take();
        frameStart = clockType::now();
        cpuStart = threadCpuSeconds();
        return true;
    }
    void frameDone(device*, const showFrameInfo& info, bool) override {
        if (drawing) {
            const double wall = secondsSince(frameStart);
            const double cpu = threadCpuSeconds() - cpuStart;
            const d3d9::frameStatistics gl = d3d9::takeFrameStatistics();
            const glcalls::counts calls = glcalls::take();
            // Two warm-up frames in each range (first use of programs and buffers), then the run.
            if (++inRange > 2) {
                auto& r = results[sceneTimes[range].scene];
                r.walls.push_back(wall);
                r.cpus.push_back(cpu);
                r.outsideGl.push_back(wall - gl.nanosecondsInGl * 1e-9);
                r.glDraws += static_cast<double>(gl.drawCalls);
                r.glStateChanges += static_cast<double>(gl.stateChanges);
                r.glUploads += static_cast<double>(gl.uploads);
                r.glObjectsCreated += static_cast<double>(gl.objectsCreated);
                r.glCalls += static_cast<double>(calls.total);
                for (const char* name : {"glEnableVertexAttribArray", "glDisableVertexAttribArray"})
                    if (calls.byName.count(name))
                        r.glAttributeSwitches += static_cast<double>(calls.byName.at(name));
                r.glUniformBytes += static_cast<double>(calls.vectorUniformBytes);
                if (trace) {
                    r.calls += static_cast<double>(trace->calls().size());
                    for (const auto& c : trace->calls())
                        if (c.method.rfind("Set", 0) == 0) r.stateCalls += 1;
                }
                r.frames += 1;
                r.seen = info.sceneIndex % sceneCount;
            }
            if (inRange == 2 + framesPerScene) {
                inRange = 0;
                if (++range == std::size(sceneTimes)) throw stopShow{};
            }
            now += 1.0 / 60;
        } else {
            now = std::min(now + 0.25, sceneTimes[range].at);
        }
        kernel::setVirtualTime(playStart + static_cast<std::int64_t>(now * 1e9));
        waitForMixer();
    }
    struct sceneResult {
        std::vector<double> walls, cpus, outsideGl; // per frame
        double calls = 0, stateCalls = 0, frames = 0;
        double glDraws = 0, glStateChanges = 0, glUploads = 0, glObjectsCreated = 0; // sums
        double glCalls = 0, glAttributeSwitches = 0, glUniformBytes = 0;
        int seen = -1;
    };
    std::map<int, sceneResult> results;

  private:
    d3d9trace::recorder* trace;
    std::int64_t playStart = 0;
    double now = 0;
    bool drawing = false;
    clockType::time_point frameStart;
    double cpuStart = 0;
    std::size_t range = 0;
    int inRange = 0;
};

// The median: the machine is shared, so single frames can be held up by others.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int frameChild(bool useTrace) {
    kernel::useVirtualTime();
    winmm::disableAudioDevice(); // the null device follows the virtual time
    win::setHeadless(true);
    std::unique_ptr<d3d9trace::recorder> trace;
    if (useTrace)
        trace = std::make_unique<d3d9trace::recorder>();
    else
        glcalls::install();
    frameHost host(trace.get());
    try {
        runShow(host);
    } catch (const stopShow&) {
    } catch (...) {
        return 1;
    }
    // The trace's own cost per recorded call, measured on the same device.
    double perCall = 0;
    if (trace) {
        IDirect3DDevice9* dev = trace->device();
        const int n = 20000;
        const auto start = clockType::now();
        for (int i = 0; i < n; ++i)
            dev->SetRenderState(D3DRS_ZENABLE, i & 1);
        perCall = secondsSince(start) / n;
    }
    std::ostringstream out;
    for (const auto& [scene, r] : host.results)
        out << scene << '\t' << r.seen << '\t' << median(r.walls) << '\t' << median(r.cpus) << '\t'
            << r.calls / r.frames << '\t' << perCall << '\t' << r.stateCalls / r.frames << '\t'
            << median(r.outsideGl) << '\t' << r.glDraws / r.frames << '\t' << r.glStateChanges / r.frames
            << '\t' << r.glUploads / r.frames << '\t' << r.glObjectsCreated << '\t' << r.glCalls / r.frames
            << '\t' << r.glAttributeSwitches / r.frames << '\t' << r.glUniformBytes / r.frames << '\n';
    childReport(out.str());
    return 0;
}

// Memory: the show at 1280 x 720 in virtual time, fast-forwarded into each scene, three frames drawn
// there, then the process's memory read.
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024; // kB
    return 0;
}

double heapMegabytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1 << 20);
}

struct memorySample {
    int scene = -1; // -1: just after start-up, before the first frame
    double rssAnon = 0, heap = 0, content = 0, copies = 0;
};

memorySample sampleMemory(int scene) {
    const d3d9::storageStatistics s = d3d9::currentStorage();
    return {scene, statusMegabytes("RssAnon"), heapMegabytes(),
            static_cast<double>(s.bufferBytes + s.textureBytes + s.targetBytes) / (1 << 20),
            static_cast<double>(s.copyBytes) / (1 << 20)};
}

class memoryHost : public showHost {
  public:
    void configure(setupConfig& config) override {
        config.useSetupDialog = false;
        config.windowed = true;
        config.width = 1280;
        config.height = 720;
    }
    void startupStep(const char* step) override {
        if (std::string(step) == "play") {
            playStart = kernel::nowNanoseconds();
            samples.push_back(sampleMemory(-1));
        }
    }
    bool drawFrame(const showFrameInfo&) override { return now >= sceneTimes[range].at; }
    void frameDone(device*, const showFrameInfo& info, bool drawn) override {
        if (drawn && ++inRange == 3) {
            samples.push_back(sampleMemory(info.sceneIndex % sceneCount));
            inRange = 0;
            if (++range == std::size(sceneTimes)) throw stopShow{};
        }
        now = drawn ? now + 1.0 / 60 : std::min(now + 0.25, sceneTimes[range].at);
        kernel::setVirtualTime(playStart + static_cast<std::int64_t>(now * 1e9));
        waitForMixer();
    }
    std::vector<memorySample> samples;

  private:
    std::int64_t playStart = 0;
    double now = 0;
    std::size_t range = 0;
    int inRange = 0;
};

int memoryChild(bool useTrace) {
    kernel::useVirtualTime();
    winmm::disableAudioDevice();
    win::setHeadless(true);
    std::unique_ptr<d3d9trace::recorder> trace;
    if (useTrace) trace = std::make_unique<d3d9trace::recorder>();
    memoryHost host;
    try {
        runShow(host);
    } catch (const stopShow&) {
    } catch (...) {
        return 1;
    }
    std::ostringstream out;
    for (const memorySample& m : host.samples)
        out << m.scene << '\t' << m.rssAnon << '\t' << m.heap << '\t' << m.content << '\t' << m.copies
            << '\n';
    childReport(out.str());
    return 0;
}

std::vector<memorySample> memoryRun(bool useTrace) {
    static std::map<bool, std::vector<memorySample>> cache;
    if (cache.count(useTrace)) return cache[useTrace];
    const childResult child = runInChild([useTrace] { return memoryChild(useTrace); }, 900);
    std::vector<memorySample> samples;
    std::istringstream in(child.report);
    memorySample m;
    while (in >> m.scene >> m.rssAnon >> m.heap >> m.content >> m.copies)
        samples.push_back(m);
    return cache[useTrace] = samples;
}

void memoryGl(benchmark::State& state) {
    const std::vector<memorySample> samples = memoryRun(false);
    if (samples.size() < 2) {
        state.SkipWithError("the show did not run (no display?)");
        return;
    }
    double steady = 0, heap = 0;
    for (auto _ : state)
        state.SetIterationTime(0);
    for (const memorySample& m : samples) {
        const std::string at = m.scene < 0 ? "startup" : "scene" + std::to_string(m.scene);
        state.counters[at + "_rss_anon_MB"] = m.rssAnon;
        state.counters[at + "_heap_MB"] = m.heap;
        if (m.scene >= 0) steady = std::max(steady, m.rssAnon), heap = std::max(heap, m.heap);
    }
    const memorySample& last = samples.back();
    state.counters["steady_rss_anon_MB"] = steady;
    state.counters["steady_rss_anon_vs_150MB"] = steady / 150;
    state.counters["heap_in_use_MB"] = heap; // ours and the driver's
    state.counters["content_MB"] = last.content;
    state.counters["our_copies_MB"] = last.copies;
}

void memoryTrace(benchmark::State& state) {
    const std::vector<memorySample> samples = memoryRun(true), gl = memoryRun(false);
    if (samples.size() < 2 || gl.size() < 2) {
        state.SkipWithError("the show did not run (no display?)");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(0);
    double own = 0;
    for (const memorySample& m : samples)
        if (m.scene >= 0) own = std::max(own, m.heap);
    const double content = gl.back().content;
    state.counters["own_allocations_MB"] = own;
    state.counters["content_MB"] = content;
    state.counters["own_vs_content_plus_20MB"] = own / (content + 20);
}

// The show from its start through its last change of scene, every frame drawn at 30 frames per
// second of show time: per frame its wall time, the GL objects it created and its scene.
constexpr double playthroughSeconds = 116;
struct playedFrame {
    double at = 0, wall = 0, cpu = 0,
           objects = 0; // cpu: the main thread's, which a busy machine disturbs less
    int scene = 0;
};

class playthroughHost : public showHost {
  public:
    void configure(setupConfig& config) override {
        config.useSetupDialog = false;
        config.windowed = true;
    }
    void startupStep(const char* step) override {
        if (std::string(step) == "play") playStart = kernel::nowNanoseconds();
    }
    bool drawFrame(const showFrameInfo&) override {
        if (now > playthroughSeconds) throw stopShow{};
        d3d9::takeFrameStatistics();
        frameStart = clockType::now();
        cpuStart = threadCpuSeconds();
        return true;
    }
    void frameDone(device*, const showFrameInfo& info, bool) override {
        const double wall = secondsSince(frameStart);
        const double cpu = threadCpuSeconds() - cpuStart;
        const d3d9::frameStatistics gl = d3d9::takeFrameStatistics();
        frames.push_back(
            {now, wall, cpu, static_cast<double>(gl.objectsCreated), info.sceneIndex % sceneCount});
        now += 1.0 / 30;
        kernel::setVirtualTime(playStart + static_cast<std::int64_t>(now * 1e9));
        waitForMixer();
    }
    std::vector<playedFrame> frames;

  private:
    std::int64_t playStart = 0;
    double now = 0;
    clockType::time_point frameStart;
    double cpuStart = 0;
};

int playthroughChild() {
    kernel::useVirtualTime();
    winmm::disableAudioDevice();
    win::setHeadless(true);
    playthroughHost host;
    try {
        runShow(host);
    } catch (const stopShow&) {
    } catch (...) {
        return 1;
    }
    std::ostringstream out;
    for (const playedFrame& f : host.frames)
        out << f.at << '\t' << f.wall << '\t' << f.cpu << '\t' << f.objects << '\t' << f.scene << '\n';
    childReport(out.str());
    return 0;
}

std::vector<playedFrame> playthrough() {
    const childResult child = runInChild([] { return playthroughChild(); }, 900);
    std::vector<playedFrame> frames;
    std::istringstream in(child.report);
    playedFrame f;
    while (in >> f.at >> f.wall >> f.cpu >> f.objects >> f.scene)
        frames.push_back(f);
    return frames;
}

void changes(benchmark::State& state) {
    std::vector<playedFrame> frames;
    for (auto _ : state) {
        // Two runs; each frame keeps its faster time, so another process's burst does not count.
        frames = playthrough();
        const std::vector<playedFrame> again = playthrough();
        if (frames.empty() || again.size() != frames.size()) {
            state.SkipWithError("the show did not run (no display?)");
            return;
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i].wall = std::min(frames[i].wall, again[i].wall);
            frames[i].cpu = std::min(frames[i].cpu, again[i].cpu);
            frames[i].objects = std::max(frames[i].objects, again[i].objects);
        }
        double total = 0;
        for (const playedFrame& f : frames)
            total += f.wall;
        state.SetIterationTime(total);
    }
    // ZANTHOPIA_BENCH_FRAMES=FILE keeps every frame: show time, wall and CPU seconds, objects, scene.
    if (const char* path = std::getenv("ZANTHOPIA_BENCH_FRAMES")) {
        std::ofstream out(path);
        for (const playedFrame& f : frames)
            out << f.at << '\t' << f.wall << '\t' << f.cpu << '\t' << f.objects << '\t' << f.scene << '\n';
    }
    double later = 0;
    std::string where; // the show times of frames that created objects
    for (std::size_t i = 1; i < frames.size(); ++i) {
        later += frames[i].objects;
        if (frames[i].objects > 0)
            where +=
                (where.empty() ? "objects at " : ", ") + std::to_string(frames[i].at).substr(0, 6) + " s";
    }
    state.SetLabel(where);
    state.counters["first_frame_objects"] = frames[0].objects;
    state.counters["objects_after_first_frame"] = later; // must be 0
    // Each change of scene: the longest of the 5 frames around it against the median of the 2 s
    // around them, in wall time and in the main thread's CPU time.
    constexpr int near = 2, around = 30;
    auto ratioAt = [&](std::size_t i, double playedFrame::*time) {
        double longest = 0;
        std::vector<double> neighbours;
        for (int k = -around; k <= around; ++k) {
            const long j = static_cast<long>(i) + k;
            if (j < 1 || j >= static_cast<long>(frames.size())) continue;
            if (std::abs(k) <= near)
                longest = std::max(longest, frames[j].*time);
            else
                neighbours.push_back(frames[j].*time);
        }
        return longest / median(neighbours);
    };
    double worst = 0, worstCpu = 0;
    int change = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].scene == frames[i - 1].scene) continue;
        const double ratio = ratioAt(i, &playedFrame::wall), cpuRatio = ratioAt(i, &playedFrame::cpu);
        worst = std::max(worst, ratio);
        worstCpu = std::max(worstCpu, cpuRatio);
        const std::string name = "change" + std::to_string(++change);
        state.counters[name + "_at_s"] = frames[i].at;
        state.counters[name + "_vs_neighbours"] = ratio;        // at most 1.5
        state.counters[name + "_cpu_vs_neighbours"] = cpuRatio; // the same in main-thread CPU time
    }
    state.counters["worst_cpu_vs_neighbours"] = worstCpu;
    state.counters["worst_vs_neighbours"] = worst;
    state.counters["frames"] = static_cast<double>(frames.size());
}

struct startupRun {
    double total = 0;
    std::vector<std::pair<std::string, double>> marks;
};

startupRun runStartup(int threads) {
    const childResult child = runInChild([threads] { return startupChild(threads); });
    startupRun run;
    std::istringstream in(child.report);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        run.marks.emplace_back(line.substr(0, tab), std::stod(line.substr(tab + 1)));
    }
    if (!run.marks.empty()) run.total = run.marks.back().second;
    return run;
}

void startup(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    startupRun best;
    for (auto _ : state) {
        const startupRun run = runStartup(threads);
        if (run.marks.empty()) {
            state.SkipWithError("the show did not start (no display?)");
            return;
        }
        state.SetIterationTime(run.total);
        if (best.marks.empty() || run.total < best.total) best = run;
    }
    const startupRun single = threads == 1 ? best : runStartup(1);
    state.counters["seconds"] = best.total;
    state.counters["vs_0.4s_goal"] = best.total / 0.4;
    state.counters["vs_1_thread"] = single.total > 0 ? best.total / single.total : 0;
    double previous = 0;
    for (const auto& [step, at] : best.marks) {
        state.counters["share_" + step] = (at - previous) / best.total;
        previous = at;
    }
}

using frameRow = std::array<double, 14>;
std::map<int, frameRow> frameResults(bool useTrace) {
    static std::map<bool, std::map<int, frameRow>> cache;
    if (cache.count(useTrace)) return cache[useTrace];
    const childResult child = runInChild([useTrace] { return frameChild(useTrace); }, 900);
    std::map<int, frameRow> results;
    std::istringstream in(child.report);
    int scene = 0, seen = 0;
    double wall = 0, cpu = 0, calls = 0, perCall = 0, stateCalls = 0, outside = 0, draws = 0, changes = 0,
           uploads = 0, created = 0, glCalls = 0, switches = 0, uniformBytes = 0;
    while (in >> scene >> seen >> wall >> cpu >> calls >> perCall >> stateCalls >> outside >> draws >>
           changes >> uploads >> created >> glCalls >> switches >> uniformBytes)
        results[scene] = {static_cast<double>(seen),
                          wall,
                          cpu,
                          calls,
                          perCall,
                          stateCalls,
                          outside,
                          draws,
                          changes,
                          uploads,
                          created,
                          glCalls,
                          switches,
                          uniformBytes};
    cache[useTrace] = results;
    return results;
}

void frameGl(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const auto results = frameResults(false);
    if (!results.count(scene)) {
        state.SkipWithError("the show did not run (no display?)");
        return;
    }
    const auto& r = results.at(scene);
    for (auto _ : state)
        state.SetIterationTime(r[1]);
    state.counters["scene_seen"] = r[0];
    state.counters["fps"] = 1 / r[1];
    state.counters["main_thread_cpu_ms"] = r[2] * 1e3;
    state.counters["outside_gl_ms"] = r[6] * 1e3; // our code, our Direct3D layer included
    state.counters["outside_gl_vs_2ms"] = r[6] / 2e-3;
    state.counters["gl_draws"] = r[7];
    state.counters["gl_state_changes"] = r[8];
    state.counters["gl_uploads"] = r[9];
    state.counters["gl_objects_created"] = r[10]; // over all measured frames: must be 0
    state.counters["gl_calls"] = r[11];
    state.counters["gl_attribute_switches"] = r[12]; // glEnable/DisableVertexAttribArray
    state.counters["gl_vector_uniform_bytes"] = r[13];
}

void frameTrace(benchmark::State& state) {
    const int scene = static_cast<int>(state.range(0));
    const auto results = frameResults(true);
    if (!results.count(scene)) {
        state.SkipWithError("the show did not run");
        return;
    }
    const auto& r = results.at(scene);
    const double own = std::max(0.0, r[1] - r[3] * r[4]);
    for (auto _ : state)
        state.SetIterationTime(own);
    state.counters["scene_seen"] = r[0];
    state.counters["own_ms"] = own * 1e3;          // the trace's recording cost taken out
    state.counters["own_upper_ms"] = r[1] * 1e3;   // with the trace's recording
    state.counters["vs_2ms_budget"] = r[1] / 2e-3; // of the upper bound
    state.counters["d3d_calls"] = r[3];
    state.counters["d3d_state_calls"] = r[5];
}
} // namespace

BENCHMARK(startup)->Arg(4)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(frameTrace)->DenseRange(0, 6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(memoryGl)->Name("memory/gl")->Iterations(1)->UseManualTime();
BENCHMARK(memoryTrace)->Name("memory/trace")->Iterations(1)->UseManualTime();
BENCHMARK(changes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(frameGl)->DenseRange(0, 6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
