/*
 * Gathers debug output in one string shared by the whole process, which a new logCapture empties
 * before it installs the sink; lines() and contains() split that string afresh on each call.
 */
#include "log/logcapture.h"

#include "kernel/kernel.h"

namespace {
std::string captured;
void collect(const char* text, void*) {
    captured += text;
}
} // namespace

logCapture::logCapture() {
    captured.clear();
    kernel::setDebugOutputSink(collect, nullptr);
}

logCapture::~logCapture() {
    kernel::setDebugOutputSink(nullptr, nullptr);
}

std::vector<std::string> logCapture::lines() const {
    std::vector<std::string> result;
    std::size_t from = 0, end;
    // Text after the last newline is left out: "a\nb" gives only "a".
    while ((end = captured.find('\n', from)) != std::string::npos) {
        result.push_back(captured.substr(from, end - from));
        from = end + 1;
    }
    return result;
}

bool logCapture::contains(const std::string& line) const {
    for (const std::string& l : lines())
        if (l == line) return true;
    return false;
}

void logCapture::clear() {
    captured.clear();
}
