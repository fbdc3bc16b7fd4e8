// The trace implementation: what it records, the state it keeps, the memory of its resources and
// the failures a test programs.
#include "d3d9/trace/trace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exercises the recording Direct3D through its ordinary interfaces, then asks the recorder for the
// call texts, the kept state and the bytes written to resources. Each test creates its recorder
// before Direct3DCreate9, so failures and format support can be programmed before a device exists.
// The device made here belongs to the caller, who releases it, and is null when creation fails
// because the HRESULT is dropped.
IDirect3DDevice9* makeDevice(IDirect3D9* d3d) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 800;
    p.BackBufferHeight = 600;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device);
    return device;
}

} // namespace

TEST(trace, recordsCallsWithArgumentsInOrder) {
    d3d9trace::recorder trace;
    IDirect3D9* d3d = Direct3DCreate9(31);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice9* device = makeDevice(d3d);
    ASSERT_NE(device, nullptr);
    // Drops the calls of device creation, so the transcript compared below begins with
    // CreateTexture.
    trace.clearCalls();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(256, 256, 8, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTexture(0, texture);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
    const int n = trace.objectNumber(texture);
    // Enumerations are written as decimal values: 22 is D3DFMT_X8R8G8B8, 7 is D3DRS_ZENABLE and 14
    // is D3DTOP_BLENDFACTORALPHA. The texture returned through the pointer shows up as the result
    // after the equals sign, not as an argument.
    EXPECT_EQ(trace.transcript(), "CreateTexture(256, 256, 8, 0, 22, 1) = #" + std::to_string(n) +
                                      "\nSetRenderState(7, 0)\nSetTexture(0, #" + std::to_string(n) +
                                      ")\nSetTextureStageState(1, 1, 14)\n");
    EXPECT_EQ(trace.renderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(trace.renderState(D3DRS_LIGHTING), 1u) << "Direct3D's default";
    EXPECT_EQ(trace.textureStageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_BLENDFACTORALPHA));
    EXPECT_EQ(trace.texture(0), texture);
    EXPECT_EQ(texture->GetLevelCount(), 8u);
    texture->Release();
    device->Release();
    d3d->Release();
}

TEST(trace, injectedFailures) {
    d3d9trace::recorder trace;
    // Calls are counted from 1, so the third creation fails, which is results[2], and the fourth
    // succeeds again.
    trace.failCall("CreateTexture", 3, D3DERR_OUTOFVIDEOMEMORY);
    trace.setFormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, false);
    IDirect3D9* d3d = Direct3DCreate9(31);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, D3DFMT_D16),
              D3D_OK);
    IDirect3DDevice9* device = makeDevice(d3d);
    // Starts as nulls so that the release loop can skip the slot whose creation failed.
    IDirect3DTexture9* t[4] = {};
    HRESULT results[4];
    for (int i = 0; i < 4; ++i)
        results[i] = device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t[i], nullptr);
    EXPECT_EQ(results[0], D3D_OK);
    EXPECT_EQ(results[1], D3D_OK);
    EXPECT_EQ(results[2], D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(t[2], nullptr);
    EXPECT_EQ(results[3], D3D_OK);
    // A failed call is recorded too, with its HRESULT where a successful one shows the object
    // number.
    EXPECT_EQ(trace.callsOf("CreateTexture")[2].text(), "CreateTexture(16, 16, 1, 0, 21, 1) = 0x8876017C");
    // A count of 0 fails the call every time rather than once, which is why Present is tried
    // twice.
    trace.failCall("Present", 0, D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    for (IDirect3DTexture9* texture : t)
        if (texture) texture->Release();
    device->Release();
    d3d->Release();
}

TEST(trace, lockedMemoryIsReadable) {
    d3d9trace::recorder trace;
    IDirect3D9* d3d = Direct3DCreate9(31);
    IDirect3DDevice9* device = makeDevice(d3d);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(8, 4, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    // The refused lock must leave data alone, since the copy below still writes through the
    // pointer of the first lock.
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << "already locked";
    std::memcpy(data, "abcd", 4);
    vb->Unlock();
    // The lock began at byte 8, so the four letters are at offset 8 of the whole buffer.
    EXPECT_EQ(std::memcmp(d3d9trace::bufferBytes(vb)->data() + 8, "abcd", 4), 0);
    EXPECT_EQ(trace.callsOf("Lock")[0].text(),
              "Lock(#" + std::to_string(trace.objectNumber(vb)) + ", 8, 4, 4096)");

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 2, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3D_OK);
    // Level 1 of an 8 x 4 texture is 4 x 2, and A4R4G4B4 takes 2 bytes a texel, so a row is 4 * 2
    // = 8 bytes.
    EXPECT_EQ(locked.Pitch, 8);
    // With 4 texels to a row, index 5 is row 1, column 1, so the value lies beyond the first row.
    static_cast<std::uint16_t*>(locked.pBits)[5] = 0xF123;
    texture->UnlockRect(1);
    int pitch = 0;
    const auto* level = d3d9trace::levelBytes(texture, 1, &pitch);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(level->data())[5], 0xF123);

    // Transformed position, diffuse colour and one pair of texture coordinates: 16 + 4 + 8 = 28
    // bytes without padding.
    struct quad {
        float x, y, z, rhw;
        D3DCOLOR c;
        float u, v;
    } vertices[4] = {{1, 2, 0, 1, 0xFF00FF00, 0, 0}};
    device->BeginScene();
    device->SetFVF(0x144);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(quad)), D3D_OK);
    device->EndScene();
    const auto draws = trace.callsOf("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    // A fan of 2 triangles uses 4 vertices, so 4 * 28 = 112 bytes are expected. Checking the size
    // first keeps the comparison below inside the recorded data.
    ASSERT_EQ(draws[0].data.size(), sizeof vertices);
    EXPECT_EQ(std::memcmp(draws[0].data.data(), vertices, sizeof vertices), 0);
    EXPECT_EQ(trace.fvf(), 0x144u);
    texture->Release();
    vb->Release();
    device->Release();
    d3d->Release();
}
