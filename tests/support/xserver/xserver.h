// A private X server for one test: Xvfb on a display number it chooses itself, ready to accept
// clients when start() returns, ended (and waited for) by stop() or the destructor.
#pragma once

#include <string>
#include <sys/types.h>

class privateXServer {
  public:
    privateXServer() = default;
    ~privateXServer();
    privateXServer(const privateXServer&) = delete;
    privateXServer& operator=(const privateXServer&) = delete;

    // Starts a server with one screen of the given size ("800x600x24"); false when Xvfb is missing
    // or did not come up. A server already running is stopped first.
    bool start(const std::string& screen);
    void stop();
    const std::string& display() const { return name; } // ":N"
    pid_t pid() const { return server; }

  private:
    pid_t server = -1;
    std::string name;
};

// Whether Xvfb can be started at all.
bool haveXvfb();
