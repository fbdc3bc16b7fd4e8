// Agreement with libopenmpt over the XM test corpus: every module rendered 30 s with xmrender's
// renderer and with libopenmpt, compared per output channel by the correlation of 10 ms loudness
// envelopes (best lag within +-50 ms). The table of what was reached is kept in
// peer_agreement.txt; the test fails when a module falls below it or fewer modules agree.
//
// Three figures per module: as rendered; with our output channels swapped (our pan law sends
// panning 255 to the first, left, output channel, the mirror image of the XM convention the peer
// follows, so this isolates everything else); and swapped with two steady envelopes at a
// comparable level counted as agreeing (many test modules hold one level while a pitch effect
// plays, which loudness cannot see). For reference, libxmp against libopenmpt by the same
// measures: 42 and 53 of the 84 modules.
#include "envelope.h"
#include "render.h"

#include "music/xmloader.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
constexpr std::int64_t renderFrames = 30 * 44100;
constexpr double agreeing = 0.95;
constexpr double tolerance = 0.01;

struct figures {
    double asRendered = 0;
    double mirrored = 0;
    double mirroredSteady = 0;
};

std::vector<std::int16_t> renderPeer(const std::vector<std::uint8_t>& bytes) {
    openmpt::module m(bytes);
    m.set_repeat_count(-1);
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2); // linear, like ours
    m.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    std::vector<std::int16_t> out(2 * renderFrames);
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(renderFrames)) {
        std::size_t n = m.read_interleaved_stereo(44100, std::min<std::size_t>(4096, renderFrames - done),
                                                  out.data() + 2 * done);
        if (n == 0) break;
        done += n;
    }
    out.resize(2 * done);
    return out;
}

std::map<std::string, figures> readBaseline(const std::string& path) {
    std::map<std::string, figures> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        figures f;
        if (fields >> name >> f.asRendered >> f.mirrored >> f.mirroredSteady) table[name] = f;
    }
    return table;
}

TEST(PeerAgreement, CorpusDoesNotFallBelowTheLevelReached) {
    if (!fs::is_directory(XM_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " << XM_CORPUS_DIR;
    std::vector<fs::path> modules;
    for (const auto& e : fs::directory_iterator(XM_CORPUS_DIR))
        if (e.path().extension() == ".xm") modules.push_back(e.path());
    std::sort(modules.begin(), modules.end());
    ASSERT_FALSE(modules.empty());
    std::map<std::string, figures> baseline = readBaseline(PEER_BASELINE);
    ASSERT_FALSE(baseline.empty()) << "no baseline table at " << PEER_BASELINE;
    for (const auto& [name, was] : baseline)
        EXPECT_TRUE(fs::is_regular_file(fs::path(XM_CORPUS_DIR) / name))
            << name << " is in the baseline table but not in the corpus at " << XM_CORPUS_DIR;

    std::ostringstream table;
    table << "# module  as-rendered  mirrored  mirrored+steady  (agreement: worse output channel)\n";
    int agree[3] = {0, 0, 0}, baselineAgree[3] = {0, 0, 0};
    for (const fs::path& p : modules) {
        const std::string name = p.filename().string();
        std::vector<std::uint8_t> bytes;
        std::string error;
        song* s = xmrender::loadModuleFile(p.string(), bytes, error);
        ASSERT_NE(s, nullptr) << name << ": " << error;
        std::vector<std::int16_t> ours = xmrender::renderToMemory(s, renderFrames);
        freeSong(s);
        std::vector<std::int16_t> theirs = renderPeer(bytes);
        std::vector<std::int16_t> swapped(ours.size());
        for (std::size_t i = 0; i + 1 < ours.size(); i += 2) {
            swapped[i] = ours[i + 1];
            swapped[i + 1] = ours[i];
        }
        figures f{peer::agreement(ours, theirs), peer::agreement(swapped, theirs),
                  peer::agreement(swapped, theirs, true)};
        const double now[3] = {f.asRendered, f.mirrored, f.mirroredSteady};
        for (int k = 0; k < 3; ++k)
            agree[k] += now[k] >= agreeing;
        char line[160];
        std::snprintf(line, sizeof line, "%-30s %7.3f %7.3f %7.3f\n", name.c_str(), now[0], now[1], now[2]);
        table << line;
        auto known = baseline.find(name);
        if (known != baseline.end()) {
            const double was[3] = {known->second.asRendered, known->second.mirrored,
                                   known->second.mirroredSteady};
            for (int k = 0; k < 3; ++k) {
                baselineAgree[k] += was[k] >= agreeing;
                EXPECT_GE(now[k], was[k] - tolerance) << name << " figure " << k;
            }
        }
    }
    table << "# agreeing (>= 0.95): as rendered " << agree[0] << ", mirrored " << agree[1]
          << ", mirrored+steady " << agree[2] << " of " << modules.size() << "\n";
    std::printf("%s", table.str().c_str());
    std::ofstream("peer_agreement_now.txt") << table.str();
    for (int k = 0; k < 3; ++k)
        EXPECT_GE(agree[k], baselineAgree[k]) << "figure " << k;
}

} // namespace
