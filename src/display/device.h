// The display framework's centre: the setup configuration, the window and Direct3D object
// (displayBase), and `device`, which wraps the Direct3D 9 device with its present parameters,
// capabilities, render-target slots and cached transforms.
//
// [SECTION] Configuration   setupConfig, the record the driver fills
// [SECTION] Device          the device object: frame control, state helpers, render targets
// [SECTION] Display base    window + Direct3D object; the setup dialog ends in createDevice
// [SECTION] Module state    the one window, Direct3D object, working configuration and mode table
//
// Failures throw vok_d3d::exception: "auto throw(d3d)" after an examined Direct3D call that does
// not return D3D_OK, "auto throw(logic)" when a creation yields nothing. Results of state setters,
// BeginScene, EndScene, Clear and Present are not examined. Main thread only.
#pragma once

#include "d3d9/d3d9.h"
#include "geometry/vecmath.h"
#include "win/dialog.h"

// [SECTION] Configuration
struct setupConfig {
    bool useSetupDialog;           // show the setup dialog; false: this record's mode on adapter 0
    const char* title;             // carried along, read by nobody
    bool hardwareVertexProcessing; // honoured only when the adapter transforms and lights in hardware
    int width, height;             // back buffer in pixels, without the dialog
    int refreshRate;               // full-screen refresh rate in hertz, without the dialog
    D3DFORMAT format;              // display and back-buffer format, without the dialog
    bool windowed;
};

// [SECTION] Device
struct targetSize {
    float width, height; // pixels
};

class device {
  public:
    static constexpr int maxTargets = 100;

    device(); // every field zero, the matrices too
    // Wraps a Direct3D device made elsewhere (tests, tools): caps and back-buffer size and format
    // are read from it where it answers; there are no target slots (targetCount 0).
    explicit device(IDirect3DDevice9* existing);
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    // Back-buffer size from presentParameters, also when the window is smaller.
    int width() const { return static_cast<int>(presentParameters.BackBufferWidth); }
    int height() const { return static_cast<int>(presentParameters.BackBufferHeight); }

    // [SECTION] Frame control
    void pumpMessages(); // dispatches at most one pending message of the thread
    void endScene();
    void present(); // slot 0 back as target, Present, then Sleep(10) when windowed

    // [SECTION] State helpers (fixed Direct3D calls; results not examined)
    void setDepthTest(bool on); // on: also LESS and depth writes on
    void setDepthCompare(bool less);
    void setDepthWrite(bool on);
    void cullCounterClockwise();
    void cullClockwise();
    void cullNone();
    void setLighting(bool on);
    void setWireframe(bool on);
    void setAlphaBlend(bool on);
    void blendSourceColour(); // SRCCOLOR, INVSRCCOLOR
    void blendMultiply();     // ZERO, SRCCOLOR
    void blendAdd();          // ONE, ONE
    void setTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    void setMaterial(const D3DMATERIAL9* material);
    void resetMaterialAndShaders(); // default material, no shaders
    void resetStage(DWORD stage);   // wrap, linear filters, modulate texture by diffuse, identity transform
    void resetStages();             // every stage the adapter has; stages 1 and 2 disabled
    void setWorld(const matrix4* matrix);
    void setView(const matrix4* matrix);
    void setProjection(const matrix4* matrix);
    matrix4* worldViewProjection(); // (world x view) x projection of the cached copies
    void setTextureTransform(DWORD stage, const matrix4* matrix);
    // nullptr without vertex shader 2.0 (the one shader test, also for pixel shaders) or on failure.
    IDirect3DVertexShader9* createVertexShader(const DWORD* tokens);
    IDirect3DPixelShader9* createPixelShader(const DWORD* tokens);

    // [SECTION] Render targets
    // A new slot with a render-target texture (X8R8G8B8 means the back-buffer format) and its
    // depth-stencil surface: that of depthShareSlot when not -1 and the size fits the back buffer,
    // otherwise its own. levels is not used (one level). Returns the slot. "auto throw(logic)" when all
    // 100 slots are taken or the share slot does not exist; a failed attempt leaves no slot behind.
    int createTarget(int width, int height, int levels, D3DFORMAT format, int depthShareSlot);
    // Selects the slot's surfaces, begins the scene and clears with the flags (0: no clear).
    // "auto throw(logic)" for a slot that was never created.
    void beginTarget(int slot, D3DCOLOR colour, DWORD clearFlags);
    // The 1024 x 1024 G16R16 target tried at device creation; a failure is only logged.
    void createShadowTarget();

    // Fields in the framework's order.
    IDirect3DTexture9* targetTextures[maxTargets]; // slot 0 empty
    IDirect3DSurface9* targetSurfaces[maxTargets]; // slot 0: the back buffer
    IDirect3DSurface9* targetDepths[maxTargets]; // slot 0: the automatic depth-stencil surface; may be shared
    targetSize targetSizes[maxTargets];
    matrix4 projectionMatrix; // last set through the framework
    matrix4 viewMatrix;
    matrix4 worldMatrix;
    matrix4 combinedMatrix; // last worldViewProjection
    int targetCount;
    IDirect3DDevice9* d3dDevice;
    D3DPRESENT_PARAMETERS presentParameters;
    D3DCAPS9 caps;
};

// [SECTION] Display base
class displayBase {
  public:
    displayBase(); // window class "%", the hidden window "VOKD3D", the Direct3D object
    // The setup dialog (or the configuration's own mode on adapter 0); returns the device.
    device* setupDisplay(setupConfig* configuration);
};

// The device for displayModes entry (adapter, mode), in the working configuration's window mode.
device* createDevice(int adapter, int mode);

// Window procedure of the show window: Escape, WM_CLOSE and WM_DESTROY throw
// vok_d3d::quitException(1).
LRESULT showWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The setup dialog (resource 103). Returns FALSE for every message.
INT_PTR setupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Reads the selected resolution and refresh rate back from the dialog and finds the first entry
// of the adapter's modes that has them: true and *modeIndex, or false (and -1) when nothing is
// selected or no entry matches.
bool readDialogChoices(int adapter, int* width, int* height, int* refreshRate, int* modeIndex, HWND dialog);

namespace setupDialog {
constexpr int resourceId = 103;
constexpr int adapterList = 1009;
constexpr int resolutionList = 1010;
constexpr int refreshList = 1011;
constexpr int fullscreenBox = 1013;
} // namespace setupDialog

// [SECTION] Module state
namespace displayState {
constexpr int maxAdapters = 5;
constexpr int maxModes = 100;
// Entry (adapter, mode) as EnumAdapterModes gave it; never-filled entries are zero. Adapters past
// the fifth are not listed by the dialog, and modes past the hundredth are not enumerated.
extern D3DDISPLAYMODE displayModes[maxAdapters][maxModes];
extern setupConfig workingConfig; // starts all zero
extern HWND showWindow;
extern IDirect3D9* direct3d;
extern device* createdDevice; // the device the dialog created
} // namespace displayState
