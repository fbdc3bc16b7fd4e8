// CreateThread in the browser: cooperative threads on emscripten fibers (see cooperative.h).
#include "kernel/kernel.h"
#include "kernel/web/cooperative.h"

#include <emscripten/fiber.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {
constexpr std::size_t defaultStack = 1 << 20;      // C stack of a thread
constexpr std::size_t asyncifyStack = 256 << 10;   // where a thread's call stack is kept while it waits
constexpr std::int64_t virtualWaitCap = 100000000; // 100 ms of real time, as natively

struct cooperativeThread {
    emscripten_fiber_t fiber{};
    threadProc proc = nullptr;
    void* parameter = nullptr;
    std::vector<char> cStack, asyncStack;
    bool finished = false;
    bool onVirtualTime = false;
    std::int64_t wakeReal = 0;    // due at this real time
    std::int64_t wakeVirtual = 0; // or, on virtual time, when the clock reaches this
};

emscripten_fiber_t mainFiber{};
std::vector<char> mainAsyncStack;
bool mainReady = false;
std::vector<cooperativeThread*> threads; // records live until their handle is closed and they ended
cooperativeThread* running = nullptr;

void threadEntry(void* raw) {
    auto* thread = static_cast<cooperativeThread*>(raw);
    thread->proc(thread->parameter);
    thread->finished = true;
    emscripten_fiber_swap(&thread->fiber, &mainFiber); // never resumed
}

bool due(const cooperativeThread& t) {
    if (t.finished) return false;
    const std::int64_t real = kernel::web::realNanoseconds();
    if (t.onVirtualTime) return kernel::nowNanoseconds() >= t.wakeVirtual || real >= t.wakeReal;
    return real >= t.wakeReal;
}

struct threadHandle {
    cooperativeThread* thread;
};
} // namespace

namespace kernel::web {
bool onMainThread() {
    return running == nullptr;
}

void runOtherThreads() {
    if (running) {
        cooperativeThread* self = running;
        emscripten_fiber_swap(&self->fiber, &mainFiber);
        return;
    }
    for (std::size_t i = 0; i < threads.size(); ++i) {
        cooperativeThread* t = threads[i];
        if (!due(*t)) continue;
        running = t;
        emscripten_fiber_swap(&mainFiber, &t->fiber);
        running = nullptr;
    }
}

void sleepThread(std::int64_t nanoseconds) {
    cooperativeThread* self = running;
    if (!self) return;
    self->onVirtualTime = kernel::virtualTime();
    const std::int64_t real = kernel::web::realNanoseconds();
    if (self->onVirtualTime) {
        self->wakeVirtual = kernel::nowNanoseconds() + nanoseconds;
        self->wakeReal = real + std::min(nanoseconds, virtualWaitCap);
    } else {
        self->wakeReal = real + nanoseconds;
    }
    emscripten_fiber_swap(&self->fiber, &mainFiber);
}

std::int64_t nextWake() {
    std::int64_t next = -1;
    for (const cooperativeThread* t : threads)
        if (!t->finished && (next < 0 || t->wakeReal < next)) next = t->wakeReal;
    return next;
}
} // namespace kernel::web

HANDLE CreateThread(void*, std::size_t stackSize, threadProc proc, void* parameter, DWORD, DWORD* threadId) {
    if (!kernel::web::onMainThread() || !proc) return nullptr; // threads are started by the main thread
    if (!mainReady) {
        mainAsyncStack.resize(asyncifyStack);
        emscripten_fiber_init_from_current_context(&mainFiber, mainAsyncStack.data(), mainAsyncStack.size());
        mainReady = true;
    }
    auto* thread = new (std::nothrow) cooperativeThread;
    auto* handle = new (std::nothrow) threadHandle{thread};
    if (!thread || !handle) {
        delete thread;
        delete handle;
        return nullptr;
    }
    thread->proc = proc;
    thread->parameter = parameter;
    thread->cStack.resize(stackSize ? std::max<std::size_t>(stackSize, 64 << 10) : defaultStack);
    thread->asyncStack.resize(asyncifyStack);
    emscripten_fiber_init(&thread->fiber, threadEntry, thread, thread->cStack.data(), thread->cStack.size(),
                          thread->asyncStack.data(), thread->asyncStack.size());
    thread->wakeReal = 0; // due at once, as a new thread starts running
    threads.push_back(thread);
    if (threadId) *threadId = static_cast<DWORD>(threads.size());
    return handle;
}

// There is one thread of the page to run on: priorities only order nothing.
BOOL SetThreadPriority(HANDLE thread, int) {
    return thread ? TRUE : FALSE;
}

// Only the handle goes: the thread itself runs on (detached, as natively). A finished thread's
// stacks stay until the process ends, which for the show is never.
BOOL CloseHandle(HANDLE handle) {
    delete static_cast<threadHandle*>(handle);
    return TRUE;
}
