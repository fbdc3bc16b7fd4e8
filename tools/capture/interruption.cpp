#include "interruption.h"

#include <csignal>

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
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int interruptionSignal() {
    return caught;
}
