// The performance counter and the tick count: readings of the time source (kernel::nowNanoseconds),
// the same on the desktop and in the browser.
#include "kernel/kernel.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    count->QuadPart = kernel::nowNanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* counts) {
    counts->QuadPart = 1000000000;
    return TRUE;
}

DWORD GetTickCount() {
    return static_cast<DWORD>(kernel::nowNanoseconds() / 1000000);
}
