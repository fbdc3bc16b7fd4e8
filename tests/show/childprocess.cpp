/*
 * Runs a scenario in a forked child and carries its debugger output and report text to the parent
 * through a pipe, as tagged records. In the child, the sink and childReport both write through
 * sendRecord. The parent gathers raw bytes until end of file or timeout, reaps the child, and only
 * then cuts the bytes into records.
 */
#include "childprocess.h"

#include "kernel/kernel.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Stays -1 in the parent, where childReport therefore does nothing; only the child sets it.
int reportFd = -1;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Each record: one kind byte ('L' a log text, 'R' report text), 4 length bytes, the text.
void sendRecord(char kind, const char* text) {
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
    char head[5] = {kind};
    std::memcpy(head + 1, &length, 4);
    writeAll(reportFd, head, 5);
    writeAll(reportFd, text, length);
}

void logSink(const char* text, void*) {
    sendRecord('L', text);
}
} // namespace

void childReport(const std::string& text) {
    if (reportFd >= 0) sendRecord('R', text.c_str());
}

childResult runInChild(const std::function<int()>& scenario, int timeoutSeconds) {
    childResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        reportFd = fds[1];
        kernel::setDebugOutputSink(logSink, nullptr);
        const int status = scenario();
        kernel::setDebugOutputSink(nullptr, nullptr);
        close(reportFd);
        // Leaves without running the exit handlers and static destructors copied from the parent.
        // Only the low byte survives, so a scenario returning -1 arrives as 255.
        _exit(status & 0xFF);
    }
    // While the parent held its own write end open, read could never report end of file after the
    // child exits.
    close(fds[1]);
    std::string bytes;
    char buffer[65536];
    int waited = 0;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready == 0) {
            // Counts silent one-second polls over the whole run; arriving data neither adds to the
            // count nor resets it.
            if (++waited >= timeoutSeconds) {
                kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    // Debugger output arrives as pieces (a line, then its "\n"); join them into lines.
    std::string current;
    std::size_t at = 0;
    // A killed child may leave a cut-off record, which ends the loop. A complete 'L' record
    // holding "ab" takes 5 + 2 = 7 bytes.
    while (at + 5 <= bytes.size()) {
        const char kind = bytes[at];
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at + 1, 4);
        if (at + 5 + length > bytes.size()) break;
        const std::string text = bytes.substr(at + 5, length);
        at += 5 + length;
        if (kind == 'R') {
            result.report += text;
            continue;
        }
        for (char c : text) {
            if (c == '\n') {
                result.lines.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
    }
    if (!current.empty()) result.lines.push_back(current);
    return result;
}
