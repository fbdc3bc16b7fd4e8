// zanthopia-compose: builds the show's module from its song text.
#include "arrange.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

const char* const usage = "usage: zanthopia-compose [--summary] SONG OUT.xm\n"
                          "Builds a FastTracker 2 module from a song text: the samples are synthesised,\n"
                          "the patterns written from the notation.\n"
                          "  --summary   print the module's size and the size of each sample\n"
                          "  --help      this text\n";

int failWith(const std::string& message) {
    std::fprintf(stderr, "zanthopia-compose: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool summary = false;
    std::string songPath, outPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--summary") == 0) {
            summary = true;
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return failWith(std::string("unknown option ") + argv[i] + "\n" + usage);
        } else if (songPath.empty()) {
            songPath = argv[i];
        } else if (outPath.empty()) {
            outPath = argv[i];
        } else {
            return failWith(std::string("too many arguments\n") + usage);
        }
    }
    if (outPath.empty()) return failWith(std::string("need a song file and an output file\n") + usage);

    std::string text;
    {
        // Read errors count too: a directory opens but cannot be read.
        std::FILE* in = std::fopen(songPath.c_str(), "rb");
        if (!in) return failWith("cannot read " + songPath + ": " + std::strerror(errno));
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            text.append(buffer, n);
        const int readError = std::ferror(in) ? (errno ? errno : EIO) : 0;
        std::fclose(in);
        if (readError) return failWith("cannot read " + songPath + ": " + std::strerror(readError));
    }

    std::vector<std::uint8_t> bytes;
    try {
        compose::songSpec song = compose::parseSong(text, songPath);
        xmw::module m = compose::buildModule(song, songPath);
        bytes = xmw::writeXm(m);
        if (summary) {
            std::printf("%s: %zu bytes, %zu patterns, %zu instruments\n", outPath.c_str(), bytes.size(),
                        m.patterns.size(), m.instruments.size());
            std::size_t patternBytes = 0;
            for (const xmw::pattern& p : m.patterns)
                patternBytes += xmw::packPattern(p, m.coding).size();
            std::printf("  pattern data %zu bytes\n", patternBytes);
            for (const xmw::instrument& ins : m.instruments)
                for (const xmw::sample& s : ins.samples)
                    std::printf("  %-10s %6zu frames %2d-bit, loop %u+%u\n", ins.name.c_str(),
                                s.frames.size(), s.sixteenBit ? 16 : 8, s.loopStart, s.loopLength);
        }
    } catch (const compose::songError& e) {
        return failWith(e.what());
    }

    // Written beside the target and renamed, so a failed write never leaves a partial module.
    std::string temporary = outPath + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return failWith("cannot write " + outPath + ": " + std::strerror(errno));
        }
    }
    if (std::rename(temporary.c_str(), outPath.c_str()) != 0) {
        std::remove(temporary.c_str());
        return failWith("cannot write " + outPath + ": " + std::strerror(errno));
    }
    return 0;
}
