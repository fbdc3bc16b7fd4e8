// The show window, the Direct3D object, the setup dialog and device creation. Failures here are
// reported with this file's name.
#include "display/device.h"

#include "shell/debuglog.h"
#include "shell/entry.h"
#include "shell/exception.h"
#include "win/dialog.h"
#include "win/window.h"

#include <cstdio>
#include <memory>

namespace displayState {
// Shared between the dialog and createDevice: a mode index is only meaningful together with its
// adapter row, and a selection travels as that pair. Static storage starts at zero, so unfilled
// slots hold 0x0 at 0 Hz and match no real resolution when the whole row is searched.
D3DDISPLAYMODE displayModes[maxAdapters][maxModes];
// Has to be set before the code that reads it: format before fillResolutions enumerates, windowed
// and hardwareVertexProcessing before createDevice runs.
setupConfig workingConfig;
HWND showWindow;
IDirect3D9* direct3d;
// Carries the result out of the dialog, since setupDialogProc answers FALSE to every message and
// has no other way to hand back a pointer.
device* createdDevice;
} // namespace displayState

using namespace displayState;

namespace {

// [SECTION] Setup dialog resource 103
const char* const lameText = "lame people , such as zq/\"brumvex\" must quit right now";

// OK starts disabled and is enabled by a choice in the refresh list, the last step of adapter,
// resolution, rate. The adapter list must stay without LBS_SORT, because the position of an entry
// is used directly as the adapter number.
const dialogControl setupControls[] = {
    {controlKind::defPushButton, IDOK, "ff00ff", 183, 113, 63, 22, BS_FLAT | WS_TABSTOP | WS_DISABLED},
    {controlKind::pushButton, IDCANCEL, "glonk", 230, 40, 50, 12, BS_FLAT | WS_TABSTOP},
    {controlKind::staticText, -1, "pick your prefered device", 163, 15, 98, 10, 0},
    {controlKind::listBox, setupDialog::adapterList, "", 7, 17, 155, 32,
     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP},
    {controlKind::staticText, -1, "pick your prefered resolution", 102, 62, 104, 12, 0},
    {controlKind::listBox, setupDialog::resolutionList, "", 7, 63, 93, 88,
     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP},
    {controlKind::staticText, -1, "pick your prefered refreshrate", 172, 79, 116, 10, 0},
    {controlKind::listBox, setupDialog::refreshList, "", 141, 79, 27, 48,
     LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP},
    {controlKind::icon, -1, MAKEINTRESOURCEA(IDI_EXCLAMATION), 107, 119, 21, 20, 0},
    {controlKind::staticText, -1, lameText, 111, 142, 177, 9, 0},
    {controlKind::autoCheckBox, setupDialog::fullscreenBox, "Fullscreen", 215, 94, 55, 11,
     BS_FLAT | WS_TABSTOP},
};

const dialogTemplate setupTemplate = {
    setupDialog::resourceId,
    "VOK D3D9 Setupx",
    "Tahoma",
    8,
    295,
    158,
    false,
    setupControls,
    static_cast<int>(sizeof setupControls / sizeof setupControls[0]),
};

// Returns the list's raw answer, so callers that query must test for LB_ERR themselves.
LRESULT listMessage(HWND dialog, int list, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessageA(dialog, list, message, wParam, lParam);
}

void addString(HWND dialog, int list, const char* text) {
    listMessage(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// The text of the list's selected entry; false when nothing is selected.
bool selectedText(HWND dialog, int list, char* text, std::size_t capacity) {
    const LRESULT index = listMessage(dialog, list, LB_GETCURSEL);
    if (index == LB_ERR) return false;
    // LB_GETTEXTLEN leaves out the terminating zero, hence >= in the test below: with 32 bytes of
    // capacity a text of 31 characters still fits and one of 32 is refused.
    const LRESULT length = listMessage(dialog, list, LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR || static_cast<std::size_t>(length) >= capacity) return false;
    return listMessage(dialog, list, LB_GETTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text)) != LB_ERR;
}

// Also rejects LB_ERR (-1), which LB_GETCURSEL gives when no adapter is selected, so a raw
// selection can be passed in before it indexes displayModes.
bool validAdapter(LRESULT adapter) {
    return adapter >= 0 && adapter < maxAdapters;
}

// Runs on WM_INITDIALOG and needs the Direct3D object from displayBase's constructor. Entries are
// added in adapter order, so entry 0 is adapter 0 although its text begins with "1.".
void fillAdapters(HWND dialog) {
    vok_d3d::checkCreated(direct3d);
    listMessage(dialog, setupDialog::resolutionList, LB_RESETCONTENT);
    listMessage(dialog, setupDialog::refreshList, LB_RESETCONTENT);
    const UINT count = direct3d->GetAdapterCount();
    // Only adapters that fit the mode table are offered.
    for (UINT i = 0; i < count && i < static_cast<UINT>(maxAdapters); ++i) {
        D3DADAPTER_IDENTIFIER9 identifier{};
        vok_d3d::checkD3d(direct3d->GetAdapterIdentifier(i, 0, &identifier));
        identifier.Description[sizeof identifier.Description - 1] = '\0';
        // The 32 extra bytes cover what the format adds: with at most five adapters, "5. " takes 3
        // characters, " [65535]" takes 8 and the terminator 1, 12 in all.
        char text[sizeof identifier.Description + 32];
        std::snprintf(text, sizeof text, "%d. %s [%d]", static_cast<int>(i + 1), identifier.Description,
                      static_cast<int>(identifier.DriverVersion.u.HighPart & 0xFFFF));
        addString(dialog, setupDialog::adapterList, text);
    }
    // The check box handler flips this flag instead of reading the box, so it has to start out
    // agreeing with the unchecked box; otherwise the meaning would be inverted for the whole
    // dialog.
    workingConfig.windowed = true;
}

// Every resolution of the adapter once, at its first mode, in enumeration order.
void fillResolutions(HWND dialog, int adapter) {
    // Both lists are emptied because refresh rates belong to a resolution of the previously
    // selected adapter.
    listMessage(dialog, setupDialog::resolutionList, LB_RESETCONTENT);
    listMessage(dialog, setupDialog::refreshList, LB_RESETCONTENT);
    UpdateWindow(dialog);
    D3DDISPLAYMODE* modes = displayModes[adapter];
    // Each mode is stored at its own enumeration index, repeated resolutions included, since
    // fillRefreshRates and readDialogChoices later look for the other rates there. The second
    // bound keeps i inside the adapter's row of 100.
    for (UINT i = 0; i < direct3d->GetAdapterModeCount(adapter, workingConfig.format) && i < UINT(maxModes);
         ++i) {
        vok_d3d::checkD3d(direct3d->EnumAdapterModes(adapter, workingConfig.format, i, &modes[i]));
        // Compares sizes only, with the modes before this one. For 640x480 at 60 Hz, 640x480 at 75
        // Hz and 800x600 at 60 Hz, the list gets two entries, from slots 0 and 2, while slot 1
        // keeps the 75 Hz mode.
        bool seen = false;
        for (UINT j = 0; j < i && !seen; ++j)
            seen = modes[j].Width == modes[i].Width && modes[j].Height == modes[i].Height;
        if (seen) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", static_cast<int>(modes[i].Width),
                      static_cast<int>(modes[i].Height));
        addString(dialog, setupDialog::resolutionList, text);
    }
}

void fillRefreshRates(HWND dialog, int adapter) {
    // Cleared before the selection is read, so an early return leaves an empty list rather than
    // the rates of another resolution.
    listMessage(dialog, setupDialog::refreshList, LB_RESETCONTENT);
    char text[32];
    int width, height;
    if (!selectedText(dialog, setupDialog::resolutionList, text, sizeof text) ||
        std::sscanf(text, "%dx%d", &width, &height) != 2)
        return;
    // Walks the whole row without knowing how many modes were enumerated; the zero slots fail the
    // size comparison. The size is already parsed, so text can be reused for the rates.
    for (const D3DDISPLAYMODE& mode : displayModes[adapter]) {
        if (static_cast<int>(mode.Width) != width || static_cast<int>(mode.Height) != height) continue;
        std::snprintf(text, sizeof text, "%d Hz", static_cast<int>(mode.RefreshRate));
        addString(dialog, setupDialog::refreshList,
                  text); // the list box sorts as text: "100 Hz" before "60 Hz"
    }
}

} // namespace

// [SECTION] Display base
displayBase::displayBase() {
    WNDCLASSEXA windowClass{};
    // The record's own size: 48 in the 32-bit layout, 80 in the 64-bit one (Windows refuses others).
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = showWindowProc;
    windowClass.hInstance = instanceHandle;
    windowClass.hIcon = LoadIconA(instanceHandle, MAKEINTRESOURCEA(102));
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    windowClass.lpszClassName = "%";
    RegisterClassExA(&windowClass); // a second display keeps the class of the first
    // Created without WS_VISIBLE, so the window stays hidden until createDevice sizes and shows
    // it.
    showWindow = CreateWindowExA(0, "%", "VOKD3D", WS_OVERLAPPEDWINDOW, 50, 50, 640, 480, GetDesktopWindow(),
                                 nullptr, instanceHandle, nullptr);
    direct3d = vok_d3d::checkCreated(Direct3DCreate9(31));
}

// Both branches meet in createDevice, which takes its mode from displayModes and its window mode
// from workingConfig. The displayBase constructor must have run, as it makes the window and the
// Direct3D object used there.
device* displayBase::setupDisplay(setupConfig* configuration) {
    if (configuration->useSetupDialog) {
        // Only the format is taken over: the dialog path creates with software vertex processing.
        workingConfig.format = D3DFMT_X8R8G8B8;
        // The template has to be registered before DialogBoxParamA asks for it by the same
        // resource number.
        registerDialog(setupTemplate);
        // Cleared so that the check after the dialog cannot mistake the device of an earlier call
        // for a new one.
        createdDevice = nullptr;
        DialogBoxParamA(instanceHandle, MAKEINTRESOURCEA(setupDialog::resourceId), nullptr, setupDialogProc,
                        0);
        // The dialog ends with a device or by an exception; without a display it cannot run at all.
        vok_d3d::checkCreated(createdDevice);
    } else {
        // Puts the configured mode into entry (0, 0), so createDevice can read it exactly as it
        // reads an enumerated one. Whatever the entry held before is overwritten.
        displayModes[0][0] = {static_cast<UINT>(configuration->width),
                              static_cast<UINT>(configuration->height),
                              static_cast<UINT>(configuration->refreshRate), configuration->format};
        workingConfig = *configuration;
        createdDevice = vok_d3d::checkCreated(createDevice(0, 0));
    }
    // After creation the working record is the caller's again, and choices made in the dialog,
    // such as full screen, are no longer in it. The mode the device was really created with is in
    // its presentParameters.
    workingConfig = *configuration;
    return createdDevice;
}

// [SECTION] Setup dialog
INT_PTR setupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // Read afresh for each message, so a selection change is handled with the adapter selected at
    // that moment; -1 means none.
    const LRESULT adapter = SendDlgItemMessageA(dialog, setupDialog::adapterList, LB_GETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, setupDialog::resolutionList, LB_GETCURSEL, 0, 0);
    switch (message) {
    case WM_INITDIALOG:
        fillAdapters(dialog);
        break;
    case WM_COMMAND: {
        const WORD notification = HIWORD(wParam), control = LOWORD(wParam);
        // Each list fills the next one: an adapter brings its resolutions, a resolution its rates,
        // and a rate enables OK. Without a valid adapter the notification is dropped, because the
        // adapter indexes displayModes.
        if (notification == LBN_SELCHANGE) {
            if (!validAdapter(adapter)) break;
            if (control == setupDialog::adapterList)
                fillResolutions(dialog, static_cast<int>(adapter));
            else if (control == setupDialog::resolutionList)
                fillRefreshRates(dialog, static_cast<int>(adapter));
            else if (control == setupDialog::refreshList)
                EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
        } else if (notification == BN_CLICKED) {
            if (control == IDOK) {
                int width, height, refreshRate, mode;
                // OK with nothing to match (a list emptied after OK was enabled) does nothing.
                if (!validAdapter(adapter) || !readDialogChoices(static_cast<int>(adapter), &width, &height,
                                                                 &refreshRate, &mode, dialog))
                    break;
                // EndDialog only marks the dialog as finished; it closes after this procedure
                // returns. The device is therefore created while DialogBoxParamA is still running,
                // and createdDevice is set by the time setupDisplay checks it.
                EndDialog(dialog, -1);
                createdDevice = vok_d3d::checkCreated(createDevice(static_cast<int>(adapter), mode));
            } else if (control == IDCANCEL) {
                EndDialog(dialog, -1);
                // Leaves through DialogBoxParamA and setupDisplay, so cancelling never reaches the
                // check for a created device.
                throw vok_d3d::quitException(1);
            } else if (control == setupDialog::fullscreenBox) {
                // The box starts unchecked and windowed true: checked means full screen.
                workingConfig.windowed = !workingConfig.windowed;
            }
        }
        break;
    }
    case WM_DESTROY:
        EndDialog(dialog, -1);
        break;
    default:
        break;
    }
    return FALSE;
}

bool readDialogChoices(int adapter, int* width, int* height, int* refreshRate, int* modeIndex, HWND dialog) {
    *modeIndex = -1;
    char text[32];
    // On failure width, height and refreshRate may be untouched or partly written, so a caller may
    // use them only after true.
    if (!validAdapter(adapter) || !selectedText(dialog, setupDialog::resolutionList, text, sizeof text) ||
        std::sscanf(text, "%dx%d", width, height) != 2)
        return false;
    // "%d" stops at the blank, so "60 Hz" gives 60.
    if (!selectedText(dialog, setupDialog::refreshList, text, sizeof text) ||
        std::sscanf(text, "%d", refreshRate) != 1)
        return false;
    // The index found is the one createDevice expects with the same adapter. If 1024x768 sits at
    // slots 4 (60 Hz) and 5 (75 Hz), choosing "75 Hz" passes over slot 4 on its rate and yields 5.
    for (int m = 0; m < maxModes; ++m) {
        const D3DDISPLAYMODE& mode = displayModes[adapter][m];
        if (static_cast<int>(mode.Width) == *width && static_cast<int>(mode.Height) == *height &&
            static_cast<int>(mode.RefreshRate) == *refreshRate) {
            *modeIndex = m;
            return true;
        }
    }
    return false;
}

// [SECTION] Device creation
device* createDevice(int adapter, int mode) {
    if (adapter < 0 || adapter >= maxAdapters || mode < 0 || mode >= maxModes) vok_d3d::failLogic();
    vok_d3d::checkCreated(direct3d);
    SetCursorPos(1, 1);
    ShowCursor(FALSE);
    SetCursorPos(0, 0);

    // Owned here until it is complete: a failed creation lets go of what it had made.
    struct partialDevice {
        // device's constructor zeroes every field, which is what lets the destructor tell the
        // interfaces already obtained from those never reached.
        std::unique_ptr<device> owned = std::make_unique<device>();
        ~partialDevice() {
            if (!owned) return;
            // The surfaces of slot 0 are released before the device they belong to; the device
            // object itself is deleted afterwards, when owned is destroyed.
            if (owned->targetDepths[0]) owned->targetDepths[0]->Release();
            if (owned->targetSurfaces[0]) owned->targetSurfaces[0]->Release();
            if (owned->d3dDevice) owned->d3dDevice->Release();
        }
    } partial;
    device* d = partial.owned.get();
    const D3DDISPLAYMODE& displayMode = displayModes[adapter][mode];
    const D3DFORMAT backBufferFormat = displayMode.Format;
    debugLogFormat(&backBufferFormat, "Backbuffer format:");
    vok_d3d::checkD3d(direct3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, backBufferFormat,
                                                  D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, backBufferFormat));
    vok_d3d::checkD3d(direct3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &d->caps));

    // A request for hardware processing is dropped here, not refused, when the adapter cannot
    // transform and light; creation then goes on with software processing.
    if (workingConfig.hardwareVertexProcessing)
        workingConfig.hardwareVertexProcessing = (d->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    const DWORD behaviour = workingConfig.hardwareVertexProcessing ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                   : D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = displayMode.Width;
    parameters.BackBufferHeight = displayMode.Height;
    parameters.BackBufferFormat = backBufferFormat;
    parameters.BackBufferCount = 2;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = showWindow;
    parameters.Windowed = workingConfig.windowed ? TRUE : FALSE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.Flags = 0;
    // Direct3D demands a refresh rate of 0 for a windowed device; only full screen passes on the
    // rate of the chosen mode.
    parameters.FullScreen_RefreshRateInHz = workingConfig.windowed ? 0 : displayMode.RefreshRate;
    parameters.PresentationInterval =
        workingConfig.windowed ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

    // The first depth format the adapter offers for this back buffer, best first.
    static const D3DFORMAT depthFormats[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D24FS8, D3DFMT_D32,
                                             D3DFMT_D24X8, D3DFMT_D16,     D3DFMT_D15S1};
    // A refused candidate is no error, so the result is compared instead of going through
    // checkD3d. An adapter offering only D24X8 and D16 gets D24X8, as it stands earlier in the
    // table.
    bool found = false;
    for (D3DFORMAT candidate : depthFormats) {
        if (direct3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, backBufferFormat, D3DUSAGE_DEPTHSTENCIL,
                                        D3DRTYPE_SURFACE, candidate) == D3D_OK) {
            parameters.AutoDepthStencilFormat = candidate;
            found = true;
            break;
        }
    }
    if (!found) vok_d3d::fail("Lack of supporting depthstencil for this backbuffer format..");
    debugLogFormat(&parameters.AutoDepthStencilFormat, "Usable depthstencilformat:");

    // The outer window takes the back buffer's size: windowed, the picture is scaled into the
    // smaller client area when presented.
    const int width = static_cast<int>(displayMode.Width), height = static_cast<int>(displayMode.Height);
    SetWindowPos(showWindow, HWND_TOP, 0, 0, width, height, 0);
    ShowWindow(showWindow, SW_SHOWNORMAL);
    SetWindowPos(showWindow, HWND_TOP, 0, 0, width, height, 0);

    // CreateDevice may write to the parameters it is given, which is why they are copied into the
    // device object only after this call.
    vok_d3d::checkD3d(
        direct3d->CreateDevice(adapter, D3DDEVTYPE_HAL, showWindow, behaviour, &parameters, &d->d3dDevice));
    d->d3dDevice->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    // This call and the next each return a counted reference, held by slot 0 from here on. If a
    // later step throws, partialDevice releases them.
    vok_d3d::checkD3d(d->d3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &d->targetSurfaces[0]));
    vok_d3d::checkD3d(d->d3dDevice->GetDepthStencilSurface(&d->targetDepths[0]));
    d->presentParameters = parameters;
    d->targetCount = 1;
    d->d3dDevice->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    d->d3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    d->targetSizes[0] = {static_cast<float>(width), static_cast<float>(height)};
    // Comes last, when the Direct3D device, its present parameters and slot 0 are in place.
    d->createShadowTarget();
    // Hands ownership to the caller and leaves owned empty, so partialDevice's destructor returns
    // at once and releases nothing.
    return partial.owned.release();
}

// [SECTION] Window procedure
LRESULT showWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
    case WM_CLOSE:
        // Throwing here keeps WM_CLOSE from reaching DefWindowProcA, which would destroy the
        // window. The exception surfaces from whatever call delivered the message, so such calls
        // need a handler above them.
        throw vok_d3d::quitException(1);
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) throw vok_d3d::quitException(1);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
