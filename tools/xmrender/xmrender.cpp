// xmrender: renders a FastTracker 2 module (XM) to a 44,100 Hz 16-bit stereo WAV with the show's
// replayer, describes it (--info), or plays it (--play).
#include "audiooutput.h"
#include "moduletexts.h"
#include "render.h"

#include "common/cli.h"
#include "common/outputfile.h"
#include "music/xmloader.h"
#include "songoptions.h"
#include "wav/wavfile.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr const char* tool = "xmrender";

int fail(const std::string& subject, const std::string& reason) {
    return toolcli::fail(tool, subject + ": " + reason);
}

// Turns a frame count into M:SS.mmm for the given rate. The seconds are padded to six characters
// including the point: frame 2,690,100 at 44,100 Hz is 61 seconds and gives 1:01.000.
std::string clock(std::int64_t frame, int rate) {
    double seconds = static_cast<double>(frame) / rate;
    int minutes = static_cast<int>(seconds / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
    return text;
}

std::string endlessNote(const xmrender::endlessLoop& e) {
    return "it loops forever at order " + std::to_string(e.order) + ", row " + std::to_string(e.row);
}

// Draws on three sources: raw header text and the version from bytes, counts and settings from the
// song, and times from the scanned timeline. scanned is the scan's limit in frames and is needed
// only to say how far the search for a loop went.
void printInfo(const std::string& path, const std::vector<std::uint8_t>& bytes, const song* s,
               const xmrender::timeline& line, std::int64_t scanned, int rate) {
    int samples = 0;
    for (int i = 0; i < s->instrumentCount; ++i)
        samples += s->instruments[i].sampleCount;
    std::printf("file:          %s\n", path.c_str());
    std::printf("name:          %s\n", xmrender::fieldText(bytes, 17, 20).c_str());
    std::printf("tracker:       %s\n", xmrender::fieldText(bytes, 38, 20).c_str());
    // Byte 63 is the last one read below, so a shorter input gets no version line. The minor
    // version comes first in the header: 4 and 1 in bytes 58 and 59 print as 1.04. The header size
    // is assembled from its least significant byte up.
    if (bytes.size() >= 64)
        std::printf("version:       %d.%02d, header size %u\n", bytes[59], bytes[58],
                    static_cast<unsigned>(bytes[60] | bytes[61] << 8 | bytes[62] << 16 | bytes[63] << 24));
    std::printf("channels:      %d\n", s->channelCount);
    std::printf("song length:   %d\n", s->songLength);
    std::printf("restart:       %d\n", s->restartPosition);
    std::printf("patterns:      %d stored, %d referenced\n", s->patternSlots, s->referencedPatterns);
    std::printf("instruments:   %d (%d samples)\n", s->instrumentCount, samples);
    std::printf("frequencies:   %s\n", (s->flags & 1) ? "linear" : "Amiga");
    std::printf("speed:         %d ticks per row\n", s->defaultSpeed);
    std::printf("tempo:         %d BPM\n", s->defaultTempo);
    std::printf("order list:   ");
    for (int i = 0; i < s->songLength; ++i)
        std::printf(" %d", s->orderTable[i]);
    std::printf("\n");
    std::printf("instrument and sample names:\n");
    const std::vector<xmrender::instrumentTexts> texts = xmrender::moduleTexts(bytes);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::printf("  %3zu  %s\n", i + 1, texts[i].name.c_str());
        // Unnamed samples are skipped but still counted, so the number shown remains the sample's
        // place in its instrument.
        for (std::size_t k = 0; k < texts[i].samples.size(); ++k)
            if (!texts[i].samples[k].empty())
                std::printf("         sample %2zu  %s\n", k + 1, texts[i].samples[k].c_str());
    }
    std::printf("order starts:\n");
    for (const xmrender::orderStart& o : line.orders)
        std::printf("  order %3d  pattern %3d  %s\n", o.order, o.pattern, clock(o.frame, rate).c_str());
    // A song stuck in an endless loop is tested for first, because its line also needs the note
    // with order and row. A negative loopFrame means that the scan reached its limit without
    // seeing the song loop.
    if (line.endless.found)
        std::printf("loops at:      %s (%s)\n", clock(line.loopFrame, rate).c_str(),
                    endlessNote(line.endless).c_str());
    else if (line.loopFrame >= 0)
        std::printf("loops at:      %s\n", clock(line.loopFrame, rate).c_str());
    else
        std::printf("loops at:      not within %s\n", clock(scanned, rate).c_str());
}

// The song's timeline, from a copy loaded from `bytes` (the scan changes a song: finetunes set by
// E5x persist); the copy, or null.
song* scannedCopy(const std::vector<std::uint8_t>& bytes, std::int64_t limit,
                  const xmrender::selection& choice, xmrender::timeline& line) {
    std::string error;
    // The caller owns this copy and must free it with freeSong. If loading fails, line stays as
    // the caller passed it and the error text is dropped, so callers test only the pointer.
    song* copy = xmrender::loadModule(bytes, error);
    if (copy) line = xmrender::scanSong(copy, limit, choice);
    return copy;
}

// Writes the render to an output file as it is mixed. A pipe or device cannot be rewritten, so its
// header carries the final sizes from the start: without --seconds, the length until the song
// loops is found first by a scan of the sequencer alone.
int renderTo(const std::string& in, const std::string& out, soundfile::container kind,
             xmrender::outputShape shape, const xmrender::songOptions& songChoice, song* s,
             const std::vector<std::uint8_t>& bytes, std::int64_t frames, const xmrender::selection& choice,
             bool progress) {
    // Every return before commit() at the end leaves this output uncommitted, so the error paths
    // below need no cleanup of their own.
    toolcli::outputFile file;
    std::string error;
    if (!file.open(out, error)) return fail(out, "cannot be written: " + error);
    const auto startTime = std::chrono::steady_clock::now();
    int lastPercent = -1;
    const bool tty = isatty(STDERR_FILENO) != 0;
    // The renderer calls this with the frames done and the total. A line is printed only when the
    // whole percentage changes, which keeps a long render from flooding stderr.
    auto report = [&](std::int64_t done, std::int64_t total) {
        if (!progress) return;
        // Only renders that take a while show progress.
        if (std::chrono::steady_clock::now() - startTime < std::chrono::milliseconds(500)) return;
        int percent = static_cast<int>(100 * done / total);
        if (percent == lastPercent) return;
        // Also read after the render: a value other than -1 there means that a progress line was
        // printed and, on a terminal, still needs its newline.
        lastPercent = percent;
        // A terminal gets one line redrawn in place through the carriage return. A log gets a
        // separate line for a percentage divisible by ten; if the count jumps from 9 to 11, the
        // line for 10 is left out.
        if (tty)
            std::fprintf(stderr, "\r%s: %s  %s of %s  %3d%%", tool, in.c_str(),
                         clock(done, choice.rate).c_str(), clock(total, choice.rate).c_str(), percent);
        else if (percent % 10 == 0)
            std::fprintf(stderr, "%s: %s  %3d%%\n", tool, in.c_str(), percent);
    };
    // Filled from one of two places: the scan below, when the length has to be known first, or
    // else the renderer itself. The closing message reads it either way.
    xmrender::endlessLoop endless;
    // The length is found first for a WAV into a pipe (its header), a --start (before the song's
    // end), more passes (from where the song loops back) and a fade (it ends the file).
    if (frames < 0 && ((!file.seekable() && kind == soundfile::container::wav) || choice.startFrame > 0 ||
                       songChoice.loops > 0 || songChoice.fade > 0)) {
        xmrender::timeline line;
        // Serves as both the scan's limit and the fallback length: a song that does not loop
        // within it is rendered for that long.
        std::int64_t length = xmrender::tenMinutesAt(choice.rate);
        if (song* copy = scannedCopy(bytes, length, choice, line)) {
            if (line.loopFrame >= 0) length = line.loopFrame;
            endless = line.endless;
            freeSong(copy);
        }
        if (songChoice.loops > 0) {
            std::int64_t from = -1; // where the order it loops back to first began
            for (const xmrender::orderStart& o : line.orders)
                if (o.order == line.loopOrder) from = o.frame;
            // A pass can be repeated only if the scan saw the song loop, the loop is not an
            // endless one inside an order, and the order it returns to is in the timeline. Past
            // this check, length equals loopFrame.
            if (line.loopFrame < 0 || endless.found || from < 0)
                return fail(in, "--loops: the song does not loop back to an order it played" +
                                    std::string(endless.found ? " (it loops forever within one)" : ""));
            // Each extra pass adds only the part between the loop's target and its end. With a
            // loop at 100 seconds going back to 10 seconds, two more passes give 100 + 2 * 90 =
            // 280 seconds, so the intro is not counted again.
            length += songChoice.loops * (line.loopFrame - from);
        }
        // Length counts from the beginning of the scanned song, not from --start. Refusing
        // equality as well keeps frames at 1 or more below, clear of the negative value that means
        // "until the song loops".
        if (length <= choice.startFrame)
            return fail(in, "--start is past the end of the song (" + clock(length, choice.rate) + ")");
        frames = length - choice.startFrame;
    }
    // The fade is placed back from the end, so it needs a known total; the block above has found
    // one whenever --fade was given without a length. A fade longer than the render is cut to it:
    // 5 seconds at 44,100 Hz is 220,500 frames, but a render of 100,000 frames fades over 100,000.
    if (songChoice.fade > 0) {
        shape.totalFrames = frames;
        shape.fadeFrames = std::min<std::int64_t>(frames, std::llround(songChoice.fade * choice.rate));
    }
    // Checked before the sound is opened, so that no part of a header has gone down the pipe when
    // this is refused.
    if (!file.seekable() && kind == soundfile::container::wav &&
        shape.format != soundfile::sampleFormat::int16)
        return fail(out, "a 24-bit or float WAV is written to a file, not to a pipe or device");
    xmrender::audioOutput sound;
    // The rate has to be in the shape before open() receives it, as do the fade values set above.
    shape.rate = choice.rate;
    if (!sound.open(file.file(), kind, shape, frames, error)) return fail(out, "cannot be written: " + error);
    // Each mixed block goes straight to sound.write, whose result tells the renderer whether to
    // carry on. frames may still be negative here, in which case the song runs until it loops. The
    // renderer is given endless to fill only if the scan has not already found such a loop, so the
    // scan's finding is kept.
    const bool rendered = xmrender::renderSongWithFloats(
                              s, frames,
                              [&](const std::int16_t* samples, const float* mixed, int count) {
                                  return sound.write(samples, mixed, count);
                              },
                              report, choice, endless.found ? nullptr : &endless) >= 0;
    // finish() stands on the left so that it runs even after a failed render; the other way round,
    // && would skip it.
    const bool ok = sound.finish(error) && rendered;
    // A render can fail without leaving a message, so the system's text for a general I/O error
    // stands in.
    if (!ok && error.empty()) error = std::strerror(EIO);
    if (tty && lastPercent >= 0) std::fputc('\n', stderr);
    if (!ok) // file abandons itself
        return fail(out, "cannot be written: " + std::string(error.empty() ? "write failed" : error));
    // Comes after finish(), once the sound is complete, and is the step that makes the output
    // final.
    if (!file.commit(error)) return fail(out, "cannot be written: " + error);
    // Clipping is reported but does not change the exit status: the file has already been
    // committed.
    if (sound.clippedSamples() > 0)
        std::fprintf(stderr, "%s: %s: %llu samples clipped (a lower --gain, or --float, keeps them)\n", tool,
                     out.c_str(), static_cast<unsigned long long>(sound.clippedSamples()));
    if (endless.found)
        std::fprintf(stderr, "%s: %s: %s; rendered up to there\n", tool, in.c_str(),
                     endlessNote(endless).c_str());
    return toolcli::exitSuccess;
}

// One module: loaded, described (--info) and rendered to `out` (when not empty).
int renderOne(const std::string& in, const std::string& out, soundfile::container kind,
              const xmrender::outputShape& shape, const xmrender::songOptions& songChoice, bool info,
              bool progress) {
    std::string error;
    std::vector<std::uint8_t> bytes;
    std::string warning;
    // The raw bytes are kept beside the song, so that later scans can load fresh copies without
    // reading the input again. That matters for standard input, which can be read only once.
    song* s = xmrender::loadModuleFile(in, bytes, error, &warning);
    if (!s) return fail(in, error);
    if (!warning.empty()) std::fprintf(stderr, "%s: %s: %s\n", tool, in.c_str(), warning.c_str());

    xmrender::selection choice;
    std::int64_t frames = -1;
    // The message already names the option at fault, so it goes out without the module's path.
    if (!xmrender::resolveSongOptions(songChoice, s, choice, frames, error)) {
        freeSong(s);
        return toolcli::fail(tool, error);
    }
    if (info) {
        // With a length given, the scan covers just that much; otherwise it looks for the loop for
        // up to ten minutes at the chosen rate.
        const std::int64_t limit = frames > 0 ? frames : xmrender::tenMinutesAt(choice.rate);
        xmrender::timeline line;
        if (song* copy = scannedCopy(bytes, limit, choice, line)) {
            printInfo(in, bytes, copy, line, limit, choice.rate);
            freeSong(copy);
        }
        // Sends the description out before a render that may take long, so that a reader on a pipe
        // does not wait for it.
        std::fflush(stdout);
    }
    int status = toolcli::exitSuccess;
    // With --info alone out is empty, and the module is only described. The song rendered here has
    // not been through the --info scan, which worked on its own copy.
    if (!out.empty()) status = renderTo(in, out, kind, shape, songChoice, s, bytes, frames, choice, progress);
    freeSong(s);
    return status;
}

// --play: xmplay, beside this program, plays the module, so that rendering never loads the
// audio and windowing libraries. It gets the same arguments but --play and --info (printed here).
int handOverToPlayer(int argc, char** argv) {
    // The first word becomes the new program's argv[0]. The rest keep their order: xmrender --play
    // --info --from 3 a.xm turns into xmplay --from 3 a.xm. --progress is dropped too, because
    // xmplay does not add that option.
    std::vector<std::string> words{"xmplay"};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word != "--play" && word != "--info" && word != "--progress") words.push_back(word);
    }
    std::string self(4096, '\0');
    // readlink adds no terminating null and returns the number of bytes it wrote, so the string is
    // cut to that count. A failure leaves it empty, and the attempt beside this program is then
    // skipped.
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // Keeps everything up to the last slash: /opt/bin/xmrender leads to /opt/bin/xmplay.
    const std::string beside = self.substr(0, self.rfind('/') + 1) + "xmplay";
    std::vector<char*> args;
    // These pointers reach into the strings in words, which must therefore stay unchanged until
    // the exec calls below.
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    // exec replaces the process without flushing stdio, so any --info text still buffered would be
    // lost.
    std::fflush(stdout);
    // An exec call returns only when it fails. Control therefore falls from the neighbouring
    // program to the search on the PATH, and reaches the error message only if both fail.
    if (!self.empty()) execv(beside.c_str(), args.data());
    execvp("xmplay", args.data());
    return toolcli::fail(tool, "--play needs xmplay, which is not installed beside xmrender or on the PATH");
}

} // namespace

int main(int argc, char** argv) {
    toolcli::commandLine cli(
        tool, "Renders a FastTracker 2 module (XM) with the show's replayer to a WAV, FLAC or Ogg Vorbis "
              "file (44,100 Hz 16-bit stereo unless asked otherwise), describes it, or plays it.");
    bool info = false, play = false;
    xmrender::songOptions songChoice;
    std::string in, out, formatWord;
    xmrender::addSongOptions(cli.app, songChoice, "render");
    cli.app.add_flag("--info", info,
                     "print the header, the counts, the order list, speed and tempo, and the time at which "
                     "each order starts; renders too when OUT is given");
    cli.app.add_flag("--play", play,
                     "play the module through the audio device in real time (Ctrl-C stops); with "
                     "--seconds, that long");
    cli.addProgressOption();
    cli.app.add_option("IN.xm", in, "the module; - reads standard input")->required()->type_name("");
    xmrender::addTimeOptions(cli.app, songChoice);
    int bits = 16;
    bool floats = false;
    double gainDb = 0;
    cli.app
        .add_option("--bits", bits, "16 or 24 bits a sample (24: from the mixer before its 16-bit rounding)")
        ->check(CLI::Validator(
            [](std::string& text) { return text == "16" || text == "24" ? "" : "not 16 or 24: " + text; },
            ""))
        ->type_name("16|24");
    cli.app.add_flag("--float", floats, "32-bit float samples (WAV), the mixer's own values, never clipped");
    cli.app
        .add_option("--gain", gainDb,
                    "change the level by DB decibels, from -60 to 24, in the mixer's float stage")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // Text that is not a decimal number becomes 1000, which lies outside the range, so
                // the one test below refuses both bad text and bad values.
                const double v = toolcli::isDecimal(text) ? std::strtod(text.c_str(), nullptr) : 1000;
                return v >= -60 && v <= 24 ? "" : "not a gain in decibels from -60 to 24: " + text;
            },
            ""))
        ->type_name("DB");
    cli.app.add_flag("--mono", songChoice.mono,
                     "one channel: each frame the mean of the stereo mix's two sides");
    cli.app
        .add_option("--rate", songChoice.rate,
                    "mix at this many frames a second, from 8000 to 192000 (default 44100, the show's)")
        ->check(toolcli::wholeNumber(xmrender::lowestRate, xmrender::highestRate))
        ->type_name("HZ");
    cli.app
        .add_option("--format", formatWord,
                    "the file's format: wav (16-bit PCM), flac or ogg (Ogg Vorbis); without it the output's "
                    "extension tells (.wav, .flac, .ogg), and standard output, devices and pipes get WAV")
        ->check(CLI::Validator(
            [](std::string& word) -> std::string {
                // Only the word's validity matters while parsing. The container itself is worked
                // out after it, when the output's name and --output-dir are known too.
                soundfile::container ignored;
                return soundfile::containerOfWord(word, ignored)
                           ? ""
                           : "not a format (use wav, flac or ogg): " + word;
            },
            ""))
        ->type_name("wav|flac|ogg");
    cli.app.add_option("OUT", out, "the file to write (.wav, .flac or .ogg); - writes standard output")
        ->type_name("");
    std::vector<std::string> more;
    std::string folder;
    // Positional arguments fill in the order they were added: a.xm b.xm c.xm puts a.xm in in, b.xm
    // in out and c.xm in more. This is why the --output-dir branch below treats out as another
    // module.
    cli.app.add_option("MORE.xm", more, "with --output-dir, more modules (IN.xm and OUT are modules too)")
        ->type_name("");
    cli.app
        .add_option(
            "-d,--output-dir", folder,
            "render every module given into this folder, each as its name with the format's extension "
            "(.wav unless --format says otherwise)")
        ->type_name("DIR");
    cli.app.footer(
        "Exit status: 0 success, 2 bad usage, an unreadable or refused module, or a write failure (with "
        "several modules: any of them; the others are still rendered).");
    cli.usage(
        "[OPTIONS] IN.xm OUT\n   or: xmrender [OPTIONS] --output-dir DIR IN.xm...\n   or: xmrender --info "
        "[OPTIONS] IN.xm [OUT]\n   or: xmrender --play [OPTIONS] IN.xm");
    // A status of zero or more means that parsing has settled the run, and the program ends with
    // it; a negative one means carry on.
    if (int status = cli.parse(argc, argv); status >= 0) return status;
    std::string error;
    if (!xmrender::checkSongOptions(songChoice, error)) return toolcli::fail(tool, error);
    if (play && !formatWord.empty())
        return toolcli::fail(tool, "--play writes no file: --format " + formatWord);
    if (play && (songChoice.rate != xmrender::sampleRate || songChoice.start > 0 || songChoice.end >= 0 ||
                 songChoice.mono))
        return toolcli::fail(tool,
                             "--play plays at 44,100 Hz in stereo from the start: --rate, --mono, --start "
                             "and --end are for files");
    if (play && (songChoice.loops > 0 || songChoice.fade > 0))
        return toolcli::fail(tool, "--play plays one pass: --loops and --fade are for files");
    if (play && (bits != 16 || floats || gainDb != 0))
        return toolcli::fail(
            tool, "--play plays the show's 16-bit sound: --bits, --float and --gain are for files");
    // bits holds 16 when --bits is not given, so only another value can be seen as a conflict;
    // --float --bits 16 passes and writes floats.
    if (floats && bits != 16) return toolcli::fail(tool, "--float and --bits exclude each other");
    xmrender::outputShape shape;
    shape.channels = songChoice.mono ? 1 : 2;
    shape.format = floats       ? soundfile::sampleFormat::float32
                   : bits == 24 ? soundfile::sampleFormat::int24
                                : soundfile::sampleFormat::int16;
    // Decibels of amplitude become a factor: 20 dB gives 10, -20 dB gives 0.1, and the default 0
    // gives exactly 1.
    shape.gain = static_cast<float>(std::pow(10.0, gainDb / 20));
    soundfile::container kind = soundfile::container::wav;
    // What to render: IN to OUT, or with --output-dir each module into the folder.
    std::vector<std::pair<std::string, std::string>> jobs;
    if (!folder.empty()) {
        if (play) return toolcli::fail(tool, "--play writes no file: --output-dir " + folder);
        // The result needs no check, since the option's validator has already accepted the word.
        // Without --format, kind stays WAV.
        if (!formatWord.empty()) soundfile::containerOfWord(formatWord, kind);
        const char* extension = kind == soundfile::container::flac  ? ".flac"
                                : kind == soundfile::container::ogg ? ".ogg"
                                                                    : ".wav";
        std::vector<std::string> inputs{in};
        if (!out.empty()) inputs.push_back(out);
        inputs.insert(inputs.end(), more.begin(), more.end());
        for (const std::string& input : inputs) {
            // Standard input has no file name from which to build the output's name.
            if (input == "-")
                return toolcli::fail(tool,
                                     "--output-dir names each output after its module: give files, not -");
            // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole input is
            // taken as the name.
            std::string name = input.substr(input.rfind('/') + 1);
            // The size test keeps a file called just .xm from ending up with an empty name. With
            // --output-dir out, songs/a.xm becomes out/a.wav.
            if (name.size() > 3 && (name.ends_with(".xm") || name.ends_with(".XM")))
                name.resize(name.size() - 3);
            const std::string output = folder + "/" + name + extension;
            // Modules from different folders can share a name: x/a.xm and y/a.xm would both become
            // a.wav. Each new output is compared with those already accepted, and since nothing
            // has been rendered yet, a clash stops the run before any file is written.
            for (const auto& [earlier, taken] : jobs)
                if (taken == output)
                    return toolcli::fail(tool,
                                         earlier + " and " + input + " would both be written to " + output);
            jobs.emplace_back(input, output);
        }
    } else {
        if (!more.empty())
            return toolcli::fail(tool, "too many arguments: " + more.front() +
                                           " (several modules need --output-dir)");
        if (!info && !play && out.empty()) return toolcli::fail(tool, "no output file (or --info, --play)");
        if (play && !out.empty()) return toolcli::fail(tool, "--play writes no file: " + out);
        if (info && out == "-")
            return toolcli::fail(tool, "--info prints to standard output: the WAV cannot go there too");
        if (!out.empty() && toolcli::overwritesInput(in, out, error)) return toolcli::fail(tool, error);
        // Settles kind from the --format word or the output's name; with --info alone there is no
        // output and kind keeps its default.
        if (!out.empty() && !xmrender::chooseContainer(out, formatWord, kind, error))
            return toolcli::fail(tool, error);
        // The --info pass would use up standard input, leaving nothing for xmplay to read.
        if (play && info && in == "-")
            return toolcli::fail(tool, "--play with --info reads the module twice: give a file, not -");
        // Returns only if xmplay could not be started. With --info the handover waits until the
        // description has been printed, at the end of main.
        if (play && !info) return handOverToPlayer(argc, argv);
        jobs.emplace_back(in, out);
    }
    // Goes through all the jobs before the first one is rendered, so a refusal here comes before
    // anything is written.
    for (const auto& [input, output] : jobs)
        if (!output.empty() && toolcli::overwritesInput(input, output, error))
            return toolcli::fail(tool, error);
    // An empty reason means that the container can hold this sample format. Looking at the last
    // job is enough: with --output-dir every job has an output, and otherwise there is just one
    // job, whose output is empty when --info only describes.
    if (const std::string why = soundfile::refusal(kind, shape.format);
        !why.empty() && !jobs.back().second.empty())
        return toolcli::fail(tool, why + " (--float writes WAV)");

    int status = toolcli::exitSuccess;
    for (const auto& [input, output] : jobs) {
        const int result = renderOne(input, output, kind, shape, songChoice, info, cli.progress());
        // A failure is remembered and not reset by later successes, and the loop goes on, so one
        // bad module does not keep the others from being rendered.
        if (result != toolcli::exitSuccess) status = result;
    }
    if (play && status == toolcli::exitSuccess) return handOverToPlayer(argc, argv); // after --info printed
    return status;
}
