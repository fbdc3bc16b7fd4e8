// The one time source behind the performance counter, the tick count and Sleep.
#include "kernel/kernel.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> virtualOn{false};
std::atomic<std::int64_t> virtualNow{0};

std::int64_t realNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

namespace kernel {
std::int64_t nowNanoseconds() {
    return virtualOn.load(std::memory_order_acquire) ? virtualNow.load(std::memory_order_acquire) : realNow();
}

void useVirtualTime() {
    if (virtualOn.load()) return;
    virtualNow.store(realNow());
    virtualOn.store(true, std::memory_order_release);
}

bool virtualTime() { return virtualOn.load(std::memory_order_acquire); }

void setVirtualTime(std::int64_t ns) {
    std::int64_t current = virtualNow.load();
    while (ns > current && !virtualNow.compare_exchange_weak(current, ns)) {
    }
}

void advanceVirtualTime(std::int64_t ns) {
    if (ns > 0) virtualNow.fetch_add(ns, std::memory_order_acq_rel);
}
} // namespace kernel

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    count->QuadPart = kernel::nowNanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* counts) {
    counts->QuadPart = 1000000000;
    return TRUE;
}

DWORD GetTickCount() { return static_cast<DWORD>(kernel::nowNanoseconds() / 1000000); }

void Sleep(DWORD milliseconds) {
    if (kernel::virtualTime()) return; // virtual time: nothing to wait for
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
