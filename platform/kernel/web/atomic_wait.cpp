// Waiting on an atomic (std::atomic::wait) with cooperative threads: a waiting thread lets the
// others run until somebody notifies, where a native build would block its own thread. These are
// the waiting and notifying entry points of the C++ library, provided by the platform in the
// browser build (the library's own would wait forever on a single thread).
#include "kernel/web/cooperative.h"

#include <atomic>
#include <cstdint>

namespace {
std::int64_t notifications = 0; // every notify moves it: a waiter that took a monitor sees the change
}

namespace std {
inline namespace __2 {
using contention = long long;
using contentionAtomic = __cxx_atomic_impl<long long, __cxx_atomic_base_impl<long long>>;

void __cxx_atomic_notify_one(void const volatile*) {
    ++notifications;
}
void __cxx_atomic_notify_all(void const volatile*) {
    ++notifications;
}
contention __libcpp_atomic_monitor(void const volatile*) {
    return notifications;
}
void __libcpp_atomic_wait(void const volatile*, contention monitor) {
    if (notifications != monitor) return;
    kernel::web::runOtherThreads(); // the value is tested again by the caller
}
void __cxx_atomic_notify_one(contentionAtomic const volatile*) {
    ++notifications;
}
void __cxx_atomic_notify_all(contentionAtomic const volatile*) {
    ++notifications;
}
contention __libcpp_atomic_monitor(contentionAtomic const volatile*) {
    return notifications;
}
void __libcpp_atomic_wait(contentionAtomic const volatile*, contention monitor) {
    if (notifications != monitor) return;
    kernel::web::runOtherThreads();
}
} // namespace __2
} // namespace std
