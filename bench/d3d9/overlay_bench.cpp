// An overlay frame as the show draws them (textured quads from memory, alternating blend modes and
// textures, into a small render target), once through our Direct3D layer and once as the same GL
// calls issued directly with the same generated programs. The ratio is the layer's CPU overhead.
#include "d3d9/gl/glimpl.h"
#include "gl/glfixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Times the same frame of 200 small quads along two routes. layerFrame sends it through the
// Direct3D device of fixture(), while directFrame issues raw GL in the context of directFixture(),
// with programs generated from a key that repeats the layer's state. Both take their corners from
// quadAt and choose texture and blend mode from the quad's index, so a change to one loop has to
// be made in the other too. main warms up the layer's device, runs both through ratioReporter and
// divides the two times it kept by name.
constexpr int quadsPerFrame = 200;

// Built on the first call and kept until exit, so the warm-up in main, the scene's textures and
// layerFrame share one device.
gltest::deviceFixture& fixture() {
    static gltest::deviceFixture f(64, 64);
    return f;
}

// The direct version runs in a context of its own, so neither run disturbs the other's GL state.
gltest::deviceFixture& directFixture() {
    static gltest::deviceFixture f(64, 64);
    return f;
}

// One opaque texture of four colours and one checker at alpha 0x80, about half, so that alpha
// blending has something to mix.
struct scene {
    IDirect3DTexture9* textures[2] = {};
    scene() {
        auto& f = fixture();
        textures[0] = f.makeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
        textures[1] = f.makeTexture(2, 2, {0x80FFFFFF, 0x80000000, 0x80000000, 0x80FFFFFF});
    }
};

// Fills q, which must have room for four vertices, with an 8 by 8 pixel quad. The index walks an 8
// by 8 grid that covers the 64 by 64 target, then starts over: quad 75 has column 75 % 8 = 3 and
// row 75 / 8 % 8 = 1, so its corner is at (24, 8). A frame of 200 covers the target three times
// and adds one more row.
void quadAt(gltest::tlVertex* q, int i) {
    const float x = static_cast<float>(i % 8) * 8, y = static_cast<float>(i / 8 % 8) * 8;
    const gltest::tlVertex v[4] = {{x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                   {x + 8, y, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                   {x + 8, y + 8, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                                   {x, y + 8, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    std::memcpy(q, v, sizeof v);
}

void layerFrame(benchmark::State& state) {
    auto& f = fixture();
    if (!f.ok()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // Static because the library may call this function several times while it settles the
    // iteration count. It stands after the ok() check because its constructor makes textures on
    // the device.
    static scene s;
    IDirect3DDevice9* d = f.device;
    f.plainState();
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    gltest::tlVertex q[4];
    // These results are dropped so that what setup counted stays out of the totals read after the
    // loop, which are divided by the loop's iterations.
    d3d9::takeFrameStatistics();
    d3d9::takeFrameStatistics();
    for (auto _ : state) {
        d->BeginScene();
        d->SetFVF(gltest::tlFvf);
        for (int i = 0; i < quadsPerFrame; ++i) {
            // Bit 0 of the index picks the texture and bit 1 the blend mode, a cycle of four:
            // quads 0 and 1 blend by alpha, 2 and 3 add. The texture thus changes with each quad
            // and the blend mode with every second one.
            d->SetTexture(0, s.textures[i & 1]);
            d->SetRenderState(D3DRS_SRCBLEND, (i & 2) ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, (i & 2) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
            quadAt(q, i);
            d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
        }
        d->EndScene();
        // Waits until GL has finished drawing, so each iteration holds a whole frame. directFrame
        // waits at the same point, which keeps the two times comparable.
        glFinish();
    }
    const d3d9::frameStatistics stats = d3d9::takeFrameStatistics();
    const double frames = static_cast<double>(state.iterations());
    // A total for the whole run, unlike the two figures below, which are per frame. The scene's
    // textures were made before the statistics were taken and don't count.
    state.counters["objects created"] = static_cast<double>(stats.objectsCreated);
    state.counters["state changes/frame"] = static_cast<double>(stats.stateChanges) / frames;
    state.counters["uploads/frame"] = static_cast<double>(stats.uploads) / frames;
}

// The same work with the layer's own programs, issued straight to GL.
void directFrame(benchmark::State& state) {
    auto& f = directFixture();
    if (!f.ok()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    d3d9gl::device* dev = d3d9gl::asDevice(f.device);
    // Raw GL calls go to whichever context is current, so this has to come before the first of
    // them.
    dev->makeCurrent();
    // The two textures of the scene, made here, sampled without filtering as the layer's default sampler
    // does.
    const std::uint32_t texels[2][4] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF},
                                        {0x80FFFFFF, 0x80000000, 0x80000000, 0x80FFFFFF}};
    GLuint names[2];
    glGenTextures(2, names);
    glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, names[i]);
        // GL_BGRA with unsigned bytes reads the words in Direct3D's colour order: on a
        // little-endian machine 0xFFFF0000 lies in memory as 00 00 FF FF, that is blue 0, green 0,
        // red 255, alpha 255.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels[i]);
        // Only level 0 is supplied. Without this limit a mipmapping filter, GL's default, would
        // find the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    // A sampler object bound to the unit would override the filters set on the textures
    // themselves.
    glBindSampler(0, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The key describes the state the programs are generated for, and must agree with layerFrame:
    // pretransformed vertices with a diffuse colour, one pair of texture coordinates, and one
    // stage that multiplies texture by diffuse. Alpha is taken from the texture, as Direct3D 9
    // does by default in stage 0.
    d3d9gl::ffKey key;
    key.clear();
    key.pretransformed = key.hasDiffuse = 1;
    key.texCoordSets = 1;
    key.texCoordSize[0] = 2;
    key.stageCount = 1;
    key.stages[0] = {D3DTOP_MODULATE,
                     D3DTA_CURRENT,
                     D3DTA_TEXTURE,
                     D3DTA_DIFFUSE,
                     D3DTOP_SELECTARG1,
                     D3DTA_CURRENT,
                     D3DTA_TEXTURE,
                     D3DTA_CURRENT,
                     0,
                     1};
    std::string error;
    const GLuint vs = d3d9gl::compileShader(GL_VERTEX_SHADER, d3d9gl::ffVertexSource(key), error);
    const GLuint fs = d3d9gl::compileShader(GL_FRAGMENT_SHADER, d3d9gl::ffPixelSource(key), error);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);
    // glUniform acts on the program in use, hence after glUseProgram. The 64s here are the size of
    // directFixture's target and have to change with it.
    glUniform4f(glGetUniformLocation(program, "zt_clipAdjust"), 1 / 64.0f, -1 / 64.0f, -1, 0);
    glUniform4f(glGetUniformLocation(program, "zt_viewportRect"), 0, 0, 64, 64);
    glUniform1i(glGetUniformLocation(program, "zt_s0"), 0);
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 1 << 20, nullptr, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(gltest::tlVertex);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    // The offsets follow tlVertex: four floats of position, the colour at byte 16, the texture
    // coordinates at byte 20. GL_BGRA as the size swaps the colour's channels while reading. The
    // indices 0, 2 and 4 have to match the inputs of the generated vertex program.
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(16));
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(20));
    for (GLuint a : {0u, 2u, 4u})
        glEnableVertexAttribArray(a);
    glEnable(GL_BLEND);
    // A 2 by 2 texture spread over 8 pixels is enlarged, so the mag filter decides here, and its
    // GL default is linear.
    for (GLuint name : names) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    gltest::tlVertex q[4];
    GLintptr position = 0;
    for (auto _ : state) {
        for (int i = 0; i < quadsPerFrame; ++i) {
            glBindTexture(GL_TEXTURE_2D, names[i & 1]);
            if (i & 2)
                glBlendFunc(GL_ONE, GL_ONE);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            quadAt(q, i);
            // Quads are appended one behind another, 112 bytes each at a stride of 28, so 9362 fit
            // in the 1 MiB buffer. The next one asks for new storage under the same name: the
            // driver need not wait for draws that still read the old one, and the attribute
            // pointers stay valid.
            if (position + static_cast<GLintptr>(sizeof q) > (1 << 20)) {
                glBufferData(GL_ARRAY_BUFFER, 1 << 20, nullptr, GL_STREAM_DRAW);
                position = 0;
            }
            glBufferSubData(GL_ARRAY_BUFFER, position, sizeof q, q);
            // The position grows by four whole vertices at a time, so the division is exact: the
            // fourth quad starts at byte 336, vertex 12.
            glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(position / stride), 4);
            position += sizeof q;
        }
        glFinish();
    }
    glDeleteTextures(2, names);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    // A program in use is only marked for deletion, and goes once glUseProgram(0) lets go of it.
    // The cleanup matters because each call of this function makes its objects anew.
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(0);
    glBindVertexArray(0);
}

} // namespace

// The function names become the keys main looks up. Both need the same unit, because the time the
// reporter stores is scaled to it.
BENCHMARK(layerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(directFrame)->Unit(benchmark::kMicrosecond);

// Prints the ratio of the two frames' times after the usual report.
class ratioReporter : public benchmark::ConsoleReporter {
  public:
    // Keeps the wall time per iteration of plain runs and leaves out aggregates such as means.
    // When a benchmark is repeated, the last run stands.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration)
                perIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Warm up: the rasteriser compiles its pipeline variants on first use.
    if (fixture().ok()) {
        IDirect3DDevice9* d = fixture().device;
        gltest::tlVertex q[4];
        const auto start = std::chrono::steady_clock::now();
        // The clock is read once per frame, so the last frame may end a little after the 500 ms.
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
            d->BeginScene();
            d->SetFVF(gltest::tlFvf);
            for (int i = 0; i < quadsPerFrame; ++i) {
                quadAt(q, i);
                d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
            }
            d->EndScene();
            glFinish();
        }
    }
    ratioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto layer = reporter.perIteration.find("layerFrame"),
               direct = reporter.perIteration.find("directFrame");
    // A command-line filter may have left out either benchmark, in which case there is no ratio to
    // print.
    if (layer != reporter.perIteration.end() && direct != reporter.perIteration.end() && direct->second > 0)
        std::printf("overlay frame of %d quads: layer / direct GL = %.2f\n", quadsPerFrame,
                    layer->second / direct->second);
    benchmark::Shutdown();
    return 0;
}
