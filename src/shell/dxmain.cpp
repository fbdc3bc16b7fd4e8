/*
 * Runs the program from entry to exit code: it keeps the instance handle, splits the command line
 * into words, calls showMain and turns whatever that throws into a log line and a return value.
 */
#include "shell/entry.h"

#include "shell/debuglog.h"
#include "shell/errordialog.h"
#include "shell/exception.h"
#include "show/showmain.h"
#include "win/window.h"

#include <cstring>
#include <memory>

HINSTANCE instanceHandle = nullptr;

namespace {
std::unique_ptr<char[]> argumentWords; // the argument buffer lives until the process ends
}

// Each space becomes a null, so the words lie one after another in a single buffer. The count
// starts at 1 and grows with each space: "a b" gives 2, two spaces in a row add an empty word, and
// an empty line gives one empty word.
argumentBuffer prepareArguments(const char* commandLine) {
    const std::size_t length = std::strlen(commandLine);
    argumentBuffer arguments{new char[length + 1], 1}; // lives until the process ends
    for (std::size_t i = 0; i < length; ++i) {
        if (commandLine[i] == ' ') {
            arguments.words[i] = '\0';
            ++arguments.count;
        } else {
            arguments.words[i] = commandLine[i];
        }
    }
    arguments.words[length] = '\0';
    return arguments;
}

int WinMain(HINSTANCE instance, HINSTANCE, char* commandLine, int) {
    instanceHandle = instance;
    win::setFatalReporter(reportFailureWithoutDialog); // a lost display, which cannot unwind to here
    const argumentBuffer arguments = prepareArguments(commandLine ? commandLine : "");
    argumentWords.reset(arguments.words);
    try {
        debugLog("entering main");
        showMain(arguments.count, arguments.words);
        debugLog("leaving main");
        return 1; // deliberate: the show's exit code is 1 in every case
    } catch (const vok_d3d::quitException& quit) {
        debugLog("quit exception catched");
        // A requested quit shows no dialog and returns the code it carries.
        return quit.code;
    } catch (const vok_d3d::exception&) {
        debugLog("d3d exception catched");
        showDialog();
        return 1;
    } catch (...) {
        debugLog("unknown exception catched");
        vok_d3d::exception("Couldve been anything..", vok_d3d::baseName(__FILE__), __LINE__);
        debugLog("d3d exception catched");
        showDialog();
        return 1;
    }
}
