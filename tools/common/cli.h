// The command line every tool speaks, on CLI11: `--opt value` and `--opt=value`, `--` to end the
// options, a repeated option takes its last value, `--help` (to stdout, status 0), `--version` (status 0),
// errors that name the option on stderr with status 2, and progress lines on stderr only when it is a
// terminal (or asked for with --progress).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace toolcli {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1; // the work itself failed (where a tool tells this apart)
constexpr int exitUsage = 2;   // bad command line, unreadable or refused input, a write failure

// "xmrender (zanthopia) 1.0.0" and, when built from a checkout, "commit 0123456789ab".
std::string versionText(const std::string& tool);

class commandLine {
  public:
    // The tool's name (as in its messages) and a paragraph saying what it does.
    commandLine(std::string tool, const std::string& description);

    CLI::App app;

    // The "Usage:" line's words after the tool's name, when CLI11's own would not be clear.
    void usage(const std::string& words);
    // Adds --progress: progress lines even when stderr is not a terminal.
    void addProgressOption();
    // Parses; -1 when the tool goes on, else the status to exit with (help and version printed,
    // or the error reported).
    int parse(int argc, char** argv);
    // Whether to print progress lines.
    bool progress() const;

    const std::string& name() const { return tool; }

  private:
    std::string tool;
    bool forcedProgress = false;
    CLI::Formatter* usageFormat = nullptr; // owned by app
};

// A check for an option taking a whole decimal number from lo to hi: "not a whole number: 1.5",
// "not a number from 1 to 8: 9" (hexadecimal, octal and binary spellings are refused too).
CLI::Validator wholeNumber(long long lo, long long hi);
// Whether text is a plain decimal number ("12", "0.25", "-3"): no hexadecimal, exponent, inf or nan.
bool isDecimal(const std::string& text);

// A size "WxH" (like 800x600), each side a decimal number from lo to hi; false when the text is
// not one.
bool parseSize(const std::string& text, int lo, int hi, int& width, int& height);

// "tool: message" on stderr; returns exitUsage.
int fail(const std::string& tool, const std::string& message);

} // namespace toolcli
