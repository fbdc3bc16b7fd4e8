#include "tracedevice.h"

#include "kernel/kernel.h"

#include <stdexcept>

namespace {
std::string captured;
void collect(const char* text, void*) {
    captured += text;
}
} // namespace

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

traceDevice::~traceDevice() {
    delete dev;
    if (d3dDevice) d3dDevice->Release();
    if (direct3d) direct3d->Release();
}

logCapture::logCapture() {
    captured.clear();
    kernel::setDebugOutputSink(collect, nullptr);
}
logCapture::~logCapture() {
    kernel::setDebugOutputSink(nullptr, nullptr);
}

std::vector<std::string> logCapture::lines() const {
    std::vector<std::string> result;
    std::size_t from = 0, end;
    while ((end = captured.find('\n', from)) != std::string::npos) {
        result.push_back(captured.substr(from, end - from));
        from = end + 1;
    }
    return result;
}
