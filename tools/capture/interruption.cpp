/*
 * Stores the first stop signal in a flag that interruptionSignal hands to whoever polls it; the
 * handler does nothing else, so it stays within what a signal handler may do.
 */
#include "interruption.h"

#include <csignal>
#include <initializer_list>

namespace {
volatile std::sig_atomic_t caught = 0;

void onSignal(int signal) {
    if (caught == 0) caught = signal;
}
} // namespace

void catchInterruptions() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a blocking read or write that the signal lands in could fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the capture (nohup) stays ignored.
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

const char* interruptionName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int interruptionSignal() {
    return caught;
}
