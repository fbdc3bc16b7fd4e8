// One hidden window with a windowed device of our Direct3D 9 stand-in, made the way the show
// makes its own: the GL context of every test that renders, and of the GL tools.
#pragma once

#include "d3d9/d3d9.h"
#include "win/window.h"

#include <string>

namespace gltest {

struct deviceOptions {
    UINT width = 64, height = 64;          // back buffer
    int clientWidth = 0, clientHeight = 0; // the window's client area; 0: the back buffer's size
    bool depth = true;                     // a D24S8 depth-stencil surface
    bool hidden = true;                    // no window on the screen
    bool fullscreen = false;
    UINT backBuffers = 1;
    const char* title = "test";
    WNDPROC windowProc = DefWindowProcA; // messages of the window
    DWORD style = WS_POPUP;
};

class glDevice {
  public:
    explicit glDevice(const deviceOptions& options = {});
    ~glDevice();
    glDevice(const glDevice&) = delete;
    glDevice& operator=(const glDevice&) = delete;

    bool ok() const { return device != nullptr; }
    std::string error; // why there is no device

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

} // namespace gltest
