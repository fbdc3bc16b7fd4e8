#include "common/outputfile.h"

#include "common/standardoutput.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace toolcli {

namespace {

// Temporary files a signal handler must delete: fixed storage, written before the handler can
// see a slot as used.
constexpr int slots = 8;
// One byte more than PATH_MAX leaves room for the terminator of the longest path that remember
// accepts.
char pending[slots][PATH_MAX + 1];
volatile sig_atomic_t used[slots];

// Runs as a signal handler, so it keeps to async-signal-safe calls and fixed storage. The default
// action is restored before the signal is raised again, so the process still ends by that signal
// and its parent sees so.
void cleanUpAndDie(int signal) {
    for (int i = 0; i < slots; ++i)
        if (used[i]) unlink(pending[i]);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void installHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = cleanUpAndDie;
        sigemptyset(&action.sa_mask);
        struct sigaction old {};
        // A signal ignored by whoever started the tool stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// Returns the slot taken, or -1 when the path is too long or the table is full; forget accepts -1
// and does nothing.
int remember(const std::string& path) {
    if (path.size() > PATH_MAX) return -1;
    for (int i = 0; i < slots; ++i)
        if (!used[i]) {
            std::memcpy(pending[i], path.c_str(), path.size() + 1);
            used[i] = 1;
            return i;
        }
    return -1;
}

void forget(int slot) {
    if (slot >= 0) used[slot] = 0;
}

// "out/song.xm" gives "out", "/song.xm" gives "/" and "song.xm" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string reason(int error) {
    return std::strerror(error);
}

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (a == "-" || b == "-") return false;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool overwritesInput(const std::string& input, const std::string& output, std::string& error) {
    if (!sameFile(input, output)) return false;
    error = output + ": is the input file; it is not overwritten";
    return true;
}

outputFile::~outputFile() {
    abandon();
}

bool outputFile::open(const std::string& target, std::string& error) {
    abandon();
    if (target == "-") {
        stream = stdout;
        isStdout = true;
        struct stat st {};
        // Only a regular file opened at its start, not for appending, may be written out of order.
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        canSeek = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && flags != -1 &&
                  !(flags & O_APPEND) && lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0;
        return true;
    }
    targetPath = target;
    struct stat st {};
    mode_t mode = 0;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            stream = std::fopen(target.c_str(), "wb");
            if (!stream) {
                error = reason(errno);
                return false;
            }
            canSeek = false;
            return true;
        }
        if (!S_ISREG(st.st_mode)) {
            error = S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file, so it is not replaced";
            return false;
        }
        mode = st.st_mode & 07777;
        replacing = true;
        // Through a link, the file it names is replaced, not the link.
        if (char* resolved = realpath(target.c_str(), nullptr)) {
            targetPath = resolved;
            std::free(resolved);
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    installHandlersOnce();
    std::string name = targetPath;
    const std::size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string temp = folderOf(targetPath) + "/." + base + ".XXXXXX";
    std::string buffer = temp;
    // Block the signals while the name is created and recorded, so none is left unrecorded.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &previous);
    const int fd = mkstemp(buffer.data());
    const int made = errno;
    if (fd >= 0) slot = remember(buffer);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        error = reason(made);
        return false;
    }
    temporaryPath = buffer;
    fchmod(fd, mode);
    stream = fdopen(fd, "wb");
    if (!stream) {
        error = reason(errno);
        close(fd);
        abandon();
        return false;
    }
    // Fewer, larger writes than stdio's 4 KiB.
    std::setvbuf(stream, nullptr, _IOFBF, std::size_t(1) << 16);
    canSeek = true;
    return true;
}

bool outputFile::commit(std::string& error) {
    if (!stream) {
        error = "not open";
        return false;
    }
    errno = 0;
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    int failure = errno ? errno : EIO;
    if (isStdout) {
        stream = nullptr;
        if (!ok) {
            error = reason(failure);
            standardOutputFailureReported();
        }
        return ok;
    }
    if (ok && replacing && !temporaryPath.empty() && fsync(fileno(stream)) != 0) {
        ok = false;
        failure = errno;
    }
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        failure = errno ? errno : EIO;
    }
    stream = nullptr;
    if (ok && !temporaryPath.empty()) {
        // The target may have changed kind since open: only an absent or regular file is replaced.
        struct stat st {};
        if (lstat(targetPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            ok = false;
            failure = EEXIST;
        } else if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
            ok = false;
            failure = errno;
        } else {
            forget(slot);
            slot = -1;
            temporaryPath.clear();
        }
    }
    if (!ok) {
        error = reason(failure);
        abandon();
    }
    return ok;
}

void outputFile::abandon() {
    if (stream && !isStdout) std::fclose(stream);
    if (isStdout && stream) {
        std::fflush(stream);
        standardOutputFailureReported(); // by the tool whose output failed
    }
    stream = nullptr;
    isStdout = false;
    replacing = false;
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    forget(slot);
    slot = -1;
}

bool writeOutput(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
    outputFile out;
    if (!out.open(path, error)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
        error = reason(errno); // before out abandons the file
        return false;
    }
    return out.commit(error);
}

} // namespace toolcli
