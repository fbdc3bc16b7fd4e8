// Shared pieces of the display tests: debugger output capture, a clean display state, and
// devices made the way the driver makes them.
#pragma once

#include "d3d9/trace/trace.h"
#include "display/device.h"
#include "log/logcapture.h"

#include <functional>
#include <string>
#include <vector>

// Windows hidden, SDL on its off-screen driver unless the test has a display, the module state
// of the display framework back to its start.
void resetDisplayState();

// The driver's fixed configuration with the dialog switched off.
setupConfig directConfig(int width = 800, int height = 600, int refreshRate = 75, bool windowed = false,
                         D3DFORMAT format = D3DFMT_X8R8G8B8);

// displayBase + setupDisplay, as the driver does it.
device* openDisplay(setupConfig config);

// Releases what a test's device holds, the Direct3D object and the show window.
void closeDisplay(device* d);

// The texts of errorRecord after a throw.
struct recordedFailure {
    std::string message, file;
};
recordedFailure lastFailure();

// What the process entry runs as the show in these tests (WinMain calls showMain).
extern std::function<void()> testShow;

// A flag or colour as the trace writes it: "8".
std::string argumentText(DWORD value);

// Every call of `method` fails with `result` while this lives (the recorder counts calls from its
// construction, so "the next call" is simplest said this way).
class failingCalls {
  public:
    failingCalls(d3d9trace::recorder& trace, std::string method, HRESULT result);
    ~failingCalls();

  private:
    d3d9trace::recorder& trace;
    std::string method;
};
