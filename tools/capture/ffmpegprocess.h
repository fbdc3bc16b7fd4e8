// ffmpeg as a child process: started in its own process group (so the terminal's Ctrl-C reaches
// only the capture, which then ends the video cleanly), fed through pipes, its messages kept.
#pragma once

#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class ffmpegProcess {
  public:
    ffmpegProcess() = default;
    ffmpegProcess(const ffmpegProcess&) = delete;
    ffmpegProcess& operator=(const ffmpegProcess&) = delete;
    ~ffmpegProcess(); // closes the inputs and waits

    // Starts `ffmpeg arguments...` with pipes on its standard input and, with extraInput, on file
    // descriptor 3; its standard output is captured when captureOutput, else discarded. False with
    // a reason when ffmpeg is not installed or cannot be started.
    bool start(const std::vector<std::string>& arguments, bool extraInput, bool captureOutput,
               std::string& error);
    // ffmpeg's standard output goes to `fd` (its pipe:1) in the next start, which leaves fd open.
    void outputTo(int fd) { outputFd = fd; }
    int input() const { return inputFd; }      // ffmpeg's pipe:0
    int extraInput() const { return extraFd; } // ffmpeg's pipe:3
    void closeInput();                         // pipe:0 ends
    void closeExtraInput();                    // pipe:3 ends
    void closeInputs();
    // Closes the inputs, waits for the end; true when ffmpeg ended with status 0.
    bool wait();
    // What ffmpeg printed on standard error (the last few kB) and on standard output.
    std::string messages() const;
    const std::string& output() const { return stdoutText; }
    // The last line ffmpeg printed on standard error, for a one-line message.
    std::string lastMessage() const;

  private:
    pid_t pid = -1;
    int inputFd = -1, extraFd = -1, outputFd = -1;
    std::thread readers[2];
    std::string stderrText, stdoutText;
    bool finished = false;
    bool success = false;
};

// Writes all of `size` bytes to one of its pipes; false with errno set when the pipe broke.
bool writeAll(int fd, const void* data, std::size_t size);

// Whether `ffmpeg` can be run at all.
bool ffmpegInstalled();
// The names in the first column of `ffmpeg -muxers` or `-encoders` that this ffmpeg has.
bool ffmpegHas(const std::string& listOption, const std::string& name);
