// What the program sends to the debugger output (kernel::setDebugOutputSink), collected while a
// logCapture lives, as lines. One capture at a time.
#pragma once

#include <string>
#include <vector>

class logCapture {
  public:
    logCapture();
    ~logCapture();
    logCapture(const logCapture&) = delete;
    logCapture& operator=(const logCapture&) = delete;

    std::vector<std::string> lines() const; // complete lines so far, without their '\n'
    bool contains(const std::string& line) const;
    void clear();
};
