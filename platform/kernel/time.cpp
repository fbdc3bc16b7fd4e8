// The one time source behind the performance counter, the tick count (counters.cpp) and Sleep.
#include "kernel/kernel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
std::atomic<bool> virtualOn{false};
std::atomic<std::int64_t> virtualNow{0};
std::thread::id clockOwner; // the thread that switched to virtual time and moves it

// Other threads' Sleep waits for virtual time to move this far, so a polling thread keeps the
// pace of the virtual clock instead of spinning.
std::mutex moved;
std::condition_variable timeMoved;

void notifyMoved() {
    std::lock_guard<std::mutex> lock(moved);
    timeMoved.notify_all();
}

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
    clockOwner = std::this_thread::get_id();
    virtualOn.store(true, std::memory_order_release);
}

bool virtualTime() { return virtualOn.load(std::memory_order_acquire); }

void setVirtualTime(std::int64_t ns) {
    std::int64_t current = virtualNow.load();
    while (ns > current && !virtualNow.compare_exchange_weak(current, ns)) {
    }
    notifyMoved();
}

void advanceVirtualTime(std::int64_t ns) {
    if (ns > 0) virtualNow.fetch_add(ns, std::memory_order_acq_rel);
    notifyMoved();
}
} // namespace kernel

void Sleep(DWORD milliseconds) {
    if (!kernel::virtualTime()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    // Virtual time: the thread that moves the clock never waits for it. Any other thread waits
    // until the clock has moved by the interval, or briefly in real time so it never hangs.
    if (std::this_thread::get_id() == clockOwner) return;
    const std::int64_t until = virtualNow.load() + static_cast<std::int64_t>(milliseconds) * 1000000;
    std::unique_lock<std::mutex> lock(moved);
    timeMoved.wait_for(lock, std::chrono::milliseconds(100), [until] { return virtualNow.load() >= until; });
}
