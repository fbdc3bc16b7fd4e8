// What our Direct3D 9 stand-in offers beyond Direct3D: choosing the implementation behind
// Direct3DCreate9 (tests), and reading presented frames back to memory (offline capture).
//
// [SECTION] Implementation   OpenGL (the default) or a test's own, such as the trace recorder
// [SECTION] Read-back        the back buffer as it is presented
#pragma once

#include "d3d9/d3d9.h"

#include <cstdint>
#include <vector>

namespace d3d9 {

// [SECTION] Implementation
using factory = IDirect3D9* (*)(UINT sdkVersion, void* context);
// Direct3DCreate9 calls the factory from now on; nullptr returns to the OpenGL implementation.
// Only tests select another implementation (trace/trace.h does it for its recorder).
void selectImplementation(factory create, void* context);

// [SECTION] Read-back
// A presented frame: the back buffer as Present shows it, 0xAARRGGBB words (bytes B, G, R, A in
// memory), top row first, rows `width` words apart. Valid during the observer call only.
struct presentedFrame {
    UINT width, height;
    const std::uint32_t* pixels;
};
using presentObserver = void (*)(const presentedFrame& frame, void* context);
// Called by every Present of the OpenGL device after the frame is complete and before it is
// shown; nullptr removes it. Reading back costs a GPU round trip per frame, so only install it when
// the frames are wanted.
void setPresentObserver(presentObserver observer, void* context);

// The current contents of the device's back buffer (same layout as presentedFrame). D3D_OK, or
// D3DERR_INVALIDCALL for a device of another implementation.
HRESULT readBackBuffer(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT& width,
                       UINT& height);

// The contents of a render target or texture level 0 of the OpenGL implementation (same layout),
// for tests; D3DERR_INVALIDCALL for anything else.
HRESULT readSurface(IDirect3DSurface9* surface, std::vector<std::uint32_t>& pixels, UINT& width,
                    UINT& height);

// [SECTION] Statistics
// What the OpenGL implementation sent to GL since the previous call: draw calls, state changes
// (enables, functions, bindings, program switches, uniform and attribute updates), uploads (buffer and
// texture data), GL objects created, and the wall-clock time spent inside GL calls of draws, clears,
// uploads and Present (blit, read-back, swap).
struct frameStatistics {
    std::uint64_t drawCalls = 0, stateChanges = 0, uploads = 0, objectsCreated = 0;
    std::int64_t nanosecondsInGl = 0;
};
frameStatistics takeFrameStatistics();

// What the OpenGL implementation holds now, in bytes: GL's storage of vertex and index buffers,
// of textures and of render targets (colour and depth, the back buffer included), and our own
// copies of them in system memory (lockable texture levels, buffers that keep a copy).
struct storageStatistics {
    std::int64_t bufferBytes = 0, textureBytes = 0, targetBytes = 0, copyBytes = 0;
};
storageStatistics currentStorage();

// Tests of presentation: while on, every Present also keeps the image it put into the window
// (after scaling), readable with windowImage (same layout; D3DERR_NOTFOUND before a Present).
void setWindowCapture(bool on);
HRESULT windowImage(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT& width, UINT& height);

} // namespace d3d9
