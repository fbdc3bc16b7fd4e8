// Runs a scenario of the whole show in a child process (the show starts once per process) and
// brings back its exit status and the debugger output it produced.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct childResult {
    int status = -1;                // the scenario's return value, or -1 when it crashed
    std::vector<std::string> lines; // debugger output lines, then what the scenario reported
    std::string report;             // text the scenario wrote through childReport
};

// Calls scenario() in a forked child with the debugger output routed back to the parent.
childResult runInChild(const std::function<int()>& scenario, int timeoutSeconds = 120);
// From inside a scenario: text for the parent (childResult::report).
void childReport(const std::string& text);
