// The system's Direct3DCreate9, and the program's test hook that makes its devices fail.
#define ZT_D3D9_IMPLEMENTATION
#include "d3d9/d3d9.h"

#include <cstdlib>

namespace {
// Answers as the system's object does, except that no device can be made.
class failingDirect3D final : public IDirect3D9 {
  public:
    // Takes over the caller's reference to the system object without an AddRef of its own; the
    // last Release below gives it back.
    explicit failingDirect3D(IDirect3D9* system) : system(system) {}

    HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
        return system->QueryInterface(riid, object);
    }
    // Counts only references to this wrapper. The system object's count stays out of it, since the
    // wrapper holds one reference there however many its own callers hold.
    ULONG WINAPI AddRef() override { return ++references; }
    ULONG WINAPI Release() override {
        // Kept in a local because the member is gone after delete this, yet the new count must
        // still be returned. From 1, an AddRef gives 2, the first Release returns 1, and the
        // second returns 0 and frees both objects.
        const ULONG left = --references;
        if (left == 0) {
            system->Release();
            delete this;
        }
        return left;
    }
    HRESULT WINAPI RegisterSoftwareDevice(void* initialize) override {
        return system->RegisterSoftwareDevice(initialize);
    }
    UINT WINAPI GetAdapterCount() override { return system->GetAdapterCount(); }
    HRESULT WINAPI GetAdapterIdentifier(UINT adapter, DWORD flags,
                                        D3DADAPTER_IDENTIFIER9* identifier) override {
        return system->GetAdapterIdentifier(adapter, flags, identifier);
    }
    UINT WINAPI GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        return system->GetAdapterModeCount(adapter, format);
    }
    HRESULT WINAPI EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                    D3DDISPLAYMODE* displayMode) override {
        return system->EnumAdapterModes(adapter, format, mode, displayMode);
    }
    HRESULT WINAPI GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        return system->GetAdapterDisplayMode(adapter, mode);
    }
    HRESULT WINAPI CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                   WINBOOL windowed) override {
        // This and the other capability queries give the system's real answers, so a caller that
        // picks its settings from them gets as far as CreateDevice before anything fails.
        return system->CheckDeviceType(adapter, type, display, backBuffer, windowed);
    }
    HRESULT WINAPI CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT format) override {
        return system->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
    }
    HRESULT WINAPI CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                              WINBOOL windowed, D3DMULTISAMPLE_TYPE samples,
                                              DWORD* qualities) override {
        return system->CheckDeviceMultiSampleType(adapter, type, format, windowed, samples, qualities);
    }
    HRESULT WINAPI CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                          D3DFORMAT target, D3DFORMAT depth) override {
        return system->CheckDepthStencilMatch(adapter, type, adapterFormat, target, depth);
    }
    HRESULT WINAPI CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                               D3DFORMAT target) override {
        return system->CheckDeviceFormatConversion(adapter, type, source, target);
    }
    HRESULT WINAPI GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        return system->GetDeviceCaps(adapter, type, caps);
    }
    HMONITOR WINAPI GetAdapterMonitor(UINT adapter) override { return system->GetAdapterMonitor(adapter); }
    HRESULT WINAPI CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                IDirect3DDevice9** device) override {
        // Every argument but the out pointer is ignored, so no choice of adapter, type or window
        // avoids the failure. The pointer is cleared so that the caller is not left with a stale
        // device.
        if (device) *device = nullptr;
        return D3DERR_NOTAVAILABLE;
    }

  private:
    IDirect3D9* system;
    // Starts at 1 for the pointer that create hands out.
    ULONG references = 1;
};
} // namespace

namespace d3d9 {
// Either result carries one reference, which the caller gives up with Release; nullptr means the
// system made no object.
IDirect3D9* create(UINT sdkVersion) {
    IDirect3D9* system = Direct3DCreate9(sdkVersion);
    // The variable's presence alone counts, so a value of 0 also turns the failure on. It is read
    // on each call.
    if (!system || !std::getenv("ZANTHOPIA_TEST_FAIL_DEVICE")) return system;
    return new failingDirect3D(system);
}
} // namespace d3d9
