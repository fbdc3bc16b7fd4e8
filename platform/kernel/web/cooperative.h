// The browser build's threads: cooperative threads on the page's one thread (emscripten fibers).
// A thread runs until it sleeps or waits; the main thread lets the others run whenever it sleeps
// or waits itself. What the system shares between threads (flags, atomics) keeps working because
// no thread is ever interrupted between two of its steps.
#pragma once

#include <cstdint>

namespace kernel::web {
bool onMainThread();
// Main thread: runs every other thread that is due, each until it sleeps or waits again.
// Another thread: hands control back to the main thread until it is due again.
void runOtherThreads();
// The current thread sleeps for the interval (real or virtual time, as kernel.h says).
void sleepThread(std::int64_t nanoseconds);
// The earliest real time (nanoseconds of the time source) at which a sleeping thread is due; -1
// when no thread sleeps on real time.
std::int64_t nextWake();
// Main thread: a present has just waited for the display's next frame; the Sleep the show makes
// after it then only lets the other threads run, so a frame's waits end at that display frame.
void frameWaited();
// The real time of the time source's clock, also while virtual time is on (sleeping threads are
// due by real time at the latest, as natively).
std::int64_t realNanoseconds();
} // namespace kernel::web
