/*
 * Opens a window and puts a Direct3D 9 device on it. The constructor works through window,
 * Direct3D object and device, and stops at the first failure with the reason in error and device
 * still null, which is what ok() reports. The destructor releases whatever was reached, in reverse
 * order.
 */
#include "gl/glcontext.h"

#include <cstdio>
#include <vector>

namespace gltest {

namespace {
// One window class for each window procedure asked for.
std::string windowClassFor(WNDPROC procedure) {
    // The position in this list is the class name's suffix, so entries must keep their order. The
    // first procedure gets zanthopia-test-0, and asking for it again finds index 0 and registers
    // nothing.
    static std::vector<WNDPROC> registered;
    std::size_t index = 0;
    while (index < registered.size() && registered[index] != procedure)
        ++index;
    const std::string name = "zanthopia-test-" + std::to_string(index);
    if (index == registered.size()) {
        WNDCLASSEXA c{};
        c.cbSize = 48;
        c.style = CS_CLASSDC;
        c.lpfnWndProc = procedure;
        c.lpszClassName = name.c_str();
        RegisterClassExA(&c);
        registered.push_back(procedure);
    }
    return name;
}
} // namespace

glDevice::glDevice(const deviceOptions& o) {
    win::setHeadless(o.hidden);
    const std::string windowClass = windowClassFor(o.windowProc);
    // Each axis falls back on its own: 0 x 100 with a 64 x 64 back buffer gives 64 x 100.
    const int cw = o.clientWidth ? o.clientWidth : static_cast<int>(o.width);
    const int ch = o.clientHeight ? o.clientHeight : static_cast<int>(o.height);
    window = CreateWindowExA(0, windowClass.c_str(), o.title, o.style, 0, 0, cw, ch, nullptr, nullptr,
                             nullptr, nullptr);
    if (!window) {
        error = "no window";
        return;
    }
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        error = "no Direct3D object (no display or no OpenGL 3.3)";
        return;
    }
    if (!o.hidden) ShowWindow(window, SW_SHOWNORMAL);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = o.width;
    p.BackBufferHeight = o.height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = o.backBuffers;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = o.fullscreen ? FALSE : TRUE;
    p.EnableAutoDepthStencil = o.depth ? TRUE : FALSE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = o.fullscreen ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (o.fullscreen) {
        // A windowed device leaves the refresh rate at 0, as Direct3D 9 requires.
        D3DDISPLAYMODE mode{};
        d3d->GetAdapterDisplayMode(0, &mode);
        p.FullScreen_RefreshRateInHz = mode.RefreshRate;
    }
    const HRESULT hr =
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "CreateDevice failed: 0x%08X", static_cast<unsigned>(hr));
        error = text;
        // ok() tests only this pointer, so a failure must leave it null.
        device = nullptr;
    }
}

glDevice::~glDevice() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
}

} // namespace gltest
