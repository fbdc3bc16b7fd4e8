// SIGINT, SIGTERM and SIGHUP ask the capture to stop at the end of the frame being rendered; the
// capture then ends its outputs cleanly.
#pragma once

// Ignores SIGPIPE and SIGXFSZ: a broken pipe or a file size limit is an error to report, not a
// silent death.
void ignoreWriteSignals();
// Installs the handlers of SIGINT, SIGTERM and SIGHUP (those not ignored when the capture started).
void catchInterruptions();
// The signal that asked to stop, or 0.
int interruptionSignal();
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* interruptionName(int signal);
