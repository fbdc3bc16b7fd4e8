// The process's main stands in for WinMain: the command line is the arguments after the program
// name, joined by single blanks. Before that it answers --help and --version itself, so that a
// packaged show can be asked what it is without a window or a sound device being opened; the
// show ignores every other argument.
#include "shell/entry.h"
#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)
#include "win/addressspace.h"
#endif

#include "zt_version.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* helpText =
    "Usage: zanthopia [--help | --version]\n"
    "\n"
    "A real-time audiovisual show timed by its own music. It opens a setup dialog: pick the\n"
    "adapter, a resolution and a refresh rate, then press the large button to start. Escape\n"
    "leaves. Other arguments are ignored; zanthopia(1) lists the keys and environment variables,\n"
    "and zanthopia-capture renders the show offline.\n"
    "\n"
    "  -h, --help    print this help and exit\n"
    "  --version     print the version and exit\n";

bool hasArgument(int argc, char** argv, const char* a, const char* b) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], a) == 0 || (b && std::strcmp(argv[i], b) == 0)) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (hasArgument(argc, argv, "--help", "-h")) {
        std::fputs(helpText, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (hasArgument(argc, argv, "--version", nullptr)) {
        std::fputs("zanthopia (zanthopia) " ZT_VERSION "\n", stdout);
        if (*ZT_COMMIT)
            std::fputs(*ZT_COMMIT_DATE ? "commit " ZT_COMMIT " of " ZT_COMMIT_DATE "\n"
                                       : "commit " ZT_COMMIT "\n",
                       stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)
    addressspace::warnWhenTooSmall("zanthopia"); // before any window or GL driver
#endif
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    static int instanceTag;
    return WinMain(reinterpret_cast<HINSTANCE>(&instanceTag), nullptr, commandLine.data(), 1);
}
