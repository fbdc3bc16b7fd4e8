// Threads for the mixer: detached pthreads, raised to the best priority the system allows.
#include "kernel/kernel.h"

#include <pthread.h>
#include <sched.h>

#include <new>

namespace {
// What a HANDLE points to. The caller owns it until CloseHandle; the running thread never reads
// it, so closing early does not disturb the thread.
struct threadRecord {
    pthread_t id;
    threadProc proc;
    void* parameter;
};

// A separate block from the record because the new thread takes ownership of it and frees it.
struct startArgs {
    threadProc proc;
    void* parameter;
};

void* threadMain(void* raw) {
    // Copied and freed before proc runs, so nothing is held however long proc takes.
    startArgs args = *static_cast<startArgs*>(raw);
    delete static_cast<startArgs*>(raw);
    args.proc(args.parameter);
    return nullptr;
}
} // namespace

HANDLE CreateThread(void*, std::size_t stackSize, threadProc proc, void* parameter, DWORD, DWORD* threadId) {
    auto* record = new (std::nothrow) threadRecord{{}, proc, parameter};
    auto* args = new (std::nothrow) startArgs{proc, parameter};
    if (!record || !args) {
        delete record;
        delete args;
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize) pthread_attr_setstacksize(&attributes, stackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int failed = pthread_create(&record->id, &attributes, threadMain, args);
    pthread_attr_destroy(&attributes);
    if (failed) {
        delete record;
        // No thread started, so the arguments still belong to this function.
        delete args;
        return nullptr;
    }
    // The id is just the low 32 bits of the record's address, not the pthread id.
    if (threadId) *threadId = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(record));
    return record;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (!thread) return FALSE;
    auto* record = static_cast<threadRecord*>(thread);
    if (priority < THREAD_PRIORITY_HIGHEST) return TRUE;
    // Real-time round-robin where the system grants it; otherwise the thread stays as it is.
    sched_param parameter{};
    // On Linux the round-robin maximum is 99, so time-critical gets 99 and priorities from 2 to 14
    // get 49.
    parameter.sched_priority = priority >= THREAD_PRIORITY_TIME_CRITICAL ? sched_get_priority_max(SCHED_RR)
                                                                        : sched_get_priority_max(SCHED_RR) / 2;
    pthread_setschedparam(record->id, SCHED_RR, &parameter);
    return TRUE;
}

// The handle must not be used again afterwards; a null one is accepted.
BOOL CloseHandle(HANDLE handle) {
    delete static_cast<threadRecord*>(handle);
    return TRUE;
}
