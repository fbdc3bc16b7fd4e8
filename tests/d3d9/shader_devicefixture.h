// A headless OpenGL Direct3D 9 device of a chosen size for the shader, lighting and sprite tests,
// with read-back and small helpers (float render states, matrices, filled textures).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/implementation.h"
#include "win/window.h"

namespace {

inline DWORD floatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

inline D3DMATRIX identityMatrix() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

// Left-handed perspective projection (Direct3D's usual one): vertical field of view fov, z to 0..1.
inline D3DMATRIX perspectiveMatrix(float fov, float aspect, float zNear, float zFar) {
    D3DMATRIX m{};
    float yScale = 1.0f / std::tan(fov / 2), xScale = yScale / aspect;
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    m.m[2][2] = zFar / (zFar - zNear);
    m.m[2][3] = 1;
    m.m[3][2] = -zNear * zFar / (zFar - zNear);
    return m;
}

inline std::uint8_t channel(std::uint32_t pixel, int shift) {
    return std::uint8_t(pixel >> shift & 0xFF);
}

class deviceTest : public ::testing::Test {
  protected:
    static constexpr UINT width = 128, height = 96;

    void SetUp() override {
        win::setHeadless(true);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "shaderDeviceTests";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "shaderDeviceTests", "tests", WS_OVERLAPPEDWINDOW, 0, 0, int(width),
                                 int(height), nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        D3DMATRIX id = identityMatrix();
        device->SetTransform(D3DTS_WORLD, &id);
        device->SetTransform(D3DTS_VIEW, &id);
        device->SetTransform(D3DTS_PROJECTION, &id);
    }

    void TearDown() override {
        for (auto* t : textures)
            t->Release();
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) DestroyWindow(window);
    }

    std::vector<std::uint32_t> readBack() {
        std::vector<std::uint32_t> pixels;
        UINT w = 0, h = 0;
        EXPECT_EQ(d3d9::readBackBuffer(device, pixels, w, h), D3D_OK);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        return pixels;
    }

    // A managed texture filled row by row (top row first) from 0xAARRGGBB words.
    IDirect3DTexture9* makeTexture(UINT w, UINT h, const std::vector<std::uint32_t>& texels,
                                   D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        if (!t) return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch, &texels[y * w], w * 4);
        t->UnlockRect(0);
        textures.push_back(t);
        return t;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::vector<IDirect3DTexture9*> textures;
};

} // namespace
