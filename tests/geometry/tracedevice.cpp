/*
 * Sets up a windowed 640 by 480 Direct3D 9 device and wraps it in a `device`, throwing if creation
 * fails. The call record is cleared last, so tests count only their own calls.
 */
#include "tracedevice.h"

#include "kernel/kernel.h"

#include <stdexcept>

traceDevice::traceDevice() {
    direct3d = Direct3DCreate9(31);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (!direct3d || direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                            &parameters, &d3dDevice) != D3D_OK)
        throw std::runtime_error("no trace device");
    dev = new ::device(d3dDevice);
    trace.clearCalls();
}

// Tears down in reverse order of creation, because the wrapper was built on the Direct3D device.
traceDevice::~traceDevice() {
    delete dev;
    if (d3dDevice) d3dDevice->Release();
    if (direct3d) direct3d->Release();
}
