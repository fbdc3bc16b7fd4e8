// The process's main stands in for WinMain: the command line is the arguments after the program
// name, joined by single blanks.
#include "shell/entry.h"
#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)
#include "win/addressspace.h"
#endif

#include <string>

int main(int argc, char** argv) {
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
