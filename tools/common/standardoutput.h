// Standard output flushed and closed at exit, and a failure reported as GNU tools do:
// "tool: write error: No space left on device", status 2 (so `tool --help > /dev/full` fails).
#pragma once

#include <string>

namespace toolcli {

// Turned on by commandLine, with the tool's name for the message.
void checkStandardOutputAtExit(const std::string& tool);
// A tool that has already reported the failure of its output to "-" says so, to be told once.
void standardOutputFailureReported();

} // namespace toolcli
