#include "xserver/xserver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

privateXServer::~privateXServer() {
    stop();
}

bool privateXServer::start(const std::string& screen) {
    stop();
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies leaves no server behind
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY); // it lists the display numbers in use as it goes
        dup2(quiet, 1);
        dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: a server that resets when its last client leaves (a program's probe connection)
        // drops every connection being made at that moment.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-noreset",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its number, then a newline, and is ready after both. Reading up to the
    // newline keeps the pipe open until then: a server whose newline meets a closed pipe ends.
    std::string number;
    char c = 0;
    for (;;) {
        const ssize_t got = read(fds[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    server = pid;
    if (c != '\n' || number.empty()) {
        stop();
        return false;
    }
    name = ":" + number;
    return true;
}

void privateXServer::stop() {
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    server = -1;
    name.clear();
}

bool haveXvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}
