#include "gl/glfixture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace gltest {

namespace {
LRESULT testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerClassOnce() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXA c{};
    c.cbSize = 48;
    c.style = CS_CLASSDC;
    c.lpfnWndProc = testWindowProc;
    c.lpszClassName = "zanthopia-test";
    RegisterClassExA(&c);
    registered = true;
}
} // namespace

bool image::savePng(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(width * 4);
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t p = at(x, y);
            row[x * 4 + 0] = static_cast<png_byte>(p >> 16);
            row[x * 4 + 1] = static_cast<png_byte>(p >> 8);
            row[x * 4 + 2] = static_cast<png_byte>(p);
            row[x * 4 + 3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

deviceFixture::deviceFixture(UINT width, UINT height, int clientWidth, int clientHeight) {
    win::setHeadless(true);
    registerClassOnce();
    const int cw = clientWidth ? clientWidth : static_cast<int>(width);
    const int ch = clientHeight ? clientHeight : static_cast<int>(height);
    window = CreateWindowExA(0, "zanthopia-test", "test", WS_POPUP, 0, 0, cw, ch, nullptr, nullptr, nullptr,
                             nullptr);
    if (!window) {
        error = "no window";
        return;
    }
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        error = "no Direct3D object";
        return;
    }
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    const HRESULT hr =
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    if (FAILED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "CreateDevice failed: 0x%08X", static_cast<unsigned>(hr));
        error = text;
        device = nullptr;
    }
}

deviceFixture::~deviceFixture() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
}

image deviceFixture::backBuffer() const {
    image result;
    d3d9::readBackBuffer(device, result.pixels, result.width, result.height);
    return result;
}

image deviceFixture::surfacePixels(IDirect3DSurface9* surface) const {
    image result;
    d3d9::readSurface(surface, result.pixels, result.width, result.height);
    return result;
}

void deviceFixture::drawQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float u0, float v0,
                             float u1, float v1, float z) {
    const tlVertex quad[4] = {
        {x0, y0, z, 1, colour, u0, v0},
        {x1, y0, z, 1, colour, u1, v0},
        {x1, y1, z, 1, colour, u1, v1},
        {x0, y1, z, 1, colour, u0, v1},
    };
    device->BeginScene();
    device->SetFVF(tlFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(tlVertex));
    device->EndScene();
}

IDirect3DTexture9* deviceFixture::makeTexture(UINT width, UINT height,
                                              const std::vector<std::uint32_t>& texels, D3DFORMAT format,
                                              UINT levels, const std::vector<std::uint32_t>& levelColour) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr)))
        return nullptr;
    for (UINT level = 0; level < levels; ++level) {
        D3DLOCKED_RECT locked;
        if (FAILED(t->LockRect(level, &locked, nullptr, 0))) continue;
        const UINT w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                const std::uint32_t value = level == 0 ? texels[y * width + x] : levelColour[level];
                auto* row = static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch;
                reinterpret_cast<std::uint32_t*>(row)[x] = value;
            }
        t->UnlockRect(level);
    }
    return t;
}

void deviceFixture::plainState() {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

int colourDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

} // namespace gltest
