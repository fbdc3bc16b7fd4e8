// zanthopia-gldemo: opens the show window through our platform layer, renders a textured,
// depth-tested, blended scene into a render target and composites it onto the screen.
//
//   zanthopia-gldemo [--frames N] [--size WxH] [--screenshot FILE.png] [--hidden]
#include "common/cli.h"
#include "common/outputfile.h"
#include "d3d9/d3d9.h"
#include "d3d9/implementation.h"
#include "d3d9/matrix.h"
#include "gl/glcontext.h"
#include "kernel/kernel.h"
#include "shaderscene.h"
#include "win/addressspace.h"
#include "win/window.h"

#include "png/pngfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Set by demoWindowProc and tested by the frame loop in main before a new frame starts, so the
// frame in progress is still drawn and presented in full.
bool quit = false;

// Close, destroy and Escape end here with 0 instead of going on to DefWindowProcA. Its default
// answer to WM_CLOSE is to destroy the window, which would take the drawing surface away while
// main is still in the middle of a frame.
LRESULT demoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE || message == WM_DESTROY || (message == WM_KEYDOWN && wParam == VK_ESCAPE)) {
        quit = true;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The width and height are those of the back buffer. The window's client area stays 640x480
// whatever they are, so the two sizes may differ.
struct options {
    int frames = -1; // until Escape or close
    UINT width = 800, height = 600;
    std::string screenshot;
    bool hidden = false;
    bool fullscreen = false;
};

// The command line; -1 to go on, else the status to exit with.
int parse(int argc, char** argv, options& o) {
    toolcli::commandLine cli(
        "zanthopia-gldemo",
        "Renders a spinning textured cube with a translucent plane, a lit sphere, a sphere "
        "drawn with the scene shader programs and a field of point sprites into a render "
        "target, and composites it four times onto the screen through the Direct3D 9 "
        "stand-in.");
    // Takes just the raw text of --size; the numbers reach the options through the validator
    // below, which stores them as a side effect of checking.
    std::string size;
    cli.app
        .add_option("--frames", o.frames,
                    "stop after N frames (default: until Escape or the window is closed)")
        ->check(toolcli::wholeNumber(1, std::numeric_limits<int>::max()))
        ->type_name("N");
    cli.app
        .add_option("--size", size,
                    "back buffer size, 16 to 4096 each way (default 800x600; the window is 640x480)")
        ->check(CLI::Validator(
            [&o](std::string& v) -> std::string {
                int w = 0, h = 0;
                // A returned empty string means the value is valid. The options are written after
                // the size has parsed, so a refused size leaves the defaults in place.
                if (!toolcli::parseSize(v, 16, 4096, w, h))
                    return "not a size WxH from 16x16 to 4096x4096: " + v;
                o.width = static_cast<UINT>(w);
                o.height = static_cast<UINT>(h);
                return "";
            },
            ""))
        ->type_name("WxH");
    cli.app
        .add_option("--screenshot", o.screenshot,
                    "write the last presented frame as PNG (- writes standard output)")
        ->type_name("FILE");
    cli.app.add_flag("--hidden", o.hidden, "keep the window hidden (for capture without a display)");
    cli.app.add_flag("--fullscreen", o.fullscreen,
                     "switch the display to the mode closest to the size, with vsync");
    if (int status = cli.parse(argc, argv); status >= 0) return status;
    return -1;
}

// A copy of the newest presented frame, rows packed without padding. Empty pixels mean that no
// frame has been presented yet, which main checks before writing the PNG.
struct lastFrame {
    std::vector<std::uint32_t> pixels;
    UINT width = 0, height = 0;
};

// Returns 2 so that main can write `return fail(...)`; a bad --screenshot write ends with the same
// status.
int fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "zanthopia-gldemo: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
    return 2;
}

// The memory layout must follow vertexFvf: position, diffuse colour, then one texture coordinate
// pair, 12 + 4 + 8 = 24 bytes. Reordering the fields breaks both the cube and the plane.
struct vertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD vertexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Vertices already in screen pixels. The rhw member makes Direct3D skip the world, view and
// projection transforms, so the composite does not depend on the matrices the scene left behind.
struct screenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD screenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Draws with whatever texture, blend and depth states are set, and leaves screenFvf selected. The
// corners go clockwise from the top left, so the fan is 0 1 2 and 0 2 3. Callers mirror the
// picture by swapping the texture coordinates rather than the corners, which keeps the winding the
// same.
void screenQuad(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, D3DCOLOR c, float u0, float v0,
                float u1, float v1) {
    const screenVertex q[4] = {{x0, y0, 0, 1, c, u0, v0},
                               {x1, y0, 0, 1, c, u1, v0},
                               {x1, y1, 0, 1, c, u1, v1},
                               {x0, y1, 0, 1, c, u0, v1}};
    d->SetFVF(screenFvf);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
}

} // namespace

int main(int argc, char** argv) {
    options o;
    if (int status = parse(argc, argv, o); status >= 0) return status;
    addressspace::warnWhenTooSmall("zanthopia-gldemo");
    gltest::deviceOptions shape;
    shape.width = o.width;
    shape.height = o.height;
    shape.clientWidth = 640;
    shape.clientHeight = 480;
    shape.hidden = o.hidden;
    shape.fullscreen = o.fullscreen;
    shape.backBuffers = 2;
    shape.title = "VOKD3D";
    shape.windowProc = demoWindowProc;
    shape.style = WS_OVERLAPPEDWINDOW;
    gltest::glDevice context(shape);
    if (!context.ok()) {
        std::fprintf(stderr, "zanthopia-gldemo: %s\n", context.error.c_str());
        return 2;
    }
    IDirect3DDevice9* d = context.device;

    // A 256 x 256 texture with mip levels: rings over a checker board.
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full mip chain, here 256 down to 1, nine levels. The loop
    // below fills them from the formula instead of shrinking the level above.
    if (HRESULT hr = d->CreateTexture(256, 256, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        FAILED(hr))
        return fail("CreateTexture", hr);
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) continue;
        const UINT size = 256 >> level;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                // Texel centres are mapped to -0.5 to 0.5 whatever the level size, so rings and
                // checks stay in the same place on each mip level.
                const float fx = (x + 0.5f) / size - 0.5f, fy = (y + 0.5f) / size - 0.5f;
                // Rings are 1/16 of the texture wide: a distance of 0.2 gives 3.2, cut to 3, which
                // is odd and so lies between two rings.
                const bool ring = static_cast<int>(std::sqrt(fx * fx + fy * fy) * 16) % 2 == 0;
                const bool check = ((x * 8 / size) ^ (y * 8 / size)) & 1;
                const std::uint32_t colour =
                    ring ? (check ? 0xFFFFC040 : 0xFFE08020) : (check ? 0xFF4060FF : 0xFF203080);
                // Pitch counts bytes and may exceed size * 4, so the row is found with a byte
                // pointer before the cast to 32-bit texels.
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                 y * locked.Pitch)[x] = colour;
            }
        texture->UnlockRect(level);
    }

    // The render target and its own depth surface.
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9 *targetSurface = nullptr, *targetDepth = nullptr, *backBuffer = nullptr,
                      *backDepth = nullptr;
    // A texture that is drawn into must live in the default pool. Its single level is enough, as
    // the composite draws it as flat quads.
    if (HRESULT hr = d->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &target, nullptr);
        FAILED(hr))
        return fail("CreateTexture (render target)", hr);
    target->GetSurfaceLevel(0, &targetSurface);
    // Has the size of the 512x512 target, because the window's depth surface follows --size and
    // may be smaller than the target.
    if (HRESULT hr = d->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &targetDepth, nullptr);
        FAILED(hr))
        return fail("CreateDepthStencilSurface", hr);
    // Both calls hand out counted references. They are fetched before the loop first binds the
    // off-screen surfaces, since the composite pass needs them to get back to the screen.
    d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    d->GetDepthStencilSurface(&backDepth);

    // A cube: 24 vertices, 36 indices, in a vertex and an index buffer.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    if (HRESULT hr = d->CreateVertexBuffer(24 * sizeof(vertex), D3DUSAGE_WRITEONLY, vertexFvf,
                                           D3DPOOL_DEFAULT, &vb, nullptr);
        FAILED(hr))
        return fail("CreateVertexBuffer", hr);
    if (HRESULT hr =
            d->CreateIndexBuffer(36 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr);
        FAILED(hr))
        return fail("CreateIndexBuffer", hr);
    {
        vertex* v = nullptr;
        WORD* index = nullptr;
        vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
        ib->Lock(0, 0, reinterpret_cast<void**>(&index), 0);
        const float faces[6][3][3] = {
            // normal, u axis, v axis: corners = n + (2u-1) a + (2v-1) b, clockwise seen from outside
            {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
            {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
            {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        };
        const D3DCOLOR tints[6] = {0xFFFFFFFF, 0xFFFFD0D0, 0xFFD0FFD0, 0xFFD0D0FF, 0xFFFFFFC0, 0xFFC0FFFF};
        for (int f = 0; f < 6; ++f) {
            for (int k = 0; k < 4; ++k) {
                // Corners 0 to 3 are (-1,-1), (1,-1), (1,1) and (-1,1) along the face's two axes.
                // On the first face corner 0 becomes (-1, 1, -1) with texture coordinate (0, 0),
                // the top left seen from outside. Faces share no vertices because tint and texture
                // coordinates differ between them.
                const float su = (k == 1 || k == 2) ? 1.0f : -1.0f, sv = (k >= 2) ? 1.0f : -1.0f;
                vertex& out = v[f * 4 + k];
                out.x = faces[f][0][0] + su * faces[f][1][0] + sv * faces[f][2][0];
                out.y = faces[f][0][1] + su * faces[f][1][1] + sv * faces[f][2][1];
                out.z = faces[f][0][2] + su * faces[f][1][2] + sv * faces[f][2][2];
                out.colour = tints[f];
                out.u = su > 0 ? 1.0f : 0.0f;
                out.v = sv > 0 ? 1.0f : 0.0f;
            }
            const WORD base = static_cast<WORD>(f * 4);
            // Two triangles per face, offset by its first vertex: face 2 starts at 8 and gets 8 9
            // 10 and 8 10 11.
            const WORD order[6] = {0, 1, 2, 0, 2, 3};
            for (int k = 0; k < 6; ++k)
                index[f * 6 + k] = static_cast<WORD>(base + order[k]);
        }
        vb->Unlock();
        ib->Unlock();
    }

    // Lighting, scene programs and point sprites (shaderscene.cpp).
    shaderScene extras;
    if (!extras.create(d)) return fail(extras.error, E_FAIL);

    lastFrame last;
    // The observer copies the pixels of each frame it is given, so it is installed just when a
    // screenshot is wanted. It holds a pointer to `last`, which must stay alive until the observer
    // is removed after the loop.
    if (!o.screenshot.empty())
        d3d9::setPresentObserver(
            [](const d3d9::presentedFrame& frame, void* context) {
                auto* out = static_cast<lastFrame*>(context);
                out->pixels.assign(frame.pixels,
                                   frame.pixels + static_cast<std::size_t>(frame.width) * frame.height);
                out->width = frame.width;
                out->height = frame.height;
            },
            &last);

    const float W = static_cast<float>(o.width), H = static_cast<float>(o.height);
    for (int frame = 0; !quit && (o.frames < 0 || frame < o.frames); ++frame) {
        MSG message;
        // PeekMessageA returns at once when the queue is empty, so drawing does not wait for
        // input.
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // With a frame limit the time comes from the frame number, so a capture shows the same
        // pose on each run: frame 10 is at 1.1. Otherwise it follows the system clock in seconds.
        const float t = o.frames > 0 ? frame * 0.05f + 0.6f : GetTickCount() * 0.001f;

        // The scene, into the render target.
        d->SetRenderTarget(0, targetSurface);
        d->SetDepthStencilSurface(targetDepth);
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0);
        // The states are set anew in each frame, because the scene objects, the plane and the
        // composite pass below change many of them.
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        // Culls counterclockwise triangles; the cube's faces are wound clockwise seen from
        // outside, so its inner sides are dropped.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetTexture(0, texture);
        for (DWORD s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
            d->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(s), D3DTEXF_LINEAR);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        D3DMATRIX world = d3d9::identityMatrix(), spinY = d3d9::identityMatrix(),
                  spinX = d3d9::identityMatrix(), view = d3d9::identityMatrix();
        // Row-vector rotations about Y and X. The X angle runs at 0.7 of the Y angle, so the cube
        // tumbles instead of turning about one fixed axis.
        spinY._11 = std::cos(t), spinY._13 = -std::sin(t), spinY._31 = std::sin(t), spinY._33 = std::cos(t);
        spinX._22 = std::cos(t * 0.7f), spinX._23 = std::sin(t * 0.7f), spinX._32 = -std::sin(t * 0.7f),
        spinX._33 = std::cos(t * 0.7f);
        world = d3d9::multiply(spinY, spinX);
        view._43 = 4.5f; // the camera 4.5 units in front, looking along +z
        const D3DMATRIX projection = d3d9::perspectiveMatrix(0.9f, 1.0f, 0.5f, 20.0f);
        d->SetTransform(D3DTS_WORLD, &world);
        d->SetTransform(D3DTS_VIEW, &view);
        d->SetTransform(D3DTS_PROJECTION, &projection);
        d->SetFVF(vertexFvf);
        d->SetStreamSource(0, vb, 0, sizeof(vertex));
        d->SetIndices(ib);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12);
        // The same viewpoint that the view matrix expresses: moving the world by +4.5 along z
        // equals a camera at z = -4.5. Change both together.
        const float camera[4] = {0, 0, -4.5f, 0};
        extras.draw(d, t, view, projection, texture, camera);
        // The call above leaves an FVF with normals selected, and the plane's vertices would be
        // misread with it.
        d->SetFVF(vertexFvf);
        // A translucent plane through the cube, depth-tested against it.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        // The plane comes after the opaque cube so that it blends over finished colours. An alpha
        // of 0x90 is 144/255, so about 56% plane and 44% of what lies behind.
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // The tilted plane is seen from either side, so neither winding may be culled.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetTexture(0, nullptr);
        const vertex plane[4] = {{-2.2f, 0.3f, -2.2f, 0x9040FF80, 0, 0},
                                 {2.2f, 0.3f, -2.2f, 0x9040FF80, 1, 0},
                                 {2.2f, -0.3f, 2.2f, 0x90FF4080, 1, 1},
                                 {-2.2f, -0.3f, 2.2f, 0x90FF4080, 0, 1}};
        const D3DMATRIX still = d3d9::identityMatrix();
        d->SetTransform(D3DTS_WORLD, &still);
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, plane, sizeof plane[0]);
        d->EndScene();

        // Composite: the target mirrored four ways, then an additive glow band.
        d->SetRenderTarget(0, backBuffer);
        // Together with the change of render target this unbinds the off-screen surfaces; a
        // texture must not be sampled while it is being drawn into.
        d->SetDepthStencilSurface(backDepth);
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // The quads lie at z = 0 and simply cover one another in drawing order.
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetTexture(0, target);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        screenQuad(d, 0, 0, W / 2, H / 2, 0xFFFFFFFF, 0, 0, 1, 1);
        // u runs from 1 to 0 here, which mirrors the picture left to right; the next quad flips v,
        // and the last one both.
        screenQuad(d, W / 2, 0, W, H / 2, 0xFFFFFFFF, 1, 0, 0, 1);
        screenQuad(d, 0, H / 2, W / 2, H, 0xFFFFFFFF, 0, 1, 1, 0);
        screenQuad(d, W / 2, H / 2, W, H, 0xFFFFFFFF, 1, 1, 0, 0);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        d->SetTexture(0, nullptr);
        // With both blend factors ONE the colour is added to the picture and clamps at full
        // brightness. The band covers the top quarter, 150 rows of 600.
        screenQuad(d, 0, 0, W, H * 0.25f, 0xFF302010, 0, 0, 0, 0);
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
        // A limited run goes as fast as it can; an open-ended one gives 10 ms per frame back to
        // the system.
        Sleep(o.frames > 0 ? 0 : 10);
    }

    d3d9::setPresentObserver(nullptr, nullptr);
    int status = 0;
    if (!o.screenshot.empty()) {
        // This text survives when no frame was captured, because the condition below stops at the
        // empty pixels before any call can replace it.
        std::string error = "no frame was presented";
        const pngfile::picture picture{static_cast<int>(last.width), static_cast<int>(last.height),
                                       pngfile::layout::bgrx,
                                       reinterpret_cast<const std::uint8_t*>(last.pixels.data()), 0};
        toolcli::outputFile out;
        // The order matters: the output is committed just after a complete write, and the first
        // step to fail leaves its reason in `error`.
        if (last.pixels.empty() || !out.open(o.screenshot, error) ||
            !pngfile::write(out.file(), picture, error) || !out.commit(error)) {
            std::fprintf(stderr, "zanthopia-gldemo: %s: %s\n", o.screenshot.c_str(), error.c_str());
            status = 2;
        } else {
            std::fprintf(stderr, "zanthopia-gldemo: wrote %s (%ux%u)\n", o.screenshot.c_str(), last.width,
                         last.height);
        }
    }
    // The device's objects are released here, before `context` goes out of scope at the end of
    // main.
    extras.release();
    backDepth->Release();
    backBuffer->Release();
    targetDepth->Release();
    targetSurface->Release();
    target->Release();
    ib->Release();
    vb->Release();
    texture->Release();
    return status;
}
