// The one time source behind the performance counter, the tick count and Sleep, in the browser:
// performance.now(). Sleep on the main thread yields to the page (ASYNCIFY) and runs the
// cooperative threads that are due; on those threads it hands control back.
#include "kernel/kernel.h"
#include "kernel/web/cooperative.h"

#include <emscripten.h>

#include <algorithm>

namespace {
bool virtualOn = false;
bool presentWaited = false; // frameWaited, until the next Sleep on the main thread
std::int64_t virtualNow = 0;

std::int64_t realNow() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1e6); // milliseconds with fractions
}
} // namespace

namespace kernel {
std::int64_t nowNanoseconds() {
    return virtualOn ? virtualNow : realNow();
}

void useVirtualTime() {
    if (virtualOn) return;
    virtualNow = realNow();
    virtualOn = true;
}

bool virtualTime() {
    return virtualOn;
}

void setVirtualTime(std::int64_t ns) {
    virtualNow = std::max(virtualNow, ns);
}

void advanceVirtualTime(std::int64_t ns) {
    if (ns > 0) virtualNow += ns;
}
} // namespace kernel

void kernel::web::frameWaited() {
    presentWaited = true;
}

std::int64_t kernel::web::realNanoseconds() {
    return realNow();
}

void Sleep(DWORD milliseconds) {
    const std::int64_t interval = static_cast<std::int64_t>(milliseconds) * 1000000;
    if (!kernel::web::onMainThread()) {
        kernel::web::sleepThread(interval);
        return;
    }
    kernel::web::runOtherThreads();
    if (kernel::virtualTime()) return; // the thread that moves the clock never waits for it
    if (presentWaited) {               // the display's frame paced this one already
        presentWaited = false;
        return;
    }
    // Wait in steps that end when a cooperative thread is due, so the mixer keeps its pace.
    const std::int64_t until = realNow() + interval;
    do {
        std::int64_t wake = until;
        const std::int64_t next = kernel::web::nextWake();
        if (next >= 0) wake = std::min(wake, next);
        emscripten_sleep(static_cast<unsigned>(std::max<std::int64_t>(0, (wake - realNow()) / 1000000)));
        kernel::web::runOtherThreads();
    } while (realNow() < until);
}
