// A headless OpenGL Direct3D 9 device of a chosen size for the shader, lighting and sprite tests,
// with read-back and small helpers (float render states, matrices, filled textures).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/implementation.h"
#include "d3d9/matrix.h"
#include "devicetokens.h"
#include "gl/glcontext.h"
#include "shaderasm/assembler.h"
#include "win/window.h"

namespace {

using d3d9::identityMatrix;
using d3d9::perspectiveMatrix;

// Gives each test a headless device of its own, which SetUp creates and TearDown destroys; in
// between, makeTexture supplies input and readBack returns the result. Pixels travel as 0xAARRGGBB
// words, and channel cuts out one byte: 0xFF336699 with shift 16 gives 0x33. Derived fixtures run
// the base SetUp first and the base TearDown last, around the life of their own device objects.
inline std::uint8_t channel(std::uint32_t pixel, int shift) {
    return std::uint8_t(pixel >> shift & 0xFF);
}

class deviceTest : public ::testing::Test {
  protected:
    static constexpr UINT width = 128, height = 96;

    void SetUp() override {
        context = std::make_unique<gltest::glDevice>(gltest::deviceOptions{.width = width, .height = height});
        // Failure here returns with device still null, so a derived SetUp must check
        // HasFatalFailure before using it.
        ASSERT_TRUE(context->ok()) << context->error;
        window = context->window;
        d3d = context->d3d;
        device = context->device;
        D3DMATRIX id = identityMatrix();
        // Identity transforms make fixed-function positions clip coordinates, so a quad from -2 to
        // 2 covers the target.
        device->SetTransform(D3DTS_WORLD, &id);
        device->SetTransform(D3DTS_VIEW, &id);
        device->SetTransform(D3DTS_PROJECTION, &id);
    }

    void TearDown() override {
        for (auto* t : textures)
            t->Release();
        context.reset();
    }

    std::vector<std::uint32_t> readBack() {
        std::vector<std::uint32_t> pixels;
        UINT w = 0, h = 0;
        // EXPECT, since gtest's ASSERT macros need a void function.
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
        // Pitch may exceed w * 4, hence the copy by rows; texels must hold w * h words.
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch, &texels[y * w], w * 4);
        t->UnlockRect(0);
        // TearDown drops this reference, so tests must not release the texture themselves.
        textures.push_back(t);
        return t;
    }

    std::unique_ptr<gltest::glDevice> context;
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::vector<IDirect3DTexture9*> textures;
};

} // namespace
