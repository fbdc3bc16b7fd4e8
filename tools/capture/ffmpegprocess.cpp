/*
 * Spawns ffmpeg with pipes on its standard descriptors, and optionally on descriptor 3, then feeds
 * it, reaps it and reports its exit. One thread per captured stream empties ffmpeg's output while
 * the caller writes input, so neither side blocks on a full pipe. The expected order is start,
 * writes to the inputs, wait, then the collected text: the threads fill the strings without a
 * lock, and wait joins them.
 */
#include "ffmpegprocess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads fd to its end into text, keeping at most `keep` bytes (the last ones).
void drain(int fd, std::string* text, std::size_t keep) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text->append(buffer, static_cast<std::size_t>(n));
        // Trimming only past twice `keep` makes the costly erase rare. With 8192, a text that
        // passes 16384 bytes is cut to its last 8192.
        if (text->size() > 2 * keep) text->erase(0, text->size() - keep);
    }
    ::close(fd);
}
} // namespace

ffmpegProcess::~ffmpegProcess() {
    // Destroying a std::thread that is still joinable would terminate the program, so the readers
    // must be joined here.
    wait();
}

bool ffmpegProcess::start(const std::vector<std::string>& arguments, bool extra, bool captureOutput,
                          std::string& error) {
    int in[2] = {-1, -1}, more[2] = {-1, -1}, err[2] = {-1, -1}, out[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {in, more, err, out})
            for (int i = 0; i < 2; ++i)
                closeFd(p[i]);
    };
    // O_CLOEXEC leaves the child only the dup2 copies made below. If it inherited the write end of
    // its own input pipe, it would never see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || (extra && pipe2(more, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0 ||
        (captureOutput && pipe2(out, O_CLOEXEC) != 0)) {
        error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        closeAll();
        return false;
    }
    // Large pipes: a whole frame passes in fewer context switches.
    fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output first: outputFd may be a number the other pipes are given next.
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (extra) posix_spawn_file_actions_adddup2(&actions, more[0], 3);
    if (!captureOutput && outputFd < 0)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, default signal actions; a file size limit (SIGXFSZ ignored, as by the
    // capture) makes its writes fail, which it reports.
    sigset_t defaults;
    // Ignored signals stay ignored across exec, so these are reset explicitly for ffmpeg.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    static char name[] = "ffmpeg";
    argv.push_back(name);
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // A negative pid marks "no child", so wait and the destructor return at once.
        pid = -1;
        error = spawned == ENOENT ? "ffmpeg is not installed (apt-get install ffmpeg)"
                                  : std::string("cannot start ffmpeg: ") + std::strerror(spawned);
        closeAll();
        return false;
    }
    // The parent must drop the child's ends: while it held err[1] or out[1], the reader threads
    // would never reach end of file and wait would hang in join.
    closeFd(in[0]);
    closeFd(more[0]);
    closeFd(err[1]);
    closeFd(out[1]);
    inputFd = in[1];
    extraFd = more[1];
    finished = false;
    // The read end now belongs to the thread; drain closes it.
    readers[0] = std::thread(drain, err[0], &stderrText, 8192);
    if (captureOutput) readers[1] = std::thread(drain, out[0], &stdoutText, std::size_t{1} << 22);
    return true;
}

void ffmpegProcess::closeInput() {
    closeFd(inputFd);
}

void ffmpegProcess::closeExtraInput() {
    closeFd(extraFd);
}

void ffmpegProcess::closeInputs() {
    closeFd(inputFd);
    closeFd(extraFd);
}

bool ffmpegProcess::wait() {
    // Never started gives false; a repeated call returns the first result.
    if (pid < 0) return success;
    // Closing comes before waitpid because ffmpeg may be reading until its input ends, and both
    // processes would then wait forever.
    closeInputs();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (std::thread& t : readers)
        if (t.joinable()) t.join();
    pid = -1;
    // Death by a signal counts as failure too.
    success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return success;
}

std::string ffmpegProcess::messages() const {
    return stderrText;
}

std::string ffmpegProcess::lastMessage() const {
    std::istringstream lines(stderrText);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    return last;
}

bool ffmpegInstalled() {
    ffmpegProcess p;
    std::string error;
    return p.start({"-hide_banner", "-version"}, false, false, error) && p.wait();
}

bool ffmpegHas(const std::string& listOption, const std::string& name) {
    ffmpegProcess p;
    std::string error;
    if (!p.start({"-hide_banner", listOption}, false, true, error) || !p.wait()) return false;
    // Lines like " V....D libx264   libx264 H.264 ..." or "  E mov   QuickTime / MOV"; a
    // muxer's name column may list several names separated by commas.
    std::istringstream lines(p.output());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string flags, names;
        if (!(words >> flags >> names)) continue;
        // Whole names are compared: "mov" is found in "mov,mp4" but not in "movie".
        std::istringstream list(names);
        std::string one;
        while (std::getline(list, one, ','))
            if (one == name) return true;
    }
    return false;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A write may accept only part: if 4 of 10 bytes go, the loop continues with the other 6.
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
