// Small scenes rendered through the OpenGL implementation and read back, each checked against
// what Direct3D 9's rules give.
#include "d3d9/gl/glimpl.h"
#include "d3d9/implementation.h"
#include "gl/glfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

using gltest::colourDistance;
using gltest::deviceFixture;
using gltest::image;
using gltest::tlVertex;

namespace {

// Runs rendering tests against one 64 x 64 device that is built once for the whole suite, since
// the tests share it through a static pointer. Before a test's body, SetUp puts the device into
// plain state, binds the back buffer and clears it to opaque black, depth 1 and stencil 0. A test
// then sets states, draws through the device or the fixture's quad helper, reads pixels back and
// compares them with colours worked out from Direct3D's rules. Device state outlives a test, so
// several of them restore by hand what they changed before their own textures and surfaces are
// released.
class conformance : public ::testing::Test {
  protected:
    // Construction is not checked here; SetUp tests ok(), so a device that failed to come up is
    // reported by the tests that need it.
    static void SetUpTestSuite() { shared = new deviceFixture(64, 64); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the null f and d are
        // not used when there is no working device.
        ASSERT_TRUE(shared->ok()) << shared->error;
        f = shared;
        d = f->device;
        f->plainState();
        // The target is bound before Clear because Clear acts on the bound target. A test stopped
        // by a failed ASSERT may have left its own surface bound, and binding a target also resets
        // the viewport to the whole of it, so the Clear below reaches the full back buffer.
        d->SetRenderTarget(0, backBuffer());
        // Tests compare untouched pixels with 0xFF000000 and rely on depth 1, the farthest value,
        // so that a first LESS comparison passes for nearer surfaces.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    }
    // Returns a borrowed pointer: GetBackBuffer adds a reference and it is given up at once.
    // Callers must not release the result or wrap it in owned, or the count would drop once too
    // often.
    IDirect3DSurface9* backBuffer() {
        IDirect3DSurface9* s = nullptr;
        d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
        s->Release(); // the device keeps it
        return s;
    }
    // Makes stage 0 output the texel alone, for colour and alpha, so the vertex colour passed to
    // drawQuad has no effect. Point filtering by default keeps comparisons with texel values
    // exact. The mip filter is turned off here, so a test that wants sublevels must set
    // D3DSAMP_MIPFILTER after this call.
    void useTexture(IDirect3DTexture9* t, D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT) {
        d->SetTexture(0, t);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    static deviceFixture* shared;
    // Copies of the shared pointers, set anew by SetUp because GoogleTest builds a fresh object
    // for each test. They own nothing.
    deviceFixture* f = nullptr;
    IDirect3DDevice9* d = nullptr;
};
deviceFixture* conformance::shared = nullptr;

// Deleter that gives up one COM reference rather than freeing memory. Taking IUnknown lets the
// same deleter serve textures, surfaces, buffers and declarations.
struct released {
    void operator()(IUnknown* u) const {
        if (u) u->Release();
    }
};
// Takes over the reference that a Create or Get call handed out and does not add one. Those calls
// write to a raw pointer, so the tests receive into one first and wrap it after.
template <class T> using owned = std::unique_ptr<T, released>;

} // namespace

// A pre-transformed quad from (0, 0) to (W, H) covers every pixel exactly once (additive blending
// would show a pixel drawn twice), on a target of odd size; the colour word arrives unchanged.
TEST(coverage, pretransformedQuadCoversEveryPixelOnce) {
    // A device of its own, because the shared one is 64 x 64 and this test needs odd sizes in both
    // directions.
    deviceFixture f(37, 23);
    ASSERT_TRUE(f.ok()) << f.error;
    f.plainState();
    IDirect3DDevice9* d = f.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With ONE and ONE the quad adds to black: a pixel drawn once holds 40 30 20, one drawn twice
    // 80 60 40, one missed 00 00 00. Gaps and overlaps along the shared diagonal or the borders
    // therefore both show up.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    f.drawQuad(0, 0, 37, 23, 0x00403020);
    const image img = f.backBuffer();
    ASSERT_EQ(img.width, 37u);
    // Mismatches are counted over the 37 x 23 = 851 pixels, so a failure gives one message with
    // two opposite corners instead of hundreds.
    int wrong = 0;
    for (UINT y = 0; y < img.height; ++y)
        for (UINT x = 0; x < img.width; ++x)
            wrong += img.at(x, y) != 0xFF403020u;
    EXPECT_EQ(wrong, 0) << "pixel (0,0) " << std::hex << img.at(0, 0) << ", (36,22) " << img.at(36, 22);
}

// Pixel centres at integers: a quad from (-0.5, -0.5) to (W - 0.5, H - 0.5) samples every texel at
// its centre, so even bilinear filtering returns the texels exactly; v = 0 is the first row.
TEST_F(conformance, texelCentresAndImageRows) {
    // Red tells the column, green the row, so a shifted, flipped or transposed image cannot match.
    // The largest values are 7 * 30 = 210 and 7 * 20 = 140, so no channel spills into its
    // neighbour. Texel (3, 5) is red 90, green 150, blue (3 ^ 5) * 20 = 120: 0xFF5A9678.
    std::vector<std::uint32_t> texels(8 * 8);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            texels[y * 8 + x] = 0xFF000000u | (x * 30) << 16 | (y * 30) << 8 | ((x ^ y) * 20);
    owned<IDirect3DTexture9> t(f->makeTexture(8, 8, texels));
    ASSERT_TRUE(t);
    useTexture(t.get(), D3DTEXF_LINEAR);
    // Eight texels over eight pixels, starting half a pixel early: pixel 3 lies 3.5 pixels into
    // the quad, so u = 3.5 / 8, the centre of texel 3. There the bilinear weights of the
    // neighbours are zero. Starting at 0 instead would sample on texel edges and blend two texels.
    f->drawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    const image img = f->backBuffer();
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            ASSERT_EQ(img.at(x, y), texels[y * 8 + x]) << "at " << x << "," << y;
}

// A render target keeps the top-row-first layout: drawn, read back and sampled onto the screen.
TEST_F(conformance, renderTargetOrientation) {
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(
        d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &raw, nullptr),
        D3D_OK);
    owned<IDirect3DTexture9> target(raw);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    // GetSurfaceLevel adds a reference of its own, so the level is released separately from the
    // texture.
    owned<IDirect3DSurface9> levelOwned(level);
    ASSERT_EQ(d->SetRenderTarget(0, level), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
    f->drawQuad(0, 0, 16, 4, 0xFFFF0000); // red band along the top
    // Green is drawn second and wins in the 4 x 4 corner where the bands cross, so the points
    // checked lie outside that corner. The picture has no symmetry: flipped vertically, (10, 1)
    // would be blue, and transposed, (10, 1) would be green.
    f->drawQuad(0, 0, 4, 16, 0xFF00FF00); // green band down the left
    const image rt = f->surfacePixels(level);
    EXPECT_EQ(rt.at(10, 1), 0xFFFF0000u);
    EXPECT_EQ(rt.at(1, 10), 0xFF00FF00u);
    EXPECT_EQ(rt.at(10, 10), 0xFF0000FFu);

    // The texture must stop being the render target before it is sampled; reading from the surface
    // being drawn to is undefined. This also brings the viewport back from 16 x 16 to 64 x 64.
    d->SetRenderTarget(0, backBuffer());
    useTexture(target.get());
    f->drawQuad(0, 0, 32, 32, 0xFFFFFFFF); // twice the size: texel (x / 2, y / 2)
    // The points are the earlier ones doubled: (20, 2) reads texel (10, 1). Pixel centres at
    // integers land on texel edges here, but the neighbours on both sides of the edge have the
    // same colour, so rounding cannot change the result.
    const image img = f->backBuffer();
    EXPECT_EQ(img.at(20, 2), 0xFFFF0000u);
    EXPECT_EQ(img.at(2, 20), 0xFF00FF00u);
    EXPECT_EQ(img.at(20, 20), 0xFF0000FFu);
}

// CULL_CCW removes triangles that run counter-clockwise on screen (y down), CULL_CW the others.
TEST_F(conformance, cullingWinding) {
    // Left triangle clockwise on screen, right one counter-clockwise.
    const tlVertex tris[6] = {
        {0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},   {30, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
        {0, 30, 0.5f, 1, 0xFFFF0000, 0, 0},  {34, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
        {34, 30, 0.5f, 1, 0xFF00FF00, 0, 0}, {64, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
    };
    // The flags say which triangle survives each mode. The third case, with culling off, shows
    // that both triangles are really on screen, so a missing one in the first two cases is due to
    // culling.
    const struct {
        DWORD mode;
        bool left, right;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const auto& c : cases) {
        // Without a clear per case, a triangle kept by one mode would still be visible under the
        // next one that removes it.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        d->SetRenderState(D3DRS_CULLMODE, c.mode);
        d->BeginScene();
        d->SetFVF(gltest::tlFvf);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tris, sizeof(tlVertex));
        d->EndScene();
        const image img = f->backBuffer();
        // Comparing two truth values checks presence and absence with one line. (5, 5) and (45, 5)
        // lie inside their triangles: for the left one 5 + 5 is below the leg of 30, for the right
        // one (45 - 34) + 5 = 16 is too.
        EXPECT_EQ(img.at(5, 5) == 0xFFFF0000u, c.left) << "cull mode " << c.mode;
        EXPECT_EQ(img.at(45, 5) == 0xFF00FF00u, c.right) << "cull mode " << c.mode;
    }
}

// Depth: LESS keeps the nearer surface, ALWAYS lets the later one through; writes can be turned off.
TEST_F(conformance, depthCompareAndWrites) {
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // Fills depth with 0.5. The next quad fails on the left, as 0.7 is not less than 0.5; the one
    // after passes on the right, as 0.3 is, and leaves 0.3 there.
    f->drawQuad(0, 0, 64, 64, 0xFFFF0000, 0, 0, 1, 1, 0.5f);
    f->drawQuad(0, 0, 32, 64, 0xFF00FF00, 0, 0, 1, 1, 0.7f);  // behind: hidden
    f->drawQuad(32, 0, 64, 64, 0xFF0000FF, 0, 0, 1, 1, 0.3f); // in front: shown
    image img = f->backBuffer();
    EXPECT_EQ(img.at(10, 10), 0xFFFF0000u);
    EXPECT_EQ(img.at(50, 10), 0xFF0000FFu);

    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    f->drawQuad(0, 0, 32, 64, 0xFF00FF00, 0, 0, 1, 1, 0.9f); // passes, writes no depth
    // The comparison must go back to LESS before the last quad. The left half still holds 0.5, so
    // 0.6 is refused and green stays. Had the previous quad stored its 0.9, 0.6 would pass and the
    // pixel would turn yellow.
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    f->drawQuad(0, 0, 32, 64, 0xFFFFFF00, 0, 0, 1, 1, 0.6f); // still behind the 0.5 in the buffer
    img = f->backBuffer();
    EXPECT_EQ(img.at(10, 10), 0xFF00FF00u);
}

// Each blend factor pair the show uses, against the blend equation computed here.
TEST_F(conformance, blendFactorPairs) {
    // As numbers, the destination is red 128, green 64, blue 192, and the source red 32, green 96,
    // blue 128 with alpha 128. The channels differ, so a mixed-up factor or channel order changes
    // the result.
    const std::uint32_t dst = 0xFF8040C0, src = 0x80206080;
    auto channel = [](std::uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; };
    const struct {
        DWORD srcBlend, dstBlend;
        const char* name;
    } cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ONE, "add"},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, "multiply"},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, "source colour"},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, "source alpha"},
    };
    for (const auto& c : cases) {
        // Blending goes off so the destination colour is laid down exactly, replacing what the
        // previous case left in the same 8 x 8 pixels.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        f->drawQuad(0, 0, 8, 8, dst);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
        d->SetRenderState(D3DRS_DESTBLEND, c.dstBlend);
        f->drawQuad(0, 0, 8, 8, src);
        std::uint32_t expected = 0;
        for (int shift = 0; shift < 24; shift += 8) { // the back buffer has no alpha to compare
            const double s = channel(src, shift), t = channel(dst, shift), a = channel(src, 24);
            // The default branch stands for D3DBLEND_INVSRCALPHA, the one factor of the table
            // without its own case. A new table entry with another factor needs a branch here, or
            // it would be computed as 1 - a without notice.
            auto factor = [&](DWORD b) {
                switch (b) {
                case D3DBLEND_ZERO:
                    return 0.0;
                case D3DBLEND_ONE:
                    return 1.0;
                case D3DBLEND_SRCCOLOR:
                    return s;
                case D3DBLEND_INVSRCCOLOR:
                    return 1.0 - s;
                case D3DBLEND_SRCALPHA:
                    return a;
                default:
                    return 1.0 - a;
                }
            };
            // The sum is cut at 1 as the blender does: for add, blue is 128 + 192 = 320 and
            // becomes 255. For source alpha, red is 32 * 128/255 + 128 * 127/255 = 79.8, stored as
            // 80 after rounding.
            const double v = std::min(1.0, s * factor(c.srcBlend) + t * factor(c.dstBlend));
            expected |= static_cast<std::uint32_t>(v * 255.0 + 0.5) << shift;
        }
        // The top byte is masked off because expected carries only the three colour channels. A
        // difference of 1 is allowed, since the GL may round an eight-bit channel the other way.
        EXPECT_LE(colourDistance(f->backBuffer().at(4, 4) & 0xFFFFFF, expected), 1) << c.name;
    }
}

// Wireframe fill draws the edges only.
TEST_F(conformance, wireframe) {
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    f->drawQuad(8, 8, 56, 56, 0xFFFFFFFF);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    const image img = f->backBuffer();
    // Wireframe also draws the edge shared by the quad's two triangles. (30, 20) is off both
    // possible diagonals, x = y and x + y = 64, so it is clear whichever way the quad is split.
    EXPECT_EQ(img.at(30, 20), 0xFF000000u) << "interior stays clear";
    // Of the 40 pixels looked at, more than 30 must be white. The corners are left out and some
    // slack is given, because line rasterisation may place or drop single pixels differently.
    int edge = 0;
    for (UINT x = 10; x < 50; ++x)
        edge += img.at(x, 8) == 0xFFFFFFFFu;
    EXPECT_GT(edge, 30) << "top edge drawn";
}

// Culling comes before the fill mode: in wireframe a culled triangle leaves no edge, a kept one
// shows its edges and not its inside.
TEST_F(conformance, wireframeHonoursCulling) {
    // Left triangle clockwise on screen, right one counter-clockwise.
    const tlVertex tris[6] = {
        {2, 2, 0.5f, 1, 0xFFFF0000, 0, 0},   {30, 2, 0.5f, 1, 0xFFFF0000, 0, 0},
        {2, 30, 0.5f, 1, 0xFFFF0000, 0, 0},  {34, 2, 0.5f, 1, 0xFF00FF00, 0, 0},
        {34, 30, 0.5f, 1, 0xFF00FF00, 0, 0}, {62, 2, 0.5f, 1, 0xFF00FF00, 0, 0},
    };
    const struct {
        DWORD mode;
        bool left, right;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    // Set once for the three cases; only the cull mode changes between them.
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    for (const auto& c : cases) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        d->SetRenderState(D3DRS_CULLMODE, c.mode);
        d->BeginScene();
        d->SetFVF(gltest::tlFvf);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tris, sizeof(tlVertex));
        d->EndScene();
        const image img = f->backBuffer();
        // Pixels are counted over the whole image, since the exact position of a line is less
        // certain than its length. The legs are 28 pixels long, so an outline has roughly 84
        // pixels, between the bounds 50 and 90, while a filled triangle would have nearly 400.
        int red = 0, green = 0;
        for (std::uint32_t p : img.pixels)
            red += p == 0xFFFF0000u, green += p == 0xFF00FF00u;
        EXPECT_EQ(red > 50, c.left) << "cull mode " << c.mode << ": " << red << " red pixels";
        EXPECT_EQ(green > 50, c.right) << "cull mode " << c.mode << ": " << green << " green pixels";
        EXPECT_LT(red, 3 * 30) << "edges only";
        // Both interior points hold black in the three cases, whether the triangle was culled or
        // outlined: (10, 10) is 8 pixels in from both legs, and (42, 8) is 8 and 6 pixels in.
        EXPECT_EQ(img.at(10, 10), 0xFF000000u) << "inside the left triangle";
        EXPECT_EQ(img.at(42, 8), 0xFF000000u) << "inside the right triangle";
    }
    // The checks above are EXPECTs, which do not leave the function, so the fill and cull modes
    // are put back even after a failure.
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// The base vertex of an indexed draw moves where the indices count from, also below the stream's
// offset (indices 4..7 with base -4 read vertices 0..3).
TEST_F(conformance, indexedDrawsCountFromTheBaseVertex) {
    // Vertices 0..3 form a red quad at the top left, 4..7 a green one at the bottom right, so the
    // colour and the place of a drawn quad tell which vertices were read.
    const tlVertex vertices[8] = {
        {0, 0, 0.5f, 1, 0xFFFF0000, 0, 0},   {32, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
        {32, 32, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, 32, 0.5f, 1, 0xFFFF0000, 0, 0},
        {32, 32, 0.5f, 1, 0xFF00FF00, 0, 0}, {64, 32, 0.5f, 1, 0xFF00FF00, 0, 0},
        {64, 64, 0.5f, 1, 0xFF00FF00, 0, 0}, {32, 64, 0.5f, 1, 0xFF00FF00, 0, 0},
    };
    const WORD indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof vertices, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                   nullptr),
              D3D_OK);
    owned<IDirect3DVertexBuffer9> vbOwned(vb);
    owned<IDirect3DIndexBuffer9> ibOwned(ib);
    void* p;
    // Offset 0 with size 0 locks the whole buffer. Unlock must follow before the buffer is used
    // for drawing.
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, vertices, sizeof vertices);
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    // In the last case the draw starts at index 6 and reads 4, 5, 6, 4, 6, 7; adding the base of
    // -4 gives vertices 0, 1, 2, 0, 2, 3, the red quad. A base treated as unsigned or clamped to 0
    // would not draw it.
    const struct {
        INT base;
        UINT startIndex;
        std::uint32_t topLeft, bottomRight; // what the quads leave at (8, 8) and (48, 48)
    } cases[] = {
        {0, 0, 0xFFFF0000u, 0xFF000000u},  // vertices 0..3: the red quad
        {4, 0, 0xFF000000u, 0xFF00FF00u},  // indices 0..3 read vertices 4..7: the green quad
        {-4, 6, 0xFFFF0000u, 0xFF000000u}, // indices 4..7 read vertices 0..3
    };
    d->SetFVF(gltest::tlFvf);
    d->SetStreamSource(0, vb, 0, sizeof(tlVertex));
    d->SetIndices(ib);
    for (const auto& c : cases) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        d->BeginScene();
        // Two triangles take six indices from startIndex on, that is one quad. The stream, indices
        // and FVF stay bound from before the loop; the base and the start index are what change.
        EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, 0, 8, c.startIndex, 2), D3D_OK);
        d->EndScene();
        const image img = f->backBuffer();
        EXPECT_EQ(img.at(8, 8), c.topLeft) << "base vertex " << c.base;
        EXPECT_EQ(img.at(48, 48), c.bottomRight) << "base vertex " << c.base;
    }
    // A bound buffer is still referenced by the device, so both are unbound here and the owners
    // below them really end their lives.
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
}

// Two stages: stage 1 blends its texture over stage 0's result by the texture factor's alpha
// (BLENDFACTORALPHA), or adds it (ADD), with two texture sets.
TEST_F(conformance, twoStageCombineWithTextureFactor) {
    // With a single texel in each texture the coordinates have no influence, and the test is about
    // the combining alone.
    owned<IDirect3DTexture9> a(f->makeTexture(1, 1, {0xFF204080}));
    owned<IDirect3DTexture9> b(f->makeTexture(1, 1, {0xFFC06010}));
    d->SetTexture(0, a.get());
    d->SetTexture(1, b.get());
    // Stage 0 gives texture a times the vertex colour. Stage 1 takes that as CURRENT and combines
    // it with texture b, and its alpha operation passes stage 0's alpha through.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    // Only the alpha byte serves as the blend weight in BLENDFACTORALPHA: 0x80 / 255, about 0.502
    // for stage 1's texel and 0.498 for the result of stage 0.
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80808080);
    const gltest::tl2Vertex quad[4] = {{0, 0, 0.5f, 1, 0xFF7F7F7F, 0, 0, 0, 0},
                                       {8, 0, 0.5f, 1, 0xFF7F7F7F, 1, 0, 1, 0},
                                       {8, 8, 0.5f, 1, 0xFF7F7F7F, 1, 1, 1, 1},
                                       {0, 8, 0.5f, 1, 0xFF7F7F7F, 0, 1, 0, 1}};
    // The same two values as fractions: the factor's alpha 0x80 and the vertex grey 0x7F.
    const double f128 = 128.0 / 255.0, grey = 127.0 / 255.0;
    const struct { DWORD op; } cases[] = {{D3DTOP_BLENDFACTORALPHA}, {D3DTOP_ADD}};
    for (const auto& c : cases) {
        d->SetTextureStageState(1, D3DTSS_COLOROP, c.op);
        d->BeginScene();
        d->SetFVF(gltest::tl2Fvf);
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
        d->EndScene();
        std::uint32_t expected = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
            const double current = ((0xFF204080u >> shift) & 0xFF) / 255.0 * grey;
            const double texel = ((0xFFC06010u >> shift) & 0xFF) / 255.0;
            // Red worked through: current is 32 * 127/255 = 15.9 and texel 192. Blending gives 192
            // * 0.502 + 15.9 * 0.498 = 104.3, stored as 104; adding gives 207.9, stored as 208.
            const double v =
                c.op == D3DTOP_ADD ? std::min(1.0, texel + current) : texel * f128 + current * (1 - f128);
            expected |= static_cast<std::uint32_t>(v * 255.0 + 0.5) << shift;
        }
        EXPECT_LE(colourDistance(f->backBuffer().at(4, 4), expected), 1) << "op " << c.op;
    }
    // Stage 1 is unbound and disabled so that later draws end after stage 0 again.
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// A stage that reads a texture while none is set ends the cascade: the diffuse colour comes
// through (the show's untextured quads rely on it).
TEST_F(conformance, missingTextureEndsTheCascade) {
    d->SetTexture(0, nullptr);
    // The modulate would turn the pixel black if the missing texture were read as black. The
    // quad's colour must come back unchanged, so the stage has to be dropped, not evaluated with
    // zeros.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    f->drawQuad(0, 0, 8, 8, 0xFF336699);
    EXPECT_EQ(f->backBuffer().at(3, 3), 0xFF336699u);
}

// Minification picks the mip level: a 64 x 64 texture drawn at 16 x 16 reads level 2.
TEST_F(conformance, mipLevelByMinification) {
    // The position in the list is the mip level, 0 for 64 x 64 up to 6 for 1 x 1. Level 0 shows
    // the red of the base texels, not the list's first entry. Distinct colours make the level that
    // was sampled readable from the pixel.
    const std::vector<std::uint32_t> levelColours = {0,          0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                                     0xFF00FFFF, 0xFFFF00FF, 0xFF808080};
    owned<IDirect3DTexture9> t(f->makeTexture(64, 64, std::vector<std::uint32_t>(64 * 64, 0xFFFF0000),
                                              D3DFMT_X8R8G8B8, 7, levelColours));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetLevelCount(), 7u);
    useTexture(t.get(), D3DTEXF_LINEAR);
    // Must come after useTexture, which turns mipmapping off. Point selection takes one level
    // whole; a linear mip filter could mix the colours of two.
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // 64 texels over 16 pixels are 4 texels per pixel, and log2(4) = 2 picks level 2, which is
    // blue. The next quad has one texel per pixel, log2(1) = 0, so it stays on level 0.
    f->drawQuad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    f->drawQuad(15.5f, -0.5f, 79.5f, 63.5f, 0xFFFFFFFF, 0, 0, 1, 1); // 64 wide: level 0 (clipped)
    const image img = f->backBuffer();
    EXPECT_EQ(img.at(8, 8), 0xFF0000FFu) << "level 2";
    EXPECT_EQ(img.at(40, 8), 0xFFFF0000u) << "level 0";
}

// X8R8G8B8 textures read alpha as 1 whatever the fourth byte holds; A4R4G4B4 keeps alpha on top.
TEST_F(conformance, formatChannels) {
    // The back buffer has no alpha channel, so an A8R8G8B8 target is needed to see the alpha the
    // textures deliver.
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(
        d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &raw, nullptr),
        D3D_OK);
    owned<IDirect3DTexture9> target(raw);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    owned<IDirect3DSurface9> levelOwned(level);
    d->SetRenderTarget(0, level);
    // The texel's fourth byte is 0 while the result is expected to have alpha FF, which tells a
    // forced 1 from a byte passed through.
    owned<IDirect3DTexture9> x8(f->makeTexture(1, 1, {0x00336699}, D3DFMT_X8R8G8B8));
    useTexture(x8.get());
    f->drawQuad(0, 0, 4, 8, 0xFFFFFFFF);
    // The 16-bit texel is written by locking the level, as a 4444 word rather than a 32-bit
    // colour.
    IDirect3DTexture9* a4raw = nullptr;
    ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &a4raw, nullptr), D3D_OK);
    owned<IDirect3DTexture9> a4(a4raw);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(a4->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<std::uint16_t*>(locked.pBits) = 0x8F0F; // alpha 8, red F, green 0, blue F
    a4->UnlockRect(0);
    useTexture(a4.get());
    f->drawQuad(4, 0, 8, 8, 0xFFFFFFFF);
    const image img = f->surfacePixels(level);
    EXPECT_EQ(img.at(1, 1), 0xFF336699u);
    // A four-bit value n widens to n * 17: alpha 8 becomes 0x88 and F becomes 0xFF. Other
    // scalings, such as a plain shift to 0x80, would miss the expected word.
    EXPECT_EQ(img.at(5, 1), 0x88FF00FFu);
    // The target goes back to the back buffer before the texture's owners release it at the end of
    // the test.
    d->SetRenderTarget(0, backBuffer());
}

// Lock rules and impossible requests fail with a failure code, not silently.
TEST_F(conformance, failureCodes) {
    // Starts as null and passes through four refused calls; the check after them makes sure that a
    // refusal does not hand out a pointer.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d->CreateTexture(1u << 20, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    // A 16 x 16 texture has the levels 16, 8, 4, 2 and 1, five in all, so asking for six is an
    // error.
    EXPECT_EQ(d->CreateTexture(16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL)
        << "more levels than the chain has";
    EXPECT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8, D3DPOOL_DEFAULT, &t, nullptr),
              D3DERR_INVALIDCALL)
        << "a render target of a format that cannot be rendered to";
    EXPECT_EQ(t, nullptr);
    // Zero levels asks for the full chain, which GetLevelCount then gives as 5. The valid level
    // numbers are 0 to 4, and the lock of level 5 further down must fail.
    ASSERT_EQ(d->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    owned<IDirect3DTexture9> managed(t);
    EXPECT_EQ(t->GetLevelCount(), 5u);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "level already locked";
    // The refused second lock must not disturb the first: one Unlock still succeeds, and the next
    // one finds nothing locked.
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(5, &locked, nullptr, 0), D3DERR_INVALIDCALL);

    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    owned<IDirect3DVertexBuffer9> vbOwned(vb);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << "buffer already locked";
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // Bytes 200 to 299 of a 256-byte buffer. The buffer has to be unlocked by now, otherwise this
    // call would be refused for the open lock and the range check would go untested.
    EXPECT_EQ(vb->Lock(200, 100, &data, 0), D3DERR_INVALIDCALL) << "beyond the end";

    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(
        d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
        D3D_OK);
    owned<IDirect3DTexture9> rtOwned(rt);
    EXPECT_EQ(rt->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "render targets are not lockable";

    // Zeroed vertices are enough, because the draw has to be refused before they matter:
    // BeginScene has not been called.
    const tlVertex v[3] = {};
    d->SetFVF(gltest::tlFvf);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof v[0]), D3DERR_INVALIDCALL)
        << "outside a scene";
    // Scenes must pair up: an end without a begin fails, and so does a begin inside an open scene.
    // The last EndScene succeeds, so the refused BeginScene has left the first scene open, and the
    // shared device goes on to the next test outside a scene.
    EXPECT_EQ(d->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->BeginScene(), D3D_OK);
    EXPECT_EQ(d->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(d->EndScene(), D3D_OK);
    EXPECT_EQ(d->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);

    // A token stream the device has to turn down. The pointer must stay null, so a caller cannot
    // pick up a half-built shader.
    const DWORD badShader[] = {0xFFFE0200, 0x12345678, 0x0000FFFF};
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(d->CreateVertexShader(badShader, &vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(vs, nullptr);
}

// The Direct3D object answers format questions as the show asks them.
TEST_F(conformance, formatChecks) {
    // Usage 0 asks for plain sampling. The table holds refusals next to acceptances, so an
    // implementation that answers yes to everything fails.
    const struct {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } cases[] = {
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_G16R16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f->d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format),
                  c.expected)
            << "format " << c.format << " usage " << c.usage;
    D3DCAPS9 caps;
    ASSERT_EQ(f->d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The tests that combine two textures need at least two stages at once.
    EXPECT_GE(caps.MaxSimultaneousTextures, 2u);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_GT(f->d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 0u);
    // A display mode has no alpha channel, so A8R8G8B8 has no modes to list, unlike X8R8G8B8
    // above.
    EXPECT_EQ(f->d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(f->d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    // The description is the GL renderer string shortened by the function that the next test
    // covers on fixed strings.
    EXPECT_EQ(std::string(id.Description), d3d9gl::shortAdapterName(d3d9gl::limits().renderer));
}

// Needs no device, as it checks a function from string to string. The name ends at a slash or at a
// bracket that follows a space: Intel(R) keeps its bracket because no space precedes it, while
// (KBL GT2) goes. If nothing is left, as with " (odd)", the name is OpenGL.
TEST(adapterName, theRendererWithoutTheDriversDetails) {
    const std::pair<const char*, const char*> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe"},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", "AMD Radeon RX 580 Series"},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Mesa Intel(R) UHD Graphics 620"},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", "NVIDIA GeForce GTX 1080"},
        {"softpipe", "softpipe"},
        {"", "OpenGL"},
        {" (odd)", "OpenGL"},
    };
    for (const auto& [renderer, name] : cases)
        EXPECT_EQ(d3d9gl::shortAdapterName(renderer), name) << renderer;
}

// Untransformed vertices go through world, view and projection; indexed drawing from buffers.
TEST_F(conformance, transformedIndexedTriangles) {
    // Position, then colour: the member order has to match D3DFVF_XYZ | D3DFVF_DIFFUSE below, and
    // the struct's size is the stream's stride.
    struct vertex {
        float x, y, z;
        D3DCOLOR c;
    };
    const vertex vertices[4] = {
        {-1, 1, 0, 0xFFFF0000}, {1, 1, 0, 0xFFFF0000}, {1, -1, 0, 0xFFFF0000}, {-1, -1, 0, 0xFFFF0000}};
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof vertices, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib,
                                   nullptr),
              D3D_OK);
    owned<IDirect3DVertexBuffer9> vbOwned(vb);
    owned<IDirect3DIndexBuffer9> ibOwned(ib);
    void* p;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, vertices, sizeof vertices);
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    // World scales by 0.5 and moves right by 0.25; view and projection identity: the square covers
    // clip x -0.25..0.75 (pixels 24..56 of 64) and y -0.5..0.5 (pixels 16..48).
    D3DMATRIX world{};
    // Direct3D multiplies row vectors from the left, so the shift sits in the fourth row. The
    // corner x = 1 becomes 0.5 + 0.25 = 0.75, which is pixel (0.75 + 1) * 32 = 56.
    world._11 = world._22 = 0.5f;
    world._33 = world._44 = 1;
    world._41 = 0.25f;
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &identity);
    d->SetTransform(D3DTS_PROJECTION, &identity);
    d->BeginScene();
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    d->SetStreamSource(0, vb, 0, sizeof(vertex));
    d->SetIndices(ib);
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    d->EndScene();
    // World goes back to identity for later users of the shared device; view and projection are
    // identity already.
    d->SetTransform(D3DTS_WORLD, &identity);
    const image img = f->backBuffer();
    EXPECT_EQ(img.at(30, 30), 0xFFFF0000u);
    EXPECT_EQ(img.at(26, 30), 0xFFFF0000u);
    // (54, 20) and (20, 30) tell whether the shift was applied: without it the square would cover
    // pixels 16 to 48, leaving the first black and the second red. (30, 12) lies above the top
    // edge at 16, which checks the scale in y.
    EXPECT_EQ(img.at(54, 20), 0xFFFF0000u);
    EXPECT_EQ(img.at(20, 30), 0xFF000000u) << "left of the moved square";
    EXPECT_EQ(img.at(60, 30), 0xFF000000u);
    EXPECT_EQ(img.at(30, 12), 0xFF000000u);
}

// Present scales an 800 x 600 back buffer into a 640 x 480 client area, top row on top.
TEST(presentation, scalesBackBufferIntoWindow) {
    // The first pair is the back buffer's size, the second the window's client area.
    deviceFixture f(800, 600, 640, 480);
    ASSERT_TRUE(f.ok()) << f.error;
    f.plainState();
    IDirect3DDevice9* d = f.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
    f.drawQuad(0, 0, 400, 300, 0xFFFF0000); // top-left quarter red
    // Capturing is switched on around the one Present whose picture is wanted. The switch takes no
    // device, so it is put back at once and does not stay on for other tests.
    d3d9::setWindowCapture(true);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    d3d9::setWindowCapture(false);
    image window;
    ASSERT_EQ(d3d9::windowImage(d, window.pixels, window.width, window.height), D3D_OK);
    ASSERT_EQ(window.width, 640u);
    ASSERT_EQ(window.height, 480u);
    // The scale is 0.8 both ways, so the red quarter ends at 400 * 0.8 = 320 and 300 * 0.8 = 240.
    // (310, 230) is just inside, while (330, 100) and (100, 250) are just beyond one edge each.
    // Upside down, (100, 100) would be blue.
    EXPECT_EQ(window.at(100, 100), 0xFFFF0000u);
    EXPECT_EQ(window.at(310, 230), 0xFFFF0000u);
    EXPECT_EQ(window.at(330, 100) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(window.at(100, 250) & 0xFFFFFF, 0x0000FFu);
}

// The observer sees each presented frame as drawn.
TEST(presentation, observerReceivesFrames) {
    deviceFixture f(32, 16);
    ASSERT_TRUE(f.ok()) << f.error;
    // Collects what the callback saw; corner and width hold the values of the latest frame.
    struct seen {
        int frames = 0;
        std::uint32_t corner = 0;
        UINT width = 0;
    } s;
    // The callback captures nothing and reaches its results through the context pointer, here the
    // address of s.
    d3d9::setPresentObserver(
        [](const d3d9::presentedFrame& frame, void* context) {
            auto* out = static_cast<seen*>(context);
            ++out->frames;
            out->corner = frame.pixels[0];
            out->width = frame.width;
        },
        &s);
    f.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1, 0);
    f.device->Present(nullptr, nullptr, nullptr, nullptr);
    f.device->Present(nullptr, nullptr, nullptr, nullptr);
    // The observer is removed before s goes out of scope, because a later Present would otherwise
    // write through a dangling pointer.
    d3d9::setPresentObserver(nullptr, nullptr);
    EXPECT_EQ(s.frames, 2);
    EXPECT_EQ(s.corner, 0xFF123456u);
    EXPECT_EQ(s.width, 32u);
}

// After a first frame has warmed the caches, drawing the same frame again creates no GL object.
TEST_F(conformance, repeatedFrameCreatesNoObjects) {
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(
        d->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &raw, nullptr),
        D3D_OK);
    owned<IDirect3DTexture9> target(raw);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    owned<IDirect3DSurface9> levelOwned(level);
    owned<IDirect3DTexture9> texture(f->makeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    // One frame in two passes: the texture is drawn into the target, then the target is blended
    // over the back buffer. The lambda sets the states it depends on itself and turns blending off
    // at its end, so each run starts from the same point and its counts can be compared.
    auto frame = [&] {
        d->SetRenderTarget(0, level);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        useTexture(texture.get(), D3DTEXF_LINEAR);
        f->drawQuad(0, 0, 32, 32, 0xFFFFFFFF);
        // The target must be unbound before it is sampled by the second pass, and depth testing is
        // off there so the quad is not compared with depth.
        d->SetRenderTarget(0, backBuffer());
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        useTexture(target.get());
        f->drawQuad(0, 0, 64, 64, 0x80FFFFFF);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->Present(nullptr, nullptr, nullptr, nullptr);
    };
    frame();
    // Taken after the first frame, when objects that are made on first use exist. The later
    // comparison covers two further frames.
    const std::size_t warm = d3d9gl::asDevice(d)->objectsCreated();
    // Taking the statistics also starts them afresh. The result is dropped here so that second
    // holds the second frame alone, with the two draws of its two passes.
    d3d9::takeFrameStatistics();
    frame();
    const d3d9::frameStatistics second = d3d9::takeFrameStatistics();
    frame();
    EXPECT_EQ(d3d9gl::asDevice(d)->objectsCreated(), warm);
    EXPECT_EQ(second.objectsCreated, 0u);
    EXPECT_EQ(second.drawCalls, 2u);
    EXPECT_GT(second.stateChanges, 0u);
    EXPECT_GT(second.nanosecondsInGl, 0);
    const d3d9::frameStatistics third = d3d9::takeFrameStatistics();
    // The first frame is no fair measure, since it starts from whatever state the device was in;
    // the second and third start from the state that the previous frame left.
    EXPECT_EQ(third.stateChanges, second.stateChanges) << "the same frame changes the same states";
}

// A depth-stencil surface shared by two targets carries depth from one to the other.
TEST_F(conformance, depthSurfaceSharedBetweenTargets) {
    IDirect3DTexture9 *rawA = nullptr, *rawB = nullptr;
    ASSERT_EQ(
        d->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rawA, nullptr),
        D3D_OK);
    ASSERT_EQ(
        d->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rawB, nullptr),
        D3D_OK);
    owned<IDirect3DTexture9> a(rawA), b(rawB);
    IDirect3DSurface9 *sa = nullptr, *sb = nullptr, *depth = nullptr;
    a->GetSurfaceLevel(0, &sa);
    b->GetSurfaceLevel(0, &sb);
    ASSERT_EQ(
        d->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
        D3D_OK);
    owned<IDirect3DSurface9> ownA(sa), ownB(sb), ownDepth(depth);
    IDirect3DSurface9* autoDepth = nullptr;
    ASSERT_EQ(d->GetDepthStencilSurface(&autoDepth), D3D_OK);
    // The device's own depth surface is kept, with the reference the getter added, so it can be
    // put back at the end.
    owned<IDirect3DSurface9> ownAutoDepth(autoDepth);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetDepthStencilSurface(depth);
    d->SetRenderTarget(0, sa);
    // Resets the shared depth surface to 1 through target A. The next quad then leaves 0.2 in the
    // left half and 1 in the right.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1, 0);
    f->drawQuad(0, 0, 32, 64, 0xFFFF0000, 0, 0, 1, 1, 0.2f); // left half near, in target A
    d->SetRenderTarget(0, sb);
    // Clears the colour only. Adding D3DCLEAR_ZBUFFER would wipe the depth that came from target A
    // and the left half would turn green.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    f->drawQuad(0, 0, 64, 64, 0xFF00FF00, 0, 0, 1, 1, 0.5f); // target B: hidden where A wrote depth
    const image img = f->surfacePixels(sb);
    // On the left 0.5 is not less than the stored 0.2, so the black clear remains; on the right
    // 0.5 is less than 1 and the green is drawn.
    EXPECT_EQ(img.at(10, 10), 0xFF000000u);
    EXPECT_EQ(img.at(50, 10), 0xFF00FF00u);
    d->SetRenderTarget(0, backBuffer());
    d->SetDepthStencilSurface(autoDepth);
}

// Dynamic buffers: a DISCARD lock refills the buffer, a NOOVERWRITE lock of a later range keeps
// what was drawn before; a declaration with two texture sets feeds both stages.
TEST_F(conformance, dynamicBufferLocksAndDeclarations) {
    // The offsets follow the layout of tl2Vertex: 16 bytes of position, 4 of colour, then two
    // pairs of floats at 20 and 28. A change to that struct has to be matched here.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9* rawDecl = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(elements, &rawDecl), D3D_OK);
    owned<IDirect3DVertexDeclaration9> decl(rawDecl);
    IDirect3DVertexBuffer9* rawVb = nullptr;
    // Room for eight vertices, two quads drawn as fans, so the second can be appended behind the
    // first.
    ASSERT_EQ(d->CreateVertexBuffer(8 * sizeof(gltest::tl2Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                    D3DPOOL_DEFAULT, &rawVb, nullptr),
              D3D_OK);
    owned<IDirect3DVertexBuffer9> vb(rawVb);
    // The second texture set has the same v at the four corners, so one band of the texture
    // colours the whole quad.
    auto quad = [](float x0, float x1, D3DCOLOR c, float v1) {
        std::vector<gltest::tl2Vertex> q = {{x0, 0, 0.5f, 1, c, 0, 0, 0, v1},
                                            {x1, 0, 0.5f, 1, c, 1, 0, 1, v1},
                                            {x1, 16, 0.5f, 1, c, 1, 1, 1, v1},
                                            {x0, 16, 0.5f, 1, c, 0, 1, 0, v1}};
        return q;
    };
    // Stage 0 takes the diffuse colour, stage 1 adds a texel chosen by the second set's v.
    owned<IDirect3DTexture9> bands(f->makeTexture(1, 2, {0xFF000000, 0xFF0000FF}));
    d->SetTexture(1, bands.get());
    d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    // With v = 0.25 the first row, black, is added and red stays red; with v = 0.75 the blue row
    // is added and green becomes 0xFF00FFFF.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Stage 1 reads the second set. With index 0 its v would run from 0 to 1 and both bands would
    // appear in each quad.
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    auto first = quad(0, 16, 0xFFFF0000, 0.25f);
    std::memcpy(p, first.data(), first.size() * sizeof first[0]);
    vb->Unlock();
    d->BeginScene();
    d->SetVertexDeclaration(decl.get());
    d->SetStreamSource(0, vb.get(), 0, sizeof(gltest::tl2Vertex));
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    d->EndScene();
    // Locks vertices 4 to 7. NOOVERWRITE is a promise not to touch data that earlier draws use,
    // and vertices 0 to 3 were drawn just before.
    ASSERT_EQ(vb->Lock(4 * sizeof(gltest::tl2Vertex), 4 * sizeof(gltest::tl2Vertex), &p, D3DLOCK_NOOVERWRITE),
              D3D_OK);
    auto second = quad(32, 48, 0xFF00FF00, 0.75f);
    std::memcpy(p, second.data(), second.size() * sizeof second[0]);
    vb->Unlock();
    d->BeginScene();
    // The first quad is drawn again from the buffer after the second lock. The declaration and
    // stream set in the first scene are still bound.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 4, 2), D3D_OK);
    // A fan of two triangles needs four vertices, 6 to 9, but the buffer ends at 7.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 6, 2), D3DERR_INVALIDCALL) << "past the end of the buffer";
    d->EndScene();
    const image img = f->backBuffer();
    EXPECT_EQ(img.at(8, 8), 0xFFFF0000u) << "second set v 0.25: black band added";
    EXPECT_EQ(img.at(40, 8), 0xFF00FFFFu) << "second quad, second set v 0.75: blue band added";
    d->SetTexture(1, nullptr);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
}

// Static buffers: a later lock of part of the buffer changes that part only, whether or not the
// buffer keeps a copy; a write-only one keeps none once unlocked, a readable one hands its bytes
// back to a read-only lock.
TEST_F(conformance, staticBufferRelockKeepsTheRest) {
    struct usageCase {
        DWORD usage;
        bool copyKept;
    } cases[] = {{D3DUSAGE_WRITEONLY, false}, {0, true}};
    auto quad = [](float x0, float x1, D3DCOLOR c) {
        std::vector<gltest::tl2Vertex> q = {{x0, 0, 0.5f, 1, c, 0, 0, 0, 0},
                                            {x1, 0, 0.5f, 1, c, 1, 0, 0, 0},
                                            {x1, 16, 0.5f, 1, c, 1, 1, 0, 0},
                                            {x0, 16, 0.5f, 1, c, 0, 1, 0, 0}};
        return q;
    };
    const UINT quadBytes = 4 * sizeof(gltest::tl2Vertex);
    for (const usageCase& c : cases) {
        // The counter covers the storage of every resource, so the test looks at the growth since
        // this point and not at the total.
        const std::int64_t copiesBefore = d3d9::currentStorage().copyBytes;
        IDirect3DVertexBuffer9* raw = nullptr;
        ASSERT_EQ(
            d->CreateVertexBuffer(2 * quadBytes, c.usage, gltest::tl2Fvf, D3DPOOL_DEFAULT, &raw, nullptr),
            D3D_OK);
        owned<IDirect3DVertexBuffer9> vb(raw);
        void* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        auto both = quad(0, 16, 0xFFFF0000);
        // Green is what the second half holds first; seeing it at the end would mean that the
        // partial lock had no effect.
        const auto right = quad(32, 48, 0xFF00FF00);
        both.insert(both.end(), right.begin(), right.end());
        std::memcpy(p, both.data(), 2 * quadBytes);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        // The readable buffer keeps a copy of its full size, two quads, and the write-only one has
        // given its copy up by the time it is unlocked.
        EXPECT_EQ(d3d9::currentStorage().copyBytes - copiesBefore, c.copyKept ? 2 * quadBytes : 0)
            << "usage " << c.usage;
        // The pointer returned is the start of the locked range, so the blue quad is copied to p
        // without an offset.
        ASSERT_EQ(vb->Lock(quadBytes, quadBytes, &p, 0), D3D_OK);
        const auto blue = quad(32, 48, 0xFF0000FF);
        std::memcpy(p, blue.data(), quadBytes);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        // A read-only lock is tried on the buffer that keeps its bytes; the write-only buffer has
        // nothing to hand back. The first quad is compared, which the partial lock left alone.
        if (c.copyKept) {
            ASSERT_EQ(vb->Lock(0, quadBytes, &p, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(std::memcmp(p, both.data(), quadBytes), 0) << "the first quad as written";
            ASSERT_EQ(vb->Unlock(), D3D_OK);
        }
        // Both cases draw to the same places, so the first one's picture is removed before the
        // second is judged.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        d->BeginScene();
        d->SetFVF(gltest::tl2Fvf);
        d->SetStreamSource(0, vb.get(), 0, sizeof(gltest::tl2Vertex));
        // Start vertex 0 draws the untouched red quad, start vertex 4 the one overwritten with
        // blue.
        EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLEFAN, 4, 2), D3D_OK);
        d->EndScene();
        const image img = f->backBuffer();
        EXPECT_EQ(img.at(8, 8), 0xFFFF0000u) << "usage " << c.usage << ": the part not locked again";
        EXPECT_EQ(img.at(40, 8), 0xFF0000FFu) << "usage " << c.usage << ": the part locked again";
    }
}

// Pre-transformed vertices with a depth outside 0..1 are still drawn (the show's texts use z = 3
// and z = 10 with depth testing off).
TEST_F(conformance, pretransformedDepthOutsideRangeIsDrawn) {
    // GL clips what lies outside its depth range, so these quads vanish unless the implementation
    // keeps z from clipping them. Values above and below the range are tried, and the clear before
    // each draw stops one result from standing in for the next.
    for (float z : {3.0f, 10.0f, -0.5f}) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        f->drawQuad(0, 0, 16, 16, 0xFF20C040, 0, 0, 1, 1, z);
        EXPECT_EQ(f->backBuffer().at(8, 8), 0xFF20C040u) << "z " << z;
    }
}

// A texture transform with D3DTTFF_COUNT2 moves 2D coordinates by the matrix's third row; the
// identity leaves them alone.
TEST_F(conformance, textureTransformOfTwoDimensionalCoordinates) {
    owned<IDirect3DTexture9> t(f->makeTexture(2, 1, {0xFFFF0000, 0xFF0000FF}));
    useTexture(t.get());
    // The shifted coordinate goes past 1, so the result depends on wrapping.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    D3DMATRIX shift{};
    shift._11 = shift._22 = shift._33 = shift._44 = 1;
    shift._31 = 0.5f; // u + 0.5 for (u, v, 1, 0)
    d->SetTransform(D3DTS_TEXTURE0, &shift);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // Pixel 0 has u = 0.25, shifted to 0.75, the blue texel. Pixel 1 has 0.75, shifted to 1.25 and
    // wrapped to 0.25, the red one.
    f->drawQuad(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFF, 0, 0, 1, 1); // two pixels: texel 0 then texel 1
    // The shifting matrix is still set for the next quad; turning the flags off must be enough to
    // have it ignored. That quad sits two rows lower, so both results can be read from one image.
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    f->drawQuad(-0.5f, 1.5f, 1.5f, 2.5f, 0xFFFFFFFF, 0, 0, 1, 1);
    const D3DMATRIX identity = [] {
        D3DMATRIX m{};
        m._11 = m._22 = m._33 = m._44 = 1;
        return m;
    }();
    // The flags are off already, but the matrix is put back too, so that a later test which
    // enables them does not inherit the shift.
    d->SetTransform(D3DTS_TEXTURE0, &identity);
    const image img = f->backBuffer();
    EXPECT_EQ(img.at(0, 0), 0xFF0000FFu) << "shifted by half the texture";
    EXPECT_EQ(img.at(1, 0), 0xFFFF0000u);
    EXPECT_EQ(img.at(0, 2), 0xFFFF0000u) << "flags off: untransformed";
    EXPECT_EQ(img.at(1, 2), 0xFF0000FFu);
}

// The viewport bounds Clear and places pre-transformed and transformed drawing alike.
TEST_F(conformance, viewportBoundsClearAndDrawing) {
    // Covers x from 16 to 47 and y from 8 to 23. The points below are two opposite corners inside
    // it and pixels just beyond its left, right and bottom edges.
    const D3DVIEWPORT9 vp{16, 8, 32, 16, 0.0f, 1.0f};
    ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0);
    const D3DVIEWPORT9 outside{60, 60, 10, 10, 0.0f, 1.0f};
    // 60 + 10 = 70 goes past the 64 pixels of the target in both directions.
    EXPECT_EQ(d->SetViewport(&outside), D3DERR_INVALIDCALL) << "larger than the target";
    image img = f->backBuffer();
    EXPECT_EQ(img.at(16, 8), 0xFF00FF00u);
    EXPECT_EQ(img.at(47, 23), 0xFF00FF00u);
    EXPECT_EQ(img.at(15, 8), 0xFF000000u);
    EXPECT_EQ(img.at(48, 23), 0xFF000000u);
    EXPECT_EQ(img.at(20, 24), 0xFF000000u);
    f->drawQuad(16, 8, 20, 12, 0xFFFF0000); // screen coordinates, inside the viewport
    img = f->backBuffer();
    // Pre-transformed positions count from the target's corner, not the viewport's. Were the
    // origin added, the quad would start at (32, 16) and this pixel would still be green.
    EXPECT_EQ(img.at(17, 9), 0xFFFF0000u);
    EXPECT_EQ(img.at(21, 9), 0xFF00FF00u);
    d->SetRenderTarget(0, backBuffer()); // back to the whole target
}

// D3D9 rule: a target without alpha (the X8R8G8B8 back buffer) reads its alpha as 1 in blending,
// whatever was written there; an A8R8G8B8 target reads what it holds (cleared to 0 here).
TEST_F(conformance, destinationAlphaOfTargetWithoutAlphaIsOne) {
    struct blendCase {
        const char* name;
        DWORD source, destination;
        std::uint32_t withoutAlpha, withAlpha; // expected RGB of each target
    };
    // The quad is grey 0x80 with alpha 1, the cleared target grey 0x40 with alpha 0 written. The
    // saturated factor is min(source alpha, 1 - destination alpha): 0 when the destination's alpha
    // reads as 1, which gives black, and 1 when it is 0, which gives 0x80.
    const blendCase cases[] = {
        {"source x destination alpha", D3DBLEND_DESTALPHA, D3DBLEND_ZERO, 0x808080, 0x000000},
        {"source x (1 - destination alpha)", D3DBLEND_INVDESTALPHA, D3DBLEND_ZERO, 0x000000, 0x808080},
        {"destination x destination alpha", D3DBLEND_ZERO, D3DBLEND_DESTALPHA, 0x404040, 0x000000},
        {"saturated source alpha", D3DBLEND_SRCALPHASAT, D3DBLEND_ZERO, 0x000000, 0x808080},
    };
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    owned<IDirect3DSurface9> withAlpha(target);
    for (const blendCase& c : cases) {
        // The same steps run on both targets, so a difference in the result comes from the
        // target's format. The pointers are borrowed and are not released here.
        for (IDirect3DSurface9* s : {backBuffer(), withAlpha.get()}) {
            d->SetRenderTarget(0, s);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00404040, 1, 0); // alpha 0 written
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, c.source);
            d->SetRenderState(D3DRS_DESTBLEND, c.destination);
            f->drawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFF808080);
            // Comparing pointers works because the device returns the same surface for its back
            // buffer. It picks the matching read-back call and the expected column.
            const bool x8 = s == backBuffer();
            const image img = x8 ? f->backBuffer() : f->surfacePixels(s);
            EXPECT_LE(colourDistance(img.at(10, 10) & 0xFFFFFF, x8 ? c.withoutAlpha : c.withAlpha), 1)
                << c.name << (x8 ? " on X8R8G8B8" : " on A8R8G8B8");
        }
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Unbinds the extra target before its owner releases it.
    d->SetRenderTarget(0, backBuffer());
}

// Each address mode against its rule, sampled at 16 points from u = -1.875 to 1.875 of a four-texel
// row. MIRRORONCE mirrors once about 0 and then clamps (MIRROR keeps mirroring).
TEST_F(conformance, textureAddressModes) {
    const std::vector<std::uint32_t> row = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    constexpr std::uint32_t border = 0xFF804020;
    // Texel index for u in 0..1. The cap at 3 is for u = 1 exactly, where floor(4) would point
    // past the row; clamp and mirror once do produce that value.
    auto texelOf = [](double u) { return std::min(3, static_cast<int>(std::floor(u * 4))); };
    struct modeCase {
        const char* name;
        DWORD mode;
        // A plain function pointer, so the lambdas cannot capture texelOf and are given it as an
        // argument.
        int (*texel)(double u, int (*index)(double)); // -1: the border colour
    };
    // At u = -1.875, wrap gives 0.125 and texel 0; mirror gives t = 0.125 and texel 0 as well;
    // clamp gives 0 and texel 0; border gives the border colour; mirror once gives min(1.875, 1) =
    // 1 and texel 3. That point separates mirror once from mirror.
    const modeCase cases[] = {
        {"wrap", D3DTADDRESS_WRAP, [](double u, int (*i)(double)) { return i(u - std::floor(u)); }},
        {"mirror", D3DTADDRESS_MIRROR,
         [](double u, int (*i)(double)) {
             const double t = u - 2 * std::floor(u / 2); // 0..2
             return i(t > 1 ? 2 - t : t);
         }},
        {"clamp", D3DTADDRESS_CLAMP, [](double u, int (*i)(double)) { return i(std::clamp(u, 0.0, 1.0)); }},
        {"border", D3DTADDRESS_BORDER, [](double u, int (*i)(double)) { return u < 0 || u > 1 ? -1 : i(u); }},
        {"mirror once", D3DTADDRESS_MIRRORONCE,
         [](double u, int (*i)(double)) { return i(std::min(std::fabs(u), 1.0)); }},
    };
    owned<IDirect3DTexture9> t(f->makeTexture(4, 1, row));
    ASSERT_TRUE(t);
    for (const modeCase& c : cases) {
        useTexture(t.get());
        // A refused mode is accepted for border addressing alone and the case is then skipped; a
        // refusal of another mode fails the test.
        if (d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode) != D3D_OK) {
            EXPECT_EQ(c.mode, D3DTADDRESS_BORDER)
                << "only border addressing may be refused (ES 3.0 has none)";
            continue;
        }
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        // Sixteen pixels span u from -2 to 2, so pixel x samples -2 + (x + 0.5) / 4 = -1.875 +
        // 0.25x. These are texel centres, which keeps point sampling clear of rounding at texel
        // edges.
        f->drawQuad(-0.5f, -0.5f, 15.5f, 0.5f, 0xFFFFFFFF, -2, 0.5f, 2, 0.5f);
        const image img = f->backBuffer();
        for (UINT x = 0; x < 16; ++x) {
            const double u = -1.875 + 0.25 * x;
            const int expected = c.texel(u, texelOf);
            EXPECT_EQ(img.at(x, 0), expected < 0 ? border : row[static_cast<std::size_t>(expected)])
                << c.name << " at u = " << u;
        }
    }
    // Wrapping is put back in both directions for the tests that follow on the shared sampler.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

// D3DUSAGE_AUTOGENMIPMAP: the program sees one level; sampling minified reads a sublevel made from
// level 0, after an upload and after drawing into the texture.
TEST_F(conformance, automaticMipmapsFollowLevelZero) {
    // The two rounds fill level 0 in different ways, by an upload and by drawing, as the sublevels
    // have to be remade after either.
    for (const bool renderTarget : {false, true}) {
        const DWORD usage = D3DUSAGE_AUTOGENMIPMAP | (renderTarget ? D3DUSAGE_RENDERTARGET : 0);
        IDirect3DTexture9* created = nullptr;
        ASSERT_EQ(d->CreateTexture(8, 8, 0, usage, D3DFMT_A8R8G8B8,
                                   renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &created, nullptr),
                  D3D_OK);
        owned<IDirect3DTexture9> t(created);
        // The sublevels exist for sampling but are hidden from the program, although zero levels
        // would otherwise mean the full chain of 4.
        EXPECT_EQ(t->GetLevelCount(), 1u);
        // Level 0: red and blue columns, so every sublevel is their mix.
        if (renderTarget) {
            IDirect3DSurface9* level = nullptr;
            ASSERT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
            owned<IDirect3DSurface9> surface(level);
            d->SetRenderTarget(0, level);
            d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
            f->drawQuad(-0.5f, -0.5f, 3.5f, 7.5f, 0xFFFF0000);
            // The texture is taken off the target before it is sampled below.
            d->SetRenderTarget(0, backBuffer());
        } else {
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
            // Pitch is in bytes and may exceed the row's 32, so it is divided by 4 to step through
            // 32-bit texels.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    static_cast<std::uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] =
                        x < 4 ? 0xFFFF0000 : 0xFF0000FF;
            t->UnlockRect(0);
        }
        useTexture(t.get());
        // Comes after useTexture, which switches the mip filter off; with it off, level 0 would be
        // read and the result would be pure red or pure blue.
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        f->drawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF); // 8 texels on one pixel: the 1 x 1 level
        // 8 texels per pixel give log2(8) = 3, the 1 x 1 level. Half red and half blue average
        // 127.5 per channel, which may be stored as 0x7F or 0x80, hence the tolerance of 1.
        EXPECT_LE(colourDistance(f->backBuffer().at(0, 0), 0xFF800080), 1)
            << (renderTarget ? "render target" : "uploaded texture");
    }
}
