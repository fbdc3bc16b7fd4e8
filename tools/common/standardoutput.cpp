#include "common/standardoutput.h"

#include "common/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
#include <unistd.h>

namespace toolcli {

namespace {
std::string exitTool;
bool outputReported = false;

void closeStandardOutput() {
    // What gnulib's close_stdout does: a failure of an earlier write, or of the last flush, is an
    // error; closing an already closed standard output that had nothing to write is not.
    const bool earlier = std::ferror(stdout) != 0;
    const bool pending = __fpending(stdout) != 0;
    errno = 0;
    const bool closing = std::fclose(stdout) != 0;
    const int reason = errno;
    if (outputReported) return;
    if (earlier || (closing && (pending || reason != EBADF))) {
        if (closing && reason != 0)
            std::fprintf(stderr, "%s: write error: %s\n", exitTool.c_str(), std::strerror(reason));
        else
            std::fprintf(stderr, "%s: write error\n", exitTool.c_str());
        _exit(exitUsage);
    }
}
} // namespace

void checkStandardOutputAtExit(const std::string& tool) {
    static bool registered = false;
    exitTool = tool;
    if (!registered) std::atexit(closeStandardOutput);
    registered = true;
}

void standardOutputFailureReported() {
    outputReported = true;
}

} // namespace toolcli
