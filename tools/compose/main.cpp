// zanthopia-compose: builds the show's module from its song text.
#include "arrange.h"
#include "common/cli.h"
#include "common/inputfile.h"
#include "common/outputfile.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* tool = "zanthopia-compose";

// Hands back the status from toolcli::fail, so a caller can report and leave main in one return.
int failWith(const std::string& message) {
    return toolcli::fail(tool, message);
}

} // namespace

int main(int argc, char** argv) {
    // Constructing this also arranges the check of standard output at exit, which catches a
    // summary that could not be written.
    toolcli::commandLine cli(tool,
                             "Builds a FastTracker 2 module from a song text: the samples are synthesised, "
                             "the patterns written from the notation.");
    bool summary = false;
    std::string songPath, outPath;
    cli.app.add_flag("--summary", summary, "print the module's size and the size of each sample");
    cli.app.add_option("SONG", songPath, "the song text; - reads standard input")->required()->type_name("");
    cli.app.add_option("OUT.xm", outPath, "the module to write; - writes standard output")
        ->required()
        ->type_name("");
    // A negative status means carry on; zero or more ends the run with that status.
    if (int status = cli.parse(argc, argv); status >= 0) return status;
    std::string text, error;
    // Must come before the write, which would replace the song with its own module.
    if (toolcli::overwritesInput(songPath, outPath, error)) return failWith(error);
    if (summary && outPath == "-")
        return failWith("--summary prints to standard output: the module cannot go there too");

    if (!toolcli::readInputText(songPath, text, toolcli::textLimit, error))
        return failWith("cannot read " + songPath + ": " + error);

    // Declared outside the try block because the write comes after it: a song error returns first
    // and leaves an existing module untouched.
    std::vector<std::uint8_t> bytes;
    try {
        compose::songSpec song = compose::parseSong(text, songPath);
        xmw::module m = compose::buildModule(song, songPath);
        bytes = xmw::writeXm(m);
        if (summary) {
            std::printf("%s: %zu bytes, %zu patterns, %zu instruments\n", outPath.c_str(), bytes.size(),
                        m.patterns.size(), m.instruments.size());
            // Each pattern is packed again just to measure it, with the module's own coding.
            std::size_t patternBytes = 0;
            for (const xmw::pattern& p : m.patterns)
                patternBytes += xmw::packPattern(p, m.coding).size();
            std::printf("  pattern data %zu bytes\n", patternBytes);
            // Lengths and loops count frames, not bytes: a bass sample has 12 attack periods and
            // one loop period of 128 frames, so it shows 1664 frames, loop 1536+128.
            for (const xmw::instrument& ins : m.instruments)
                for (const xmw::sample& s : ins.samples)
                    std::printf("  %-10s %6zu frames %2d-bit, loop %u+%u\n", ins.name.c_str(),
                                s.frames.size(), s.sixteenBit ? 16 : 8, s.loopStart, s.loopLength);
        }
    } catch (const compose::songError& e) {
        // The message already starts with the file and line.
        return failWith(e.what());
    }

    if (!toolcli::writeOutput(outPath, bytes, error))
        return failWith("cannot write " + outPath + ": " + error);
    return toolcli::exitSuccess;
}
