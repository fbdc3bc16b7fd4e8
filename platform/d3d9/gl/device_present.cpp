// Presentation (the back buffer scaled into the window), surface read-back, the frame statistics,
// and the platform extras that observe presented frames.
#include "d3d9/gl/glimpl.h"
#include "d3d9/implementation.h"
#include "win/window.h"

#include <chrono>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace d3d9gl {

namespace {

// There is one observer at a time, and null means none. Present then skips the read-back as well.
d3d9::presentObserver observer = nullptr;
void* observerContext = nullptr;
bool windowCapture = false;
std::vector<std::uint32_t> windowPixels;
UINT windowWidth = 0, windowHeight = 0;
// Tells whose picture windowPixels holds. It is only compared, not dereferenced, and null means
// that no picture can be handed out.
const device* windowDevice = nullptr;

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// Running totals since takeFrameStatistics last cleared them.
statistics stats;
storageCounters storage;

// Adds its own lifetime to the GL time when it goes out of scope, so early returns are counted
// too. Two timers alive at once would count the shared time twice.
glTimer::glTimer() : start(steadyNanoseconds()) {}
glTimer::~glTimer() {
    stats.nanosecondsInGl += steadyNanoseconds() - start;
}

// Drops the claim on the captured picture, so that a later device at the same address isn't taken
// for its owner. A picture from another device is left alone.
void forgetWindowImage(const device* d) {
    if (windowDevice == d) windowDevice = nullptr;
}

// Reads a colour surface as tightly packed 32-bit pixels, top row first. A texture level that
// isn't a render target is copied from its CPU memory; other surfaces are read through a
// framebuffer. Depth surfaces and other formats are refused before the outputs are touched.
HRESULT device::readPixels(surface* colour, std::vector<std::uint32_t>& pixels, UINT& width, UINT& height) {
    if (!colour || colour->what == surface::kind::depthStencil) return D3DERR_INVALIDCALL;
    const formatInfo* f = findFormat(colour->format);
    // Direct3D's 32-bit words: bytes B, G, R, A in memory, read back through a framebuffer as such.
    if (!f || (f->format != D3DFMT_A8R8G8B8 && f->format != D3DFMT_X8R8G8B8)) return D3DERR_INVALIDCALL;
    if (colour->what == surface::kind::textureLevel && !(colour->usage & D3DUSAGE_RENDERTARGET)) {
        texture* t = colour->container;
        // Without a CPU copy there is nothing to read for such a texture, so the call fails.
        if (t->memory.empty()) return D3DERR_INVALIDCALL;
        width = colour->width;
        height = colour->height;
        pixels.resize(static_cast<std::size_t>(width) * height);
        std::memcpy(pixels.data(), t->memory[colour->level].data(), pixels.size() * 4);
    } else {
        makeCurrent();
        width = colour->width;
        height = colour->height;
        pixels.resize(static_cast<std::size_t>(width) * height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferFor(colour, nullptr));
        // GL row 0 is the top row: already in Direct3D order.
        activeProfile().readBgra(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                                 pixels.data());
        // The draw framebuffer recorded in gl is bound for reading again; ~0u stands for none
        // recorded, and 0 is bound in its place.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.drawFramebuffer == ~0u ? 0 : gl.drawFramebuffer);
    }
    if (f->opaque)
        for (auto& p : pixels)
            p |= 0xFF000000u; // D3D9 rule: X8 reads alpha as 1
    return D3D_OK;
}

// Shows the back buffer in the window. The observer gets it first, at its own size; then it is
// scaled into the window, captured if asked, and swapped. The timer covers all of this, including
// the observer's own time and any wait in the swap.
HRESULT device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const RGNDATA*) {
    makeCurrent();
    glTimer timer;
    SDL_Window* w = win::sdlWindow(destWindow ? destWindow : window);
    if (!w) return D3DERR_INVALIDCALL;
    if (observer) {
        std::vector<std::uint32_t> pixels;
        UINT width = 0, height = 0;
        // If the back buffer can't be read, the observer misses this frame but presentation goes
        // on.
        if (SUCCEEDED(readPixels(backBuffer, pixels, width, height))) {
            // The frame points into a local vector, so an observer that wants the pixels later
            // must copy them during the call.
            d3d9::presentedFrame frame{width, height, pixels.data()};
            observer(frame, observerContext);
        }
    }
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(w, &drawableWidth, &drawableHeight);
    const RECT source = sourceRect ? *sourceRect
                                   : RECT{0, 0, static_cast<LONG>(parameters.BackBufferWidth),
                                          static_cast<LONG>(parameters.BackBufferHeight)};
    // Direct3D counts rows from the top. In a window 720 high, a full destination gives the blit
    // 720 for its top edge and 0 for its bottom, which turns the picture over.
    const RECT dest = destRect ? *destRect : RECT{0, 0, drawableWidth, drawableHeight};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebufferFor(backBuffer, nullptr));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A scissor box left on would cut the blit.
    glDisable(GL_SCISSOR_TEST);
    // Scaled to fill the client area; flipped back to the window's bottom-up rows.
    glBlitFramebuffer(source.left, source.top, source.right, source.bottom, dest.left,
                      drawableHeight - dest.top, dest.right, drawableHeight - dest.bottom,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // The capture must come before the swap, since the back buffer's contents are undefined after
    // it.
    if (windowCapture) {
        windowWidth = static_cast<UINT>(drawableWidth);
        windowHeight = static_cast<UINT>(drawableHeight);
        windowPixels.resize(static_cast<std::size_t>(windowWidth) * windowHeight);
        std::vector<std::uint32_t> rows(windowPixels.size());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        activeProfile().readBgra(0, 0, drawableWidth, drawableHeight, rows.data());
        for (UINT y = 0; y < windowHeight; ++y) // the window's rows are bottom-up
            std::memcpy(&windowPixels[static_cast<std::size_t>(y) * windowWidth],
                        &rows[static_cast<std::size_t>(windowHeight - 1 - y) * windowWidth], windowWidth * 4);
        windowDevice = this;
    }
    SDL_GL_SwapWindow(w);
    // Binds the recorded framebuffer for both reading and drawing, undoing the window bindings
    // made above.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.drawFramebuffer == ~0u ? 0 : gl.drawFramebuffer);
    if (!presented) {
        presented = true;
#ifdef __GLIBC__
        // What start-up built and freed (sculpting grids, compiler memory) goes back to the system
        // once: the trim threshold raised for the software rasteriser would keep it all otherwise.
        malloc_trim(0);
#endif
    }
    return D3D_OK;
}

} // namespace d3d9gl

// [SECTION] Platform extras
void d3d9::setPresentObserver(presentObserver o, void* context) {
    // Replaces any earlier observer; null turns observing off. The context is handed back as it
    // is, so it must stay valid as long as the observer is set.
    d3d9gl::observer = o;
    d3d9gl::observerContext = context;
}

HRESULT d3d9::readBackBuffer(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT& width,
                             UINT& height) {
    d3d9gl::device* d = d3d9gl::asDevice(device);
    if (!d) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return D3DERR_INVALIDCALL;
    const HRESULT hr = d->readPixels(d3d9gl::asSurface(back), pixels, width, height);
    // GetBackBuffer gave a reference, which is released whether or not the read succeeded.
    back->Release();
    return hr;
}

// Returns the counts gathered since the last call and starts again from zero, so two callers would
// each see only part of them.
d3d9::frameStatistics d3d9::takeFrameStatistics() {
    frameStatistics out;
    out.drawCalls = d3d9gl::stats.drawCalls;
    out.stateChanges = d3d9gl::stats.stateChanges;
    out.uploads = d3d9gl::stats.uploads;
    out.objectsCreated = d3d9gl::stats.objectsCreated;
    out.nanosecondsInGl = d3d9gl::stats.nanosecondsInGl;
    d3d9gl::stats = {};
    return out;
}

// Unlike the frame statistics, these are current amounts and reading them does not reset them.
d3d9::storageStatistics d3d9::currentStorage() {
    return {d3d9gl::storage.buffers, d3d9gl::storage.textures, d3d9gl::storage.targets,
            d3d9gl::storage.copies};
}

void d3d9::setWindowCapture(bool on) {
    // Takes effect at the next Present. Switching it off keeps the last picture available to
    // windowImage.
    d3d9gl::windowCapture = on;
}

// Copies the last captured window picture. D3DERR_NOTFOUND means that the latest capture belongs
// to another device, has been forgotten or was never made.
HRESULT d3d9::windowImage(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT& width,
                          UINT& height) {
    if (!d3d9gl::asDevice(device)) return D3DERR_INVALIDCALL;
    if (d3d9gl::windowDevice != d3d9gl::asDevice(device)) return D3DERR_NOTFOUND;
    pixels = d3d9gl::windowPixels;
    width = d3d9gl::windowWidth;
    height = d3d9gl::windowHeight;
    return D3D_OK;
}

HRESULT d3d9::readSurface(IDirect3DSurface9* surface, std::vector<std::uint32_t>& pixels, UINT& width,
                          UINT& height) {
    d3d9gl::surface* s = d3d9gl::asSurface(surface);
    if (!s) return D3DERR_INVALIDCALL;
    // The read goes through the device that owns the surface, so the caller need not pass one.
    return s->dev->readPixels(s, pixels, width, height);
}
