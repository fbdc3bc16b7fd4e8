// Stand-in for the KERNEL32 services the show uses, on Linux.
//
// [SECTION] Basic types      the integer and handle types shared by every platform header
// [SECTION] Time             performance counter, tick count, Sleep; one time source, real or virtual
// [SECTION] Threads          a thread at the highest priority the system grants
// [SECTION] Diagnostics      debugger output, the last error and its text
// [SECTION] Arithmetic       MulDiv
#pragma once

#include <cstddef>
#include <cstdint>

// [SECTION] Basic types
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using HANDLE = void*;
using HINSTANCE = struct instanceHandle*; // what the process entry stores; opaque
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    std::int64_t QuadPart;
};

// [SECTION] Time
// All time comes from one source. It is the monotonic wall clock unless virtual time is switched on,
// after which it stands still except when advanced explicitly (offline capture). Under virtual
// time Sleep returns at once on the thread that switched it on (the one that moves the clock);
// on other threads it waits until the clock has moved by the interval (at most 100 ms of real
// time per call). The counter counts nanoseconds.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);    // always TRUE
BOOL QueryPerformanceFrequency(LARGE_INTEGER* counts); // 1,000,000,000 counts per second
DWORD GetTickCount();                                  // milliseconds of the time source, wrapping at 2^32
void Sleep(DWORD milliseconds);

namespace kernel {
std::int64_t nowNanoseconds();        // the time source's current value
void useVirtualTime();                // freeze the source at its current value; from now on it moves only when told
bool virtualTime();                   // whether virtual time is on
void setVirtualTime(std::int64_t ns); // virtual time only: jump to ns (never backwards)
void advanceVirtualTime(std::int64_t ns);
// Virtual time from the next whole wrap of the tick count, so GetTickCount (which turns the
// morphing blob's shell) reads 0 at start-up and every offline run renders the same pictures.
inline void useVirtualTimeFromTickWrap() {
    useVirtualTime();
    constexpr std::int64_t tickWrapNs = (std::int64_t{1} << 32) * 1000000;
    setVirtualTime((nowNanoseconds() / tickWrapNs + 1) * tickWrapNs);
}
// The start of frame k at fps frames per second, in nanoseconds after the start of playback:
// rounded up, so the music's sample count at that time (44,100 a second, rounded down) is
// exactly the frame's first sample.
constexpr std::int64_t frameNanoseconds(std::int64_t frame, int fps) {
    return (frame * 1000000000 + fps - 1) / fps;
}
} // namespace kernel

// [SECTION] Threads
using threadProc = DWORD (*)(void* parameter);
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// Starts proc(parameter) on a new thread; returns a handle, or nullptr when no thread can be made.
// The thread runs detached: CloseHandle only releases the handle.
HANDLE CreateThread(void* security, std::size_t stackSize, threadProc proc, void* parameter, DWORD flags,
                    DWORD* threadId);
// Raises the thread to the highest scheduling the system grants for the priority; real-time
// scheduling refused by the system is not a failure (the thread keeps its normal priority).
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL CloseHandle(HANDLE handle);

// [SECTION] Diagnostics
// Without a debugger attached (and without ZANTHOPIA_DEBUG set) the text is dropped, as on Windows.
void OutputDebugStringA(const char* text);
DWORD GetLastError(); // the calling thread's errno
void SetLastError(DWORD code);

namespace kernel {
using debugSink = void (*)(const char* text, void* context);
// Tests route debugger output to their own sink; nullptr restores the default.
void setDebugOutputSink(debugSink sink, void* context);
// The system's text for an error code, or nullptr when it has none. Valid until the next call.
const char* systemErrorText(DWORD code);
} // namespace kernel

// [SECTION] Arithmetic
int MulDiv(int number, int numerator, int denominator); // number * numerator / denominator, rounded; -1 on /0
