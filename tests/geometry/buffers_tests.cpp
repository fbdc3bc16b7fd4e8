/*
 * Checks how vertex and index data are split into Direct3D buffers of at most 65535 entries, and
 * how they are uploaded, drawn, resized and welded. The tests run the buffer classes on a
 * traceDevice and compare the recorded calls, the captured log or the stored bytes with expected
 * values. Where only drawing matters, the recorded calls are cleared after construction so that
 * creation and upload do not count. Welding is judged by the rewritten indices and the vertex
 * marks instead of by device calls.
 */
#include "tracedevice.h"

#include "display/dxindexbuffer.h"
#include "display/dxvertexbuffer.h"
#include "shell/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using numbers = std::vector<unsigned long long>;

// One numeric argument of every recorded call of a method (decimal or 0x-prefixed in the trace).
numbers argumentsOf(const d3d9trace::recorder& trace, const std::string& method, int field) {
    numbers values;
    // The field is the zero-based position in the Direct3D method's parameter list, for example 3
    // for the flags of Lock. Base 0 lets stoull tell hexadecimal from decimal by the prefix, and
    // at() throws if the position does not exist.
    for (const auto& c : trace.callsOf(method))
        values.push_back(std::stoull(c.arguments.at(std::size_t(field)), nullptr, 0));
    return values;
}

numbers argumentsOfCall(const d3d9trace::call& c) {
    numbers values;
    // stoull throws on text that is not a number, so this suits calls whose arguments are all
    // numeric, such as the draws.
    for (const auto& a : c.arguments)
        values.push_back(std::stoull(a, nullptr, 0));
    return values;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(VertexBuffer, SplitsIntoBuffersOf65535) {
    // The cases sit on both sides of each limit: an exact multiple of 65535 must not leave an
    // empty last buffer, and one vertex more must open a new one.
    struct {
        int vertices;
        std::vector<int> sizes;
    } const cases[] = {
        {1, {1}},
        {65535, {65535}},
        {65536, {65535, 1}},
        {131070, {65535, 65535}},
        {131071, {65535, 65535, 1}},
    };
    for (const auto& c : cases) {
        traceDevice t;
        logCapture log;
        vertexBuffer vb(t.dev, c.vertices, false, 0, false, true);
        ASSERT_EQ(vb.bufferCount, int(c.sizes.size())) << c.vertices;
        numbers lengths;
        for (std::size_t b = 0; b < c.sizes.size(); ++b) {
            EXPECT_EQ(vb.bufferVertexCounts[b], c.sizes[b]) << c.vertices;
            // A vertex with only position and normal takes six floats, 24 bytes, so 65536 vertices
            // need buffers of 1572840 and 24 bytes.
            lengths.push_back(c.sizes[b] * 24u);
        }
        EXPECT_EQ(argumentsOf(t.trace, "CreateVertexBuffer", 0), lengths) << c.vertices;
        EXPECT_EQ(argumentsOf(t.trace, "CreateVertexBuffer", 1), numbers(c.sizes.size(), D3DUSAGE_WRITEONLY));
        if (c.sizes.size() > 1) {
            EXPECT_TRUE(hasLine(log.lines(), "nr vertexbuffers = " + std::to_string(c.sizes.size())));
            EXPECT_TRUE(hasLine(log.lines(), "leftovers = " + std::to_string(c.sizes.back())));
        }
    }
}

TEST(VertexBuffer, ConstructionLogAndLayoutWithColourAndOneTextureSet) {
    traceDevice t;
    logCapture log;
    // After the vertex count come dynamic usage, the number of texture sets, colour, and whether
    // to create the device buffers at once. The stride of 36 is 12 for the position, 12 for the
    // normal, 4 for the colour and 8 for one texture coordinate pair.
    vertexBuffer vb(t.dev, 10, true, 1, true, false);
    EXPECT_EQ(vb.stride, 36);
    EXPECT_EQ(vb.byteSize, 360);
    EXPECT_EQ(vb.colourOffset, 24);
    EXPECT_EQ(vb.texCoordOffset, 28);
    EXPECT_EQ(vb.elementCapacity, 5);
    EXPECT_EQ(vb.bufferCount, 0); // not created now
    EXPECT_EQ(t.trace.count("CreateVertexBuffer"), 0);

    const D3DVERTEXELEMENT9 expected[5] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                           {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           D3DDECL_END()};
    ASSERT_NE(vb.declaration, nullptr);
    // The call without an array only reports the count, end marker included. It has to be checked
    // before the second call, because got has room for exactly five entries.
    UINT count = 0;
    vb.declaration->GetDeclaration(nullptr, &count);
    ASSERT_EQ(count, 5u);
    D3DVERTEXELEMENT9 got[5];
    vb.declaration->GetDeclaration(got, &count);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof got[i]), 0) << "entry " << i;

    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"vb creating .. 1", "vb creating .. 2", "total bytesize = 360",
                                        "vb creating .. 3", "vb creating .. 2", "vb creating .. 3",
                                        "vb creating .. 4", "vb creating .. 5"}));

    // Accessors address the two arrays with the layout above; the second is made when first addressed.
    EXPECT_EQ(vb.secondCopy, nullptr);
    // The address is taken in its own statement because secondCopy is null until this call; inside
    // one comparison it might be read too early. The expected offset is 3 * 36 + 28 + 4 = 140, the
    // first argument counting as bytes.
    BYTE* const inCopy = reinterpret_cast<BYTE*>(vb.texCoord(4, 3, true)); // allocates secondCopy
    EXPECT_EQ(inCopy, vb.secondCopy + 3 * 36 + 28 + 4);
    EXPECT_EQ(reinterpret_cast<BYTE*>(vb.normal(2)), vb.vertices + 2 * 36 + 12);
    EXPECT_EQ(reinterpret_cast<BYTE*>(vb.colour(1)), vb.vertices + 36 + 24);
}

TEST(VertexBuffer, UploadCopiesEachBufferWithItsLockFlags) {
    for (bool dynamic : {false, true}) {
        traceDevice t;
        vertexBuffer vb(t.dev, 65536, dynamic, 0, false, true);
        // Each x coordinate holds its vertex number, so the data shows which vertex ended up
        // where. The 65536th vertex, number 65535, is alone in the second buffer.
        for (int i = 0; i < vb.vertexCount; ++i)
            vb.position(i)[0] = float(i);
        vb.upload(0);
        // The parentheses build two copies of the flag value, one per buffer. As the trace was not
        // cleared, this also shows that construction locks nothing.
        EXPECT_EQ(argumentsOf(t.trace, "Lock", 3), numbers(2, dynamic ? D3DLOCK_NOOVERWRITE : 0));
        const auto* first = d3d9trace::bufferBytes(vb.buffers[0]);
        const auto* second = d3d9trace::bufferBytes(vb.buffers[1]);
        ASSERT_TRUE(first && second);
        ASSERT_EQ(second->size(), 24u);
        EXPECT_EQ(std::memcmp(first->data(), vb.vertices, first->size()), 0);
        float last;
        std::memcpy(&last, second->data(), 4);
        EXPECT_EQ(last, 65535.0f);
        EXPECT_EQ(argumentsOf(t.trace, "CreateVertexBuffer", 1)[0],
                  dynamic ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY);
    }
}

TEST(VertexBuffer, DrawTrianglesStaysInsideEachBuffer) {
    // Each buffer draws its whole triangles only, and a count of -1 means all. With 65537 vertices
    // the second buffer holds two and is skipped, with 65538 it holds three and draws one. A limit
    // of 21846 triangles uses up 21845 in the first buffer and leaves 1 for the second.
    struct {
        int vertices, count;
        numbers draws; // primitive counts
    } const cases[] = {
        {65537, -1, {21845}}, {65538, -1, {21845, 1}}, {6, -1, {2}}, {2, -1, {}}, {131071, 21846, {21845, 1}},
    };
    for (const auto& c : cases) {
        traceDevice t;
        vertexBuffer vb(t.dev, c.vertices, false, 1, false, true);
        t.trace.clearCalls();
        t.d3dDevice->BeginScene(); // D3D9 rule: drawing only inside a scene
        vb.drawTriangles(c.count);
        t.d3dDevice->EndScene();
        EXPECT_EQ(argumentsOf(t.trace, "DrawPrimitive", 2), c.draws) << c.vertices;
        EXPECT_EQ(argumentsOf(t.trace, "DrawPrimitive", 0), numbers(c.draws.size(), D3DPT_TRIANGLELIST));
        // A buffer with nothing to draw must not be bound either.
        EXPECT_EQ(t.trace.count("SetStreamSource"), int(c.draws.size()));
    }
}

TEST(VertexBuffer, DrawPointsDrawsTheFirstBuffer) {
    traceDevice t;
    vertexBuffer vb(t.dev, 1000, true, 0, true, true);
    t.trace.clearCalls();
    t.d3dDevice->BeginScene();
    vb.drawPoints();
    t.d3dDevice->EndScene();
    ASSERT_EQ(t.trace.count("DrawPrimitive"), 1);
    EXPECT_EQ(argumentsOfCall(t.trace.callsOf("DrawPrimitive")[0]), (numbers{D3DPT_POINTLIST, 0, 1000}));
    // The stride is 24 bytes for position and normal plus 4 for the colour.
    EXPECT_EQ(argumentsOf(t.trace, "SetStreamSource", 3), numbers{28});
}

TEST(VertexBuffer, SetVertexCountKeepsContentsAndRecreatesBuffers) {
    traceDevice t;
    logCapture log;
    vertexBuffer vb(t.dev, 4, false, 0, false, true);
    // Passing true writes to the second copy, so the check after resizing covers that array's
    // contents.
    for (int i = 0; i < 4; ++i)
        vb.position(i, true)[1] = float(i + 1);
    vb.markVertex(2);
    vb.setVertexCount(70000);
    EXPECT_TRUE(hasLine(log.lines(), "SET NR VERTICES =  70000"));
    EXPECT_EQ(vb.byteSize, 70000 * 24);
    EXPECT_EQ(vb.position(3, true)[1], 4.0f);
    // Resizing keeps the positions but clears the marks.
    EXPECT_EQ(vb.marks[2], 0);
    EXPECT_EQ(vb.bufferCount, 2);
    // One creation comes from the constructor and two from the resize, as 70000 vertices split
    // into 65535 and 4465.
    EXPECT_EQ(t.trace.count("CreateVertexBuffer"), 3);

    vertexBuffer later(t.dev, 10, false, 0, false, false); // no device buffers yet: none made
    later.setVertexCount(5);
    EXPECT_EQ(later.bufferCount, 0);
    EXPECT_EQ(t.trace.count("CreateVertexBuffer"), 3);
}

TEST(VertexBuffer, FailingDirect3DCallsThrow) {
    // The trace fails the nth call of the method. For CreateVertexBuffer that is the second, which
    // is reached because 70000 vertices need two buffers, so the failure comes after one creation
    // has succeeded.
    struct {
        const char* method;
        int nth;
    } const cases[] = {
        {"CreateVertexBuffer", 2},   {"Lock", 1},           {"Unlock", 1},       {"SetStreamSource", 1},
        {"SetVertexDeclaration", 1}, {"SetPixelShader", 1}, {"DrawPrimitive", 1}};
    for (const auto& c : cases) {
        traceDevice t;
        t.trace.failCall(c.method, c.nth, D3DERR_INVALIDCALL);
        bool thrown = false;
        try {
            // Construction, upload and drawing all stay inside the try block, since the listed
            // methods are called at different stages.
            vertexBuffer vb(t.dev, 70000, false, 0, false, true);
            vb.upload(0);
            t.d3dDevice->BeginScene();
            vb.drawTriangles(-1);
        } catch (const vok_d3d::exception&) {
            thrown = true;
            EXPECT_STREQ(errorRecord.message, "auto throw(d3d)") << c.method;
            EXPECT_STREQ(errorRecord.file, "dxvertexbuffer.cpp") << c.method;
        }
        EXPECT_TRUE(thrown) << c.method;
    }
}

TEST(IndexBuffer, SplitsIntoBatchesOf65535) {
    struct {
        int indices;
        std::vector<int> sizes;
    } const cases[] = {
        {36, {36}},
        {65535, {65535}},
        {65536, {65535, 1}},
        {131070, {65535, 65535}},
        {131071, {65535, 65535, 1}},
    };
    for (const auto& c : cases) {
        traceDevice t;
        logCapture log;
        indexBuffer ib(t.dev, c.indices);
        ASSERT_EQ(ib.batchCount, int(c.sizes.size()));
        numbers lengths;
        for (std::size_t b = 0; b < c.sizes.size(); ++b) {
            EXPECT_EQ(ib.batchIndexCounts[b], c.sizes[b]);
            // Indices are 16 bits wide, hence two bytes each.
            lengths.push_back(2u * c.sizes[b]);
        }
        EXPECT_EQ(argumentsOf(t.trace, "CreateIndexBuffer", 0), lengths);
        EXPECT_EQ(argumentsOf(t.trace, "CreateIndexBuffer", 2), numbers(c.sizes.size(), D3DFMT_INDEX16));
        EXPECT_EQ(t.trace.count("Lock"), int(c.sizes.size())); // uploaded once on construction
        const auto lines = log.lines();
        EXPECT_TRUE(hasLine(lines, "creating " + std::to_string(c.sizes.size()) + " indexbuffers"));
        EXPECT_TRUE(
            hasLine(lines, "creating indexbuffer 0, nr indexes for this = " + std::to_string(c.sizes[0])));
        EXPECT_EQ(lines.back(), "indexbuffers created");
        // Comparing the two truth values also demands that the line is absent when there is a
        // single batch.
        EXPECT_EQ(hasLine(lines, "nr indexbuffers = " + std::to_string(c.sizes.size())), c.sizes.size() > 1);
    }
}

TEST(IndexBuffer, PositionsMapOntoBatches) {
    traceDevice t;
    indexBuffer ib(t.dev, 131071);
    EXPECT_EQ(indexBuffer::batchOf(65534), 0);
    EXPECT_EQ(indexBuffer::batchOf(65535), 1);
    // Position 65534 is the last of batch 0 and 65535 the first of batch 1; 131070 = 2 * 65535
    // opens batch 2.
    EXPECT_EQ(ib.indexAt(65534), ib.batchIndices(0) + 65534);
    EXPECT_EQ(ib.indexAt(65535), ib.batchIndices(1));
    EXPECT_EQ(ib.indexAt(131070), ib.batchIndices(2));
}

TEST(IndexBuffer, DrawsEveryBatchAgainstTheFirstVertexBuffer) {
    traceDevice t;
    vertexBuffer vb(t.dev, 100, false, 1, false, true);
    // The first batch gives 65535 / 3 = 21845 triangles and the six remaining indices give 2. Each
    // batch has its own device index buffer, so SetIndices is needed twice.
    indexBuffer ib(t.dev, 65535 + 6);
    ib.setVertexBuffer(&vb);
    t.trace.clearCalls();
    t.d3dDevice->BeginScene();
    ib.draw();
    t.d3dDevice->EndScene();
    EXPECT_EQ(t.trace.count("SetIndices"), 2);
    const auto draws = t.trace.callsOf("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(argumentsOfCall(draws[0]), (numbers{D3DPT_TRIANGLELIST, 0, 0, 100, 0, 21845}));
    EXPECT_EQ(argumentsOfCall(draws[1]).back(), 2u);
}

// Positions of a small vertex buffer, and an index buffer of the given indices.
struct weldFixture {
    // The order of these members matters: both buffers are constructed from t.dev, and members are
    // built in declaration order and destroyed in reverse, so the device has to come first.
    traceDevice t;
    vertexBuffer vb;
    indexBuffer ib;
    weldFixture(const std::vector<vec3>& positions, const std::vector<int>& indices)
        : vb(t.dev, int(positions.size()), false, 0, false, true), ib(t.dev, int(indices.size())) {
        for (std::size_t i = 0; i < positions.size(); ++i)
            std::memcpy(vb.position(int(i)), &positions[i], 12);
        for (std::size_t p = 0; p < indices.size(); ++p)
            *ib.indexAt(int(p)) = std::uint16_t(indices[p]);
        // The link gives weld access to the positions it compares and the marks it sets.
        ib.setVertexBuffer(&vb);
    }
    std::vector<int> indices() {
        std::vector<int> v;
        for (int p = 0; p < ib.indexCount; ++p)
            v.push_back(*ib.indexAt(p));
        return v;
    }
};

TEST(IndexBuffer, WeldJoinsOnlyCloseEnoughPositions) {
    const std::vector<vec3> positions = {{0, 0, 0},     {1, 0, 0}, {0, 0, 0},
                                         {1, 0, 0.05f}, {0, 1, 0}, {1.2f, 0, 0}};
    // A joined index is rewritten to the earlier vertex and the later vertex is marked. Vertex 3
    // lies 0.05 from vertex 1 and joins it from threshold 0.1 on; vertex 5 lies 0.2 away and joins
    // only at 0.25.
    struct {
        float threshold;
        std::vector<int> welded;
        std::vector<int> marked;
    } const cases[] = {
        {0, {0, 1, 0, 3, 4, 5}, {2}},       // only the exact copy
        {0.1f, {0, 1, 0, 1, 4, 5}, {2, 3}}, // within 0.1 in the sum of absolute differences
        {0.25f, {0, 1, 0, 1, 4, 1}, {2, 3, 5}},
    };
    for (const auto& c : cases) {
        // Welding changes indices and marks, so each case needs a new fixture. The log capture
        // starts after it, which makes the first line the one from weld, not from construction.
        weldFixture f(positions, {0, 1, 2, 3, 4, 5});
        logCapture log;
        f.ib.weld(c.threshold, false);
        EXPECT_EQ(f.indices(), c.welded) << c.threshold;
        for (int v = 0; v < 6; ++v)
            EXPECT_EQ(f.vb.marks[v], std::count(c.marked.begin(), c.marked.end(), v) ? 1 : 0) << v;
        EXPECT_EQ(log.lines().at(0), "nr vertices = 6");
    }
}

TEST(IndexBuffer, WeldNeverJoinsAcrossBatches) {
    // Index 1 is mere filler. Vertices 0 and 2 share a position but are used in different batches,
    // so even at threshold 0, where exact copies join, vertex 2 must keep its index and stay
    // unmarked.
    std::vector<int> indices(65535 + 3, 1);
    indices[0] = 0;
    indices[65535] = 2; // same place as vertex 0, but in batch 1
    weldFixture f({{0, 0, 0}, {5, 5, 5}, {0, 0, 0}}, indices);
    f.ib.weld(0, false);
    EXPECT_EQ(*f.ib.indexAt(65535), 2);
    EXPECT_EQ(f.vb.marks[2], 0);
    EXPECT_EQ(*f.ib.indexAt(65536), 1);
}

} // namespace
