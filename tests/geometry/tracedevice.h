// A `device` over the trace recorder's Direct3D 9 device, and the debugger output of a test.
#pragma once

#include "d3d9/trace/trace.h"
#include "display/device.h"
#include "log/logcapture.h"

#include <memory>
#include <string>
#include <vector>

struct traceDevice {
    traceDevice();
    ~traceDevice();
    d3d9trace::recorder trace;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* d3dDevice = nullptr;
    ::device* dev = nullptr;
};
