// The device object: construction, frame control and render targets. Failures here are reported
// with this file's name.
#include "display/device.h"

#include "shell/debuglog.h"
#include "shell/exception.h"
#include "win/window.h"

#include <cstring>

namespace {
// The cached transforms start as zero matrices, not identity.
void zero(matrix4& m) {
    std::memset(m.m, 0, sizeof m.m);
}
} // namespace

device::device()
    : targetTextures{}, targetSurfaces{}, targetDepths{}, targetSizes{}, targetCount(0),
      d3dDevice(nullptr), presentParameters{}, caps{} {
    zero(projectionMatrix);
    zero(viewMatrix);
    zero(worldMatrix);
    zero(combinedMatrix);
}

device::device(IDirect3DDevice9* existing) : device() {
    d3dDevice = existing;
    if (!existing) return;
    existing->GetDeviceCaps(&caps);
    IDirect3DSurface9* backBuffer = nullptr;
    if (existing->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) == D3D_OK && backBuffer) {
        D3DSURFACE_DESC description{};
        if (backBuffer->GetDesc(&description) == D3D_OK) {
            presentParameters.BackBufferWidth = description.Width;
            presentParameters.BackBufferHeight = description.Height;
            presentParameters.BackBufferFormat = description.Format;
        }
        backBuffer->Release();
    }
}

// [SECTION] Frame control
void device::pumpMessages() {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message); // the window procedure's quit exception leaves from here
    }
}

void device::endScene() {
    d3dDevice->EndScene();
}

void device::present() {
    vok_d3d::checkD3d(d3dDevice->SetRenderTarget(0, targetSurfaces[0]));
    vok_d3d::checkD3d(d3dDevice->SetDepthStencilSurface(targetDepths[0]));
    d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (presentParameters.Windowed) Sleep(10);
}

// [SECTION] Render targets
int device::createTarget(int width, int height, int levels, D3DFORMAT format, int depthShareSlot) {
    (void)levels; // every target has one level
    debugLogFormat(&format, "Format som används");
    if (format == D3DFMT_X8R8G8B8) format = presentParameters.BackBufferFormat;
    const int n = targetCount;
    if (n >= maxTargets || width <= 0 || height <= 0 || depthShareSlot < -1 || depthShareSlot >= targetCount)
        vok_d3d::failLogic();
    // Sharing is decided against the back buffer's size, not the share slot's.
    const bool sharedDepth = depthShareSlot != -1 && width <= this->width() && height <= this->height();
    try {
        vok_d3d::checkD3d(d3dDevice->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                                   D3DPOOL_DEFAULT, &targetTextures[n], nullptr));
        vok_d3d::checkD3d(targetTextures[n]->GetSurfaceLevel(0, &targetSurfaces[n]));
        if (sharedDepth)
            targetDepths[n] = targetDepths[depthShareSlot];
        else
            vok_d3d::checkD3d(d3dDevice->CreateDepthStencilSurface(
                width, height, presentParameters.AutoDepthStencilFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                &targetDepths[n], nullptr));
    } catch (...) {
        // The slot is not taken: what the failed attempt made is let go, so the next target finds it clean.
        if (targetDepths[n] && !sharedDepth) targetDepths[n]->Release();
        if (targetSurfaces[n]) targetSurfaces[n]->Release();
        if (targetTextures[n]) targetTextures[n]->Release();
        targetDepths[n] = nullptr;
        targetSurfaces[n] = nullptr;
        targetTextures[n] = nullptr;
        throw;
    }
    debugLog("target %d har xres = %d och yres = %d!\n", n, width, height);
    targetSizes[n] = {static_cast<float>(width), static_cast<float>(height)};
    targetCount = n + 1;
    return n;
}

void device::beginTarget(int slot, D3DCOLOR colour, DWORD clearFlags) {
    if (slot < 0 || slot >= targetCount) vok_d3d::failLogic();
    vok_d3d::checkD3d(d3dDevice->SetRenderTarget(0, targetSurfaces[slot]));
    vok_d3d::checkD3d(d3dDevice->SetDepthStencilSurface(targetDepths[slot]));
    d3dDevice->BeginScene();
    if (clearFlags != 0) d3dDevice->Clear(0, nullptr, clearFlags, colour, 1.0f, 0);
}

void device::createShadowTarget() {
    try {
        createTarget(1024, 1024, 1, D3DFMT_G16R16, -1);
    } catch (...) {
        // Optional: the failure stays in the error record until a later one replaces it.
        debugLog("warning, shadowmaps aren't supported");
    }
}
