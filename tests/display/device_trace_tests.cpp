// Device creation, frames, render targets and state helpers against the trace implementation:
// the Direct3D calls in order with their arguments, the log lines, and failures with their file.
#include "displaytest.h"

#include "d3d9/trace/trace.h"
#include "shell/exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Runs the display code on a recording Direct3D and compares the recorded calls, the device's
// fields, the captured log and the failure record with what is expected. A test gets its own
// recorder and reset display state; open() creates a device from a configuration and keeps it in
// d, which TearDown closes. Since open() overwrites d, a test that opens several devices closes
// the previous one first, either directly or through restartTrace(). Failures, caps and format
// support are programmed on the recorder before open() when they concern creation.
class deviceTrace : public testing::Test {
  protected:
    void SetUp() override { resetDisplayState(); }
    void TearDown() override { closeDisplay(d); }

    // If openDisplay throws, d keeps its old value. Tests therefore set d to null after closing a
    // device, or TearDown would be handed one that is already closed.
    device* open(setupConfig config) { return d = openDisplay(config); }

    // The calls of one method as "method(arguments)" texts.
    strings texts(const std::string& method) const {
        // Put together from the parts because call.text() also carries the result, such as " =
        // 0x8876017C" for a failure.
        strings result;
        for (const d3d9trace::call& c : trace().callsOf(method)) {
            std::string t = c.method + "(";
            for (std::size_t i = 0; i < c.arguments.size(); ++i)
                t += (i ? ", " : "") + c.arguments[i];
            result.push_back(t + ")");
        }
        return result;
    }
    // Returns the listed methods in the order they were called and ignores the others, so a test
    // can check an order without fixing the whole trace. A name given twice in wanted would be
    // reported twice for each call.
    strings methodOrder(const std::vector<std::string>& wanted) const {
        strings result;
        for (const d3d9trace::call& c : trace().calls())
            for (const std::string& w : wanted)
                if (c.method == w) result.push_back(c.method);
        return result;
    }

    d3d9trace::recorder& trace() { return *recorder; }
    const d3d9trace::recorder& trace() const { return *recorder; }
    // A fresh recorder: call counts and programmed failures start again.
    void restartTrace() {
        // The device is closed while its recorder still exists. The old recorder is then destroyed
        // before the new one is built; assigning alone would let both live for a moment, as
        // make_unique runs before the old object is deleted.
        closeDisplay(d);
        d = nullptr;
        recorder.reset();
        resetDisplayState();
        recorder = std::make_unique<d3d9trace::recorder>();
    }

    // Built with the fixture, before SetUp, and destroyed after TearDown, so it outlives the
    // device closed there.
    std::unique_ptr<d3d9trace::recorder> recorder = std::make_unique<d3d9trace::recorder>();
    logCapture log;
    device* d = nullptr;
};

TEST_F(deviceTrace, creationStepsInOrderWithTheirLogLines) {
    open(directConfig(800, 600, 75, false));
    ASSERT_NE(d, nullptr);
    // The back-buffer format is checked before the caps are read and the depth format after. The
    // last three calls make the shadow target, which creation adds by itself.
    EXPECT_EQ(
        methodOrder({"CheckDeviceFormat", "GetDeviceCaps", "CreateDevice", "GetBackBuffer",
                     "GetDepthStencilSurface", "CreateTexture", "GetSurfaceLevel",
                     "CreateDepthStencilSurface"}),
        (strings{"CheckDeviceFormat", "GetDeviceCaps", "CheckDeviceFormat", "CreateDevice", "GetBackBuffer",
                 "GetDepthStencilSurface", "CreateTexture", "GetSurfaceLevel", "CreateDepthStencilSurface"}));
    // Back-buffer check, then the first depth candidate.
    const strings checks = texts("CheckDeviceFormat");
    ASSERT_EQ(checks.size(), 2u);
    // The arguments are adapter, device type, adapter format, usage, resource type and the format
    // asked about. The first check is for usage 1, a render target, and the second for usage 2,
    // depth-stencil, with 75 being D3DFMT_D24S8.
    EXPECT_EQ(checks[0], "CheckDeviceFormat(0, 1, 22, 1, 1, 22)");
    EXPECT_EQ(checks[1], "CheckDeviceFormat(0, 1, 22, 2, 1, 75)");
    // The render states of creation, in order.
    EXPECT_EQ(texts("SetRenderState"),
              (strings{"SetRenderState(143, 1)", "SetRenderState(176, 1)", "SetRenderState(161, 1)"}));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // Format 34 is D3DFMT_G16R16, the name the log gives below.
    EXPECT_EQ(texts("CreateTexture").at(0).rfind("CreateTexture(1024, 1024, 1, 1, 34, 0", 0), 0u);
    EXPECT_EQ(d->targetCount, 2) << "the shadow target is slot 1";
    EXPECT_EQ(d->targetSizes[0].width, 800.0f);
    EXPECT_EQ(d->targetSizes[0].height, 600.0f);
    EXPECT_EQ(d->width(), 800);
    EXPECT_EQ(d->height(), 600);
    EXPECT_EQ(trace().device(), d->d3dDevice);
    // Slot 0 is not created like the other targets: it holds the device's own back buffer and
    // automatic depth surface, and so has no texture.
    EXPECT_EQ(d->targetSurfaces[0], trace().renderTarget());
    EXPECT_EQ(d->targetDepths[0], trace().depthStencil());
    EXPECT_EQ(d->targetTextures[0], nullptr);

    // The last four entries are the report of one target, ending with an empty line. Before them
    // come the two formats chosen for the device.
    const strings expectedLog = {"Backbuffer format:",
                                 "D3DFMT_X8R8G8B8",
                                 "Usable depthstencilformat:",
                                 "D3DFMT_D24S8",
                                 "Format som används",
                                 "D3DFMT_G16R16",
                                 "target 1 har xres = 1024 och yres = 1024!",
                                 ""};
    EXPECT_EQ(log.lines(), expectedLog);
}

TEST_F(deviceTrace, presentParametersWindowedAndFullScreen) {
    struct modeCase {
        bool windowed;
        UINT refresh, interval;
    };
    // Both rounds ask for 75 Hz, but Direct3D accepts only a refresh rate of 0 for a windowed
    // device, so the windowed round expects the configured rate to be dropped.
    for (const modeCase& c :
         {modeCase{false, 75, D3DPRESENT_INTERVAL_ONE}, modeCase{true, 0, D3DPRESENT_INTERVAL_IMMEDIATE}}) {
        SCOPED_TRACE(c.windowed ? "windowed" : "full screen");
        open(directConfig(1024, 768, 75, c.windowed));
        const D3DPRESENT_PARAMETERS& p = d->presentParameters;
        EXPECT_EQ(p.BackBufferWidth, 1024u);
        EXPECT_EQ(p.BackBufferHeight, 768u);
        EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
        EXPECT_EQ(p.BackBufferCount, 2u);
        EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
        EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(p.hDeviceWindow, displayState::showWindow);
        EXPECT_EQ(p.Windowed, c.windowed ? TRUE : FALSE);
        EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
        EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
        EXPECT_EQ(p.Flags, 0u);
        EXPECT_EQ(p.FullScreen_RefreshRateInHz, c.refresh);
        EXPECT_EQ(p.PresentationInterval, c.interval);
        // What CreateDevice was given, not only what was kept.
        const auto create = trace().callsOf("CreateDevice");
        ASSERT_EQ(create.size(), 1u);
        // The presentation parameters are the last recorded argument. Refresh rate and interval
        // are the final two fields of the structure, so the text searched for ends with its
        // closing brace.
        const std::string& parameters = create[0].arguments.back();
        EXPECT_NE(parameters.find(std::to_string(c.refresh) + ", " + argumentText(c.interval) + "}"),
                  std::string::npos)
            << parameters;
        // Closes this device and starts a new trace, so the next round again finds exactly one
        // CreateDevice.
        restartTrace();
    }
}

// Round by round, one more format is refused from the front of the list. In round 2, D24S8 and
// D24X4S4 are refused, D24FS8 must be chosen, and exactly three formats may have been asked for.
TEST_F(deviceTrace, depthFormatSearchTakesTheFirstSupported) {
    const D3DFORMAT order[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D24FS8, D3DFMT_D32,
                               D3DFMT_D24X8, D3DFMT_D16,     D3DFMT_D15S1};
    for (int supported = 0; supported < 7; ++supported) {
        SCOPED_TRACE(supported);
        // All later formats stay on offer, so until the last round the result shows which one is
        // preferred and not merely which one is left.
        for (int i = 0; i < 7; ++i)
            trace().setFormatSupported(D3DUSAGE_DEPTHSTENCIL, order[i], i >= supported);
        open(directConfig());
        EXPECT_EQ(d->presentParameters.AutoDepthStencilFormat, order[supported]);
        strings asked;
        // Argument 3 is the usage, which leaves out the back-buffer check, and argument 5 is the
        // format asked about.
        for (const d3d9trace::call& c : trace().callsOf("CheckDeviceFormat"))
            if (c.arguments.at(3) == argumentText(D3DUSAGE_DEPTHSTENCIL)) asked.push_back(c.arguments.at(5));
        strings expected;
        for (int i = 0; i <= supported; ++i)
            expected.push_back(std::to_string(order[i]));
        EXPECT_EQ(asked, expected);
        closeDisplay(d);
        d = nullptr;
        // The recorder is kept between rounds, so without this the questions of earlier rounds
        // would be counted again.
        trace().clearCalls();
    }
    for (D3DFORMAT f : order)
        trace().setFormatSupported(D3DUSAGE_DEPTHSTENCIL, f, false);
    // Earlier rounds logged a usable format. Their lines must go, or the last check of this test
    // would find them.
    log.clear();
    EXPECT_THROW(open(directConfig()), vok_d3d::exception);
    EXPECT_EQ(lastFailure().message, "Lack of supporting depthstencil for this backbuffer format..");
    EXPECT_EQ(lastFailure().file, "dxbase.cpp");
    EXPECT_EQ(trace().count("CreateDevice"), 0);
    EXPECT_FALSE(log.contains("Usable depthstencilformat:"));
}

// Hardware vertex processing needs both the request and an adapter that can do it. When the
// adapter cannot, the device is created with software processing and the setting in the working
// configuration is turned off.
TEST_F(deviceTrace, vertexProcessingFollowsTheAdapter) {
    struct vpCase {
        bool asked, hardwareTnl;
        DWORD flags;
        // What the working configuration holds after creation, which differs from asked only in
        // the second case.
        bool reads;
    };
    const vpCase cases[] = {
        {true, true, D3DCREATE_HARDWARE_VERTEXPROCESSING, true},
        {true, false, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false},
        {false, true, D3DCREATE_SOFTWARE_VERTEXPROCESSING, false},
    };
    // Kept so that each case differs from the recorder's original caps in the transform and
    // lighting bit alone.
    const DWORD devCaps = trace().caps.DevCaps;
    for (const vpCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked << c.hardwareTnl);
        trace().caps.DevCaps = c.hardwareTnl ? (devCaps | D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                                             : (devCaps & ~D3DDEVCAPS_HWTRANSFORMANDLIGHT);
        // createDevice is called directly here, so the mode table entry and the working
        // configuration are filled in by hand. The base is local to the round and is destroyed
        // after the device has been closed.
        displayBase base;
        displayState::displayModes[0][0] = {640, 480, 60, D3DFMT_X8R8G8B8};
        displayState::workingConfig = directConfig(640, 480, 60, true);
        displayState::workingConfig.hardwareVertexProcessing = c.asked;
        d = createDevice(0, 0);
        EXPECT_EQ(displayState::workingConfig.hardwareVertexProcessing, c.reads);
        // Argument 3 of CreateDevice is the behaviour flags.
        EXPECT_EQ(trace().callsOf("CreateDevice").at(0).arguments.at(3), argumentText(c.flags));
        closeDisplay(d);
        d = nullptr;
        trace().clearCalls();
    }
}

TEST_F(deviceTrace, withoutTheDialogTheConfiguredModeIsUsedAsItIs) {
    // An odd size such as 1234 x 567 would hardly survive a match against a list of display modes,
    // so finding it unchanged shows that it was passed straight through.
    open(directConfig(1234, 567, 85, false, D3DFMT_A8R8G8B8));
    EXPECT_EQ(d->presentParameters.BackBufferWidth, 1234u);
    EXPECT_EQ(d->presentParameters.BackBufferHeight, 567u);
    EXPECT_EQ(d->presentParameters.FullScreen_RefreshRateInHz, 85u);
    EXPECT_EQ(d->presentParameters.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(trace().count("GetAdapterModeCount"), 0);
    EXPECT_EQ(trace().callsOf("CreateDevice").at(0).arguments.at(0), "0");
}

// Each examined call fails once: the failure names the call's file and nothing is retried.
TEST_F(deviceTrace, injectedFailuresThrowWithTheirFile) {
    struct failureCase {
        const char* method;
        int nth;
        const char* file;
    };
    // CheckDeviceFormat is called twice during creation; its first call is the back-buffer check,
    // so the depth search is never reached in that case.
    const failureCase cases[] = {
        {"CheckDeviceFormat", 1, "dxbase.cpp"},      {"GetDeviceCaps", 1, "dxbase.cpp"},
        {"CreateDevice", 1, "dxbase.cpp"},           {"GetBackBuffer", 1, "dxbase.cpp"},
        {"GetDepthStencilSurface", 1, "dxbase.cpp"},
    };
    for (const failureCase& c : cases) {
        SCOPED_TRACE(c.method);
        // Call counts start again, so the programmed number refers to the creation attempted in
        // this round.
        restartTrace();
        trace().failCall(c.method, c.nth, D3DERR_INVALIDCALL);
        // The cases expect the same message and file, so a record left by the previous round would
        // pass for a new one.
        std::memset(&errorRecord, 0, sizeof errorRecord);
        EXPECT_THROW(open(directConfig()), vok_d3d::exception);
        EXPECT_EQ(lastFailure().message, "auto throw(d3d)");
        EXPECT_EQ(lastFailure().file, c.file);
        EXPECT_EQ(trace().count(c.method), c.nth) << "no retry";
    }
}

// Shadow maps are optional: creation catches the failure and returns a device that has only slot
// 0. A failed target uses up no slot, so the next one created gets slot 1.
TEST_F(deviceTrace, aFailedShadowTargetIsLoggedAndTheNextTargetGetsSlotOne) {
    trace().failCall("CreateTexture", 1, D3DERR_NOTAVAILABLE);
    open(directConfig());
    EXPECT_EQ(d->targetCount, 1);
    EXPECT_TRUE(log.contains("warning, shadowmaps aren't supported"));
    EXPECT_EQ(lastFailure().message, "auto throw(d3d)") << "the caught failure stays in the record";
    EXPECT_EQ(lastFailure().file, "dxdevice.cpp");
    EXPECT_EQ(d->createTarget(800, 600, 1, D3DFMT_A8R8G8B8, 0), 1);
    EXPECT_EQ(d->targetCount, 2);

    // A failure after the texture was made lets the texture go again.
    restartTrace();
    // The colour texture is created before the depth surface, so this failure strikes when the
    // target is half built.
    trace().failCall("CreateDepthStencilSurface", 1, D3DERR_OUTOFVIDEOMEMORY);
    open(directConfig());
    EXPECT_EQ(d->targetCount, 1);
    // The count below shows that the texture was made, so a null here means the slot did not keep
    // the pointer.
    EXPECT_EQ(d->targetTextures[1], nullptr);
    EXPECT_EQ(trace().count("CreateTexture"), 1);
}

// A depth surface has to be at least as large as the target it is used with. Sharing is therefore
// granted only when neither side exceeds the back buffer; 801 x 600 and 800 x 601 each break this
// by one pixel and get their own surface.
TEST_F(deviceTrace, targetsShareDepthOnlyWithinTheBackBufferSize) {
    open(directConfig(800, 600, 75, true));
    // Opening has already made the shadow target in slot 1, so the first target of the list is
    // slot 2. Trace and log are cleared to leave its calls and lines out.
    trace().clearCalls();
    log.clear();
    struct targetCase {
        int w, h;
        D3DFORMAT format;
        // The slot whose depth surface is to be shared, or -1 for a surface of its own. The fourth
        // case names slot 2, the target made by the first case.
        int share;
        D3DFORMAT created;
        bool ownDepth;
    };
    const targetCase cases[] = {
        {800, 600, D3DFMT_A8R8G8B8, 0, D3DFMT_A8R8G8B8, false}, // screen sized, slot 0's surface
        {256, 128, D3DFMT_X8R8G8B8, 0, D3DFMT_X8R8G8B8, false}, // X8R8G8B8: the back buffer's format
        {801, 600, D3DFMT_A8R8G8B8, 0, D3DFMT_A8R8G8B8, true},  // wider than the back buffer: its own
        {800, 601, D3DFMT_A8R8G8B8, 2, D3DFMT_A8R8G8B8, true},  // taller
        {64, 64, D3DFMT_A8R8G8B8, -1, D3DFMT_A8R8G8B8, true},   // asked for its own
    };
    // Compared with the trace after each target, so a target that shares but still creates a
    // surface is noticed at once.
    int depthCreations = 0;
    for (const targetCase& c : cases) {
        const int slot = d->createTarget(c.w, c.h, 5, c.format, c.share);
        SCOPED_TRACE(slot);
        EXPECT_EQ(slot, d->targetCount - 1);
        EXPECT_EQ(d->targetSizes[slot].width, float(c.w));
        EXPECT_EQ(d->targetSizes[slot].height, float(c.h));
        const auto created = trace().callsOf("CreateTexture").back().arguments;
        EXPECT_EQ(created.at(2), "1") << "one level whatever was asked";
        EXPECT_EQ(created.at(3), argumentText(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(created.at(4), std::to_string(c.created));
        EXPECT_EQ(created.at(5), std::to_string(D3DPOOL_DEFAULT));
        if (c.ownDepth) {
            ++depthCreations;
            // With -1 there is no slot to compare with, so slot 0 stands in and the index never
            // becomes negative.
            EXPECT_NE(d->targetDepths[slot], d->targetDepths[c.share < 0 ? 0 : c.share]);
            // Arguments 0 and 2 are the width and the depth format, the latter being the one
            // chosen at creation.
            const auto depth = trace().callsOf("CreateDepthStencilSurface").back().arguments;
            EXPECT_EQ(depth.at(0), std::to_string(c.w));
            EXPECT_EQ(depth.at(2), std::to_string(D3DFMT_D24S8));
        } else {
            EXPECT_EQ(d->targetDepths[slot], d->targetDepths[c.share]);
        }
        EXPECT_EQ(trace().count("CreateDepthStencilSurface"), depthCreations);
    }
    const strings lines = log.lines();
    // Each report takes four lines, the fourth being empty, so the second target's report begins
    // at index 4. The size is asserted first because the lines are then indexed directly.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Format som används");
    EXPECT_EQ(lines[1], "D3DFMT_A8R8G8B8");
    EXPECT_EQ(lines[2], "target 2 har xres = 800 och yres = 600!");
    EXPECT_EQ(lines[4], "Format som används");
    EXPECT_EQ(lines[5], "D3DFMT_X8R8G8B8") << "the requested format's name";
}

TEST_F(deviceTrace, beginTargetAndPresent) {
    open(directConfig(640, 480, 60, true));
    const int slot = d->createTarget(640, 480, 1, D3DFMT_A8R8G8B8, 0);
    trace().clearCalls();
    d->beginTarget(slot, 0x11223344, 7);
    EXPECT_EQ(trace().renderTarget(), d->targetSurfaces[slot]);
    EXPECT_EQ(trace().depthStencil(), d->targetDepths[0]);
    EXPECT_TRUE(trace().inScene());
    d->endScene();
    EXPECT_FALSE(trace().inScene());
    // With no clear flags, Clear is left out altogether, which is why the second half of the
    // expected order has four calls and not five.
    d->beginTarget(0, 0, 0);
    d->endScene();
    EXPECT_EQ(methodOrder({"SetRenderTarget", "SetDepthStencilSurface", "BeginScene", "Clear", "EndScene"}),
              (strings{"SetRenderTarget", "SetDepthStencilSurface", "BeginScene", "Clear", "EndScene",
                       "SetRenderTarget", "SetDepthStencilSurface", "BeginScene", "EndScene"}));
    // 287454020 is 0x11223344 in decimal, and 7 combines the target, depth and stencil flags.
    // Depth is cleared to 1, the far end, and stencil to 0.
    EXPECT_EQ(texts("Clear"), strings{"Clear(0, 7, 287454020, 1, 0)"});

    // Leaves another target bound, so the checks after present() can tell that it went back to
    // slot 0.
    d->beginTarget(slot, 0, 1);
    d->endScene();
    trace().clearCalls();
    const auto start = std::chrono::steady_clock::now();
    d->present();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(methodOrder({"SetRenderTarget", "SetDepthStencilSurface", "Present"}),
              (strings{"SetRenderTarget", "SetDepthStencilSurface", "Present"}));
    EXPECT_EQ(trace().renderTarget(), d->targetSurfaces[0]);
    EXPECT_EQ(trace().depthStencil(), d->targetDepths[0]);
    // Only a lower bound is tested, since a sleep may last longer than asked on a busy machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(10)) << "windowed presents sleep 10 ms";

    struct failureCase {
        const char* method;
        bool inPresent;
    };
    // beginTarget() and present() both set the target and its depth surface, so each of the two
    // calls is made to fail in each method.
    for (const failureCase& c :
         {failureCase{"SetRenderTarget", false}, failureCase{"SetDepthStencilSurface", false},
          failureCase{"SetRenderTarget", true}, failureCase{"SetDepthStencilSurface", true}}) {
        SCOPED_TRACE(c.method);
        failingCalls failing(trace(), c.method, D3DERR_INVALIDCALL);
        if (c.inPresent)
            EXPECT_THROW(d->present(), vok_d3d::exception);
        else
            EXPECT_THROW(d->beginTarget(slot, 0, 0), vok_d3d::exception);
        EXPECT_EQ(lastFailure().message, "auto throw(d3d)");
        EXPECT_EQ(lastFailure().file, "dxdevice.cpp");
    }
    failingCalls failing(trace(), "CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_THROW(d->createTarget(32, 32, 1, D3DFMT_A8R8G8B8, 0), vok_d3d::exception);
    EXPECT_EQ(lastFailure().file, "dxdevice.cpp");
}

TEST_F(deviceTrace, stateHelpers) {
    open(directConfig());
    // The device works from its own copy of the caps, taken at creation. Changing the recorder's
    // caps after opening would not reach it, so the copy is changed as well.
    trace().caps.MaxSimultaneousTextures = 1;
    d->caps.MaxSimultaneousTextures = 1;
    trace().clearCalls();
    d->resetStages();
    EXPECT_EQ(trace().count("SetSamplerState"), 6) << "stage 0 only";
    EXPECT_EQ(trace().samplerState(0, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_WRAP));
    EXPECT_EQ(trace().samplerState(0, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(trace().textureStageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(trace().textureStageState(0, D3DTSS_ALPHAARG1), D3DTA_TEXTURE);
    EXPECT_EQ(trace().textureStageState(0, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
    // Direct3D stops at the first stage whose colour operation is DISABLE, so with stage 1
    // disabled only stage 0 contributes.
    for (DWORD stage : {1u, 2u}) {
        EXPECT_EQ(trace().textureStageState(stage, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
        EXPECT_EQ(trace().textureStageState(stage, D3DTSS_ALPHAOP), DWORD(D3DTOP_DISABLE));
    }
    EXPECT_EQ(texts("SetTransform"),
              strings{"SetTransform(16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})"});

    // Depth: test on also means LESS and writes on; test off touches nothing else.
    d->setDepthWrite(false);
    // Writes are off and the comparison is ALWAYS at this point, the opposite of what
    // setDepthTest(true) must set, so the checks after it cannot pass on old values.
    d->setDepthCompare(false);
    d->setDepthTest(false);
    EXPECT_EQ(trace().renderState(D3DRS_ZENABLE), DWORD(D3DZB_FALSE));
    EXPECT_EQ(trace().renderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(trace().renderState(D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
    d->setDepthTest(true);
    EXPECT_EQ(trace().renderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(trace().renderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(trace().renderState(D3DRS_ZFUNC), DWORD(D3DCMP_LESS));

    auto expectBlend = [&](DWORD source, DWORD destination) {
        EXPECT_EQ(trace().renderState(D3DRS_SRCBLEND), source);
        EXPECT_EQ(trace().renderState(D3DRS_DESTBLEND), destination);
    };
    d->blendSourceColour();
    // The result is source * source + destination * (1 - source), channel by channel.
    expectBlend(D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR);
    d->blendMultiply();
    // The source term is dropped and the destination is multiplied by the source: 0.5 drawn over
    // 0.8 gives 0.4.
    expectBlend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
    d->blendAdd();
    // Source and destination are added and limited to 1, so 0.7 over 0.6 gives 1.
    expectBlend(D3DBLEND_ONE, D3DBLEND_ONE);
    d->cullClockwise();
    EXPECT_EQ(trace().renderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    d->cullNone();
    EXPECT_EQ(trace().renderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    d->setWireframe(true);
    EXPECT_EQ(trace().renderState(D3DRS_FILLMODE), DWORD(D3DFILL_WIREFRAME));
    d->setWireframe(false);
    EXPECT_EQ(trace().renderState(D3DRS_FILLMODE), DWORD(D3DFILL_SOLID));

    trace().clearCalls();
    d->resetMaterialAndShaders();
    EXPECT_EQ(methodOrder({"SetMaterial", "SetPixelShader", "SetVertexShader"}),
              (strings{"SetMaterial", "SetPixelShader", "SetVertexShader"}));
    // The groups are diffuse, ambient, specular and emissive, followed by the power, in the order
    // of D3DMATERIAL9.
    EXPECT_EQ(texts("SetMaterial").at(0),
              "SetMaterial({{1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0.1, 0.1, 0.1, 0.1}, 10})");
}

TEST_F(deviceTrace, cachedTransformsAndTheirProduct) {
    open(directConfig());
    // Copied, because the pointer leads to a member that the later call fills again.
    const matrix4 zero = *d->worldViewProjection();
    for (float v : zero.m[0])
        EXPECT_EQ(v, 0.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(zero.m[r][c], 0.0f) << "zero matrices, not identity, before any set";

    // A new matrix4 starts as identity, unlike the device's cached matrices, so each one needs
    // only the elements that differ. Vectors are rows here, which puts translations in row 3.
    matrix4 world, view, projection;
    world.m[3][0] = 2;       // translate x by 2
    view.scaleAxes(3, 1, 1); // x times 3
    projection.m[3][1] = 5;  // translate y by 5
    d->setWorld(&world);
    d->setView(&view);
    d->setProjection(&projection);
    // Goes to Direct3D behind the wrapper's back. If the product read it in place of the cached
    // world matrix, x below would be 300 and not 9.
    matrix4 direct;
    direct.m[0][0] = 100;
    d->d3dDevice->SetTransform(D3DTS_WORLD,
                               reinterpret_cast<const D3DMATRIX*>(&direct)); // not part of the product
    const matrix4& product = *d->worldViewProjection();
    EXPECT_EQ(&product, &d->combinedMatrix);
    // (1, 0, 0, 1): world -> (3, 0, 0, 1), view -> (9, 0, 0, 1), projection -> (9, 5, 0, 1).
    const float p[4] = {1, 0, 0, 1};
    float out[4] = {};
    // Row vector times matrix. The result also proves the order of the product: scaling before
    // translating would give x = 1 * 3 + 2 = 5.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            out[c] += p[k] * product.m[k][c];
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[1], 5.0f);
    EXPECT_EQ(out[3], 1.0f);
    // setView() passes the matrix on to Direct3D as well as caching it.
    EXPECT_EQ(trace().transform(D3DTS_VIEW).m[0][0], 3.0f);
}

// Both helpers depend on the vertex shader version alone: with 1.1 neither calls Direct3D, even
// though the pixel shader version is 2.0.
TEST_F(deviceTrace, shaderHelpersNeedVertexShader20) {
    static const DWORD tokens[] = {0xFFFE0200, 0x0000FFFF};
    // Set before open() because the device takes its copy of the caps at creation. Further down,
    // that copy is changed directly.
    trace().caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    trace().caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    open(directConfig());
    EXPECT_EQ(d->createVertexShader(tokens), nullptr);
    EXPECT_EQ(d->createPixelShader(tokens), nullptr);
    EXPECT_EQ(trace().count("CreateVertexShader") + trace().count("CreatePixelShader"), 0);

    d->caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    d->caps.PixelShaderVersion = D3DPS_VERSION(1, 4); // not consulted
    IDirect3DVertexShader9* vs = d->createVertexShader(tokens);
    EXPECT_NE(vs, nullptr);
    failingCalls failing(trace(), "CreatePixelShader", D3DERR_INVALIDCALL);
    EXPECT_EQ(d->createPixelShader(tokens), nullptr) << "a failed creation is the fixed-function pipeline";
    // The count shows that Direct3D was asked, so the null came from the programmed failure and
    // not from the version test.
    EXPECT_EQ(trace().count("CreatePixelShader"), 1);
    if (vs) vs->Release();
}

// Quitting is reported by an exception thrown out of the window procedure, carrying code 1. Other
// keys, such as Space, must pass without one.
TEST_F(deviceTrace, windowProcedureQuitsOnEscapeAndClose) {
    open(directConfig());
    for (UINT message : {WM_CLOSE, WM_DESTROY}) {
        try {
            showWindowProc(displayState::showWindow, message, 0, 0);
            // Reached only if the procedure returns normally, which would mean that the message
            // did not quit.
            ADD_FAILURE() << message;
        } catch (const vok_d3d::quitException& quit) {
            EXPECT_EQ(quit.code, 1);
        }
    }
    EXPECT_THROW(showWindowProc(displayState::showWindow, WM_KEYDOWN, VK_ESCAPE, 0), vok_d3d::quitException);
    EXPECT_NO_THROW(showWindowProc(displayState::showWindow, WM_KEYDOWN, VK_SPACE, 0));

    // Through the message pump, one message per call.
    win::test::pressKey(VK_SPACE);
    win::test::pressKey(VK_ESCAPE);
    int pumped = 0;
    try {
        // Counts the pumps that returned, since an exception skips the increment. The limit of 10
        // ends the loop when Escape is never seen, and the last check then fails.
        for (; pumped < 10; ++pumped)
            d->pumpMessages();
    } catch (const vok_d3d::quitException& quit) {
        EXPECT_EQ(quit.code, 1);
    }
    EXPECT_GE(pumped, 1) << "the Space key down is taken by an earlier pump than the Escape";
    EXPECT_LT(pumped, 10);
}

TEST_F(deviceTrace, wrappingADeviceMadeElsewhere) {
    IDirect3D9* direct3d = Direct3DCreate9(31);
    ASSERT_NE(direct3d, nullptr);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 320;
    parameters.BackBufferHeight = 200;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* made = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &parameters, &made),
              D3D_OK);
    {
        // The wrapper takes the size, format and caps from the device it is given, and creates no
        // targets, not even slot 0. The block ends its life before the test releases the device.
        device wrapped(made);
        EXPECT_EQ(wrapped.d3dDevice, made);
        EXPECT_EQ(wrapped.width(), 320);
        EXPECT_EQ(wrapped.height(), 200);
        EXPECT_EQ(wrapped.presentParameters.BackBufferFormat, D3DFMT_X8R8G8B8);
        EXPECT_EQ(wrapped.caps.VertexShaderVersion, trace().caps.VertexShaderVersion);
        EXPECT_EQ(wrapped.targetCount, 0);
        // As with a device opened normally, the cached matrices start as zeros.
        EXPECT_EQ(wrapped.worldMatrix.m[0][0], 0.0f);
    }
    made->Release();
    direct3d->Release();
}

} // namespace
