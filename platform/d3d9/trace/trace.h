// The trace implementation of our Direct3D 9 stand-in, for unit tests: no GPU. It records every
// call with its arguments, keeps the state it was given, hands out fake resources whose memory
// can be locked and read back, and answers with results a test programs ("the third
// CreateTexture fails").
//
// [SECTION] Calls      the recorded sequence
// [SECTION] Recorder   selection, programmed results, reported adapters and caps, state read-back
//
// Usage: construct a d3d9trace::recorder in the test; while it lives Direct3DCreate9 returns its
// Direct3D object. Everything else of the system runs unchanged.
#pragma once

#include "d3d9/d3d9.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace d3d9trace {

// [SECTION] Calls
// One call as made: the method name and its arguments as text. Numbers are decimal, floats in
// %g, pointers to objects of the recorder as "#n" (n their creation number, 1 for the Direct3D
// object) and nullptr as "null", structures by their fields in braces, matrices as 16 floats.
// Flags and colours are decimal too. Vertices drawn from memory are in `data`.
// Examples: "SetRenderState(7, 1)", "SetTexture(0, #5)", "CreateTexture(256, 256, 8, 0, 22, 1) = #5".
struct call {
    std::string method;
    std::vector<std::string> arguments;
    HRESULT result = D3D_OK;
    std::string created;            // "#n" of the object a creation handed out, else empty
    std::vector<std::uint8_t> data; // the vertices of DrawPrimitiveUP, as passed
    // "method(arg, arg)", then " = #n" for a creation, or " = 0x8876086C" for a failure.
    std::string text() const;
};

struct adapter {
    D3DADAPTER_IDENTIFIER9 identifier;
    std::vector<D3DDISPLAYMODE> modes; // reported for D3DFMT_X8R8G8B8; no modes for other formats
};

// [SECTION] Recorder
class recorder {
  public:
    recorder();  // selects itself for Direct3DCreate9
    ~recorder(); // selects the OpenGL implementation again; objects still alive keep working
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;

    // Programmed results: call number `nth` (1 = the first) of `method` returns `result` instead of
    // doing its work; nth 0 makes every call of it fail. Creations that fail hand out nullptr. Calls
    // are counted from the recorder's construction; clearCalls does not reset the counts.
    void failCall(const std::string& method, int nth, HRESULT result);
    // CheckDeviceFormat answers D3D_OK unless (usage, format) was marked unsupported here.
    void setFormatSupported(DWORD usage, D3DFORMAT format, bool supported);

    // What the fake Direct3D object reports (change before the calls that read them). By default
    // one adapter "trace adapter" with 640x480, 800x600 and 1024x768 at 60 and 75 Hz, and caps of
    // a vertex shader 2.0 device with hardware transform and lighting and 8 texture stages.
    std::vector<adapter> adapters;
    D3DCAPS9 caps;

    // The recorded sequence.
    const std::vector<call>& calls() const;
    std::vector<call> callsOf(const std::string& method) const;
    int count(const std::string& method) const;
    std::string transcript() const; // one call's text per line
    void clearCalls();

    // The state as last set on the device (defaults as Direct3D's when never set).
    DWORD renderState(D3DRENDERSTATETYPE state) const;
    DWORD textureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD samplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;
    D3DMATRIX transform(D3DTRANSFORMSTATETYPE state) const;
    IDirect3DBaseTexture9* texture(DWORD stage) const;
    DWORD fvf() const;
    IDirect3DSurface9* renderTarget() const;
    IDirect3DSurface9* depthStencil() const;
    bool inScene() const;
    IDirect3DDevice9* device() const;           // the last device created, or nullptr
    int objectNumber(const void* object) const; // "#n" of a recorder object; 0 when unknown

    struct state; // the implementation's shared record, kept alive by the objects it handed out
  private:
    std::shared_ptr<state> shared;
};

// Memory of fake resources, for checking what the system wrote through a lock.
std::vector<std::uint8_t>* bufferBytes(IDirect3DVertexBuffer9* buffer);
std::vector<std::uint8_t>* bufferBytes(IDirect3DIndexBuffer9* buffer);
// Texels of a level, rows `pitch` bytes apart (pitch: width x bytes per texel).
std::vector<std::uint8_t>* levelBytes(IDirect3DTexture9* texture, UINT level, int* pitch = nullptr);

} // namespace d3d9trace
