// SIGINT and SIGTERM ask the capture to stop at the end of the frame being rendered; the capture
// then ends its outputs cleanly.
#pragma once

// Installs the handlers (and ignores SIGPIPE and SIGXFSZ, so that a broken pipe or a file size
// limit is an error to report, not a silent death).
void catchInterruptions();
// The signal that asked to stop, or 0.
int interruptionSignal();
