// An output file that never harms a file:
// - "-" is standard output;
// - a character device or a FIFO (/dev/null, /dev/stdout, a named pipe) is written directly;
// - otherwise the output goes to a new, uniquely named temporary file in the target's folder
//   (through a symbolic link: the folder of the file it names), which replaces the target only
//   when the work succeeded (commit), and only when the target is absent or a regular file; an
//   existing file is replaced durably (the new one is synced to disk before the rename), a new
//   one is not synced (there is no older file to lose);
// - a failed run, or one interrupted by SIGINT, SIGTERM or SIGHUP, leaves no temporary file.
// A replaced file keeps its permissions; a new one gets 0666 less the umask.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace toolcli {

// Whether two paths name the same existing file (same device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);
// True, with the refusal "OUTPUT: is the input file; it is not overwritten" in `error`, when
// `output` names the same existing file as `input`.
bool overwritesInput(const std::string& input, const std::string& output, std::string& error);

class outputFile {
  public:
    outputFile() = default;
    ~outputFile(); // abandons what was not committed
    outputFile(const outputFile&) = delete;
    outputFile& operator=(const outputFile&) = delete;

    // False with a reason (like "No such file or directory") when the target cannot be written.
    bool open(const std::string& target, std::string& error);
    std::FILE* file() const { return stream; }
    // Whether the file can seek back (a regular file); a pipe or device cannot.
    bool seekable() const { return canSeek; }

    // Flushes and closes; a temporary file is renamed over the target. False with a reason.
    bool commit(std::string& error);
    // Closes and deletes a temporary file; a direct target is only closed.
    void abandon();

  private:
    std::FILE* stream = nullptr;
    std::string targetPath;    // where the result goes (links resolved)
    std::string temporaryPath; // empty when written directly
    int slot = -1;             // in the table the signal handler cleans
    bool canSeek = false;
    bool isStdout = false;
    bool replacing = false; // an existing file is replaced
};

// The whole of `bytes` written to `path` as an outputFile does (whole or not at all); false with
// a reason.
bool writeOutput(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

} // namespace toolcli
