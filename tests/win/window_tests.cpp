// The show window, the message queue and the asynchronous key state, driven by synthetic input.
#include "win/window.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Synthetic keys and close requests go into the message queue, the tests take them out with
// PeekMessageA, and DispatchMessageA hands them to recordingProc, which stores them here. One
// headless window, made once, serves the whole suite, so what a test does to it stays for the
// next. SetUp therefore resets the keys, the queue and this list before each test.
std::vector<MSG> received;

// The message is stored before the throw, so a close is recorded as well. Throwing also keeps
// WM_CLOSE from DefWindowProcA, whose default is to destroy the window the other tests share.
LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_CREATE) received.push_back(MSG{window, message, wParam, lParam, 0, {}});
    if (message == WM_CLOSE) throw std::runtime_error("closed");
    return DefWindowProcA(window, message, wParam, lParam);
}

class windowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        win::setHeadless(true);
        WNDCLASSEXA c{};
        c.cbSize = 48;
        c.style = CS_CLASSDC;
        c.lpfnWndProc = recordingProc;
        c.hIcon = LoadIconA(nullptr, "102");
        c.hCursor =
            LoadCursorA(nullptr, reinterpret_cast<const char*>(static_cast<std::uintptr_t>(IDC_ARROW)));
        c.lpszClassName = "%";
        ASSERT_NE(RegisterClassExA(&c), 0);
        window = CreateWindowExA(0, "%", "VOKD3D", WS_OVERLAPPEDWINDOW, 50, 50, 640, 480, GetDesktopWindow(),
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void SetUp() override {
        ASSERT_NE(window, nullptr);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        // These are the keys the tests press; a test using another key should add it here.
        // Releasing ends the held state, and the query uses up the "pressed since" bit. The queue
        // is drained again afterwards in case the releases put messages in it.
        for (int vk : {VK_SPACE, int('W'), VK_ESCAPE, int('A'), int('B')}) {
            win::test::releaseKey(vk);
            GetAsyncKeyState(vk);
        }
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        received.clear();
    }
    static HWND window;
};
HWND windowTest::window = nullptr;

} // namespace

TEST_F(windowTest, classAndWindow) {
    WNDCLASSEXA again{};
    again.lpfnWndProc = recordingProc;
    again.lpszClassName = "%";
    EXPECT_EQ(RegisterClassExA(&again), 0) << "a class name is registered once";
    EXPECT_EQ(CreateWindowExA(0, "no such class", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // Holds because no other test shows the shared window.
    EXPECT_FALSE(IsWindowVisible(window)) << "created hidden";
    RECT outer, client;
    ASSERT_TRUE(GetWindowRect(window, &outer));
    EXPECT_EQ(outer.right - outer.left, 640);
    EXPECT_EQ(outer.bottom - outer.top, 480);
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_LT(client.right, 640) << "the frame takes part of the outer size";
    EXPECT_LT(client.bottom, 480);
    EXPECT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 800, 600, 0));
    ASSERT_TRUE(GetWindowRect(window, &outer));
    EXPECT_EQ(outer.right, 800);
    // The return value is the visibility before the call: hidden the first time, visible the
    // second.
    EXPECT_EQ(ShowWindow(window, SW_SHOWNORMAL), FALSE);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(ShowWindow(window, SW_SHOWNORMAL), TRUE);
}

// Bit 15: down now; bit 0: pressed since the previous query of that key.
TEST_F(windowTest, asyncKeyStateBits) {
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), 0);
    win::test::pressKey(VK_SPACE);
    // The result is a signed 16-bit value, negative when bit 15 is set; without the cast it would
    // be sign-extended and never equal 0x8001.
    EXPECT_EQ(static_cast<unsigned short>(GetAsyncKeyState(VK_SPACE)), 0x8001u);
    EXPECT_EQ(static_cast<unsigned short>(GetAsyncKeyState(VK_SPACE)), 0x8000u) << "held: no new press";
    win::test::releaseKey(VK_SPACE);
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), 0);
    win::test::pressKey('W');
    win::test::releaseKey('W');
    EXPECT_EQ(GetAsyncKeyState('W'), 1) << "pressed and released between two queries";
    EXPECT_EQ(GetAsyncKeyState('W'), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0) << "keys are independent";
}

// One message per PeekMessageA, in order; a burst drains one call at a time.
TEST_F(windowTest, oneMessagePerPeek) {
    win::test::pressKey('A');
    win::test::pressKey('B');
    win::test::pressKey(VK_ESCAPE);
    std::vector<WPARAM> keys;
    MSG m;
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "call " << call;
        EXPECT_EQ(m.message, WM_KEYDOWN);
        EXPECT_EQ(m.hwnd, window);
        keys.push_back(m.wParam);
        DispatchMessageA(&m);
    }
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(keys, (std::vector<WPARAM>{'A', 'B', VK_ESCAPE}));
    // Stops the test here if a message is lost, before received[2] is read.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].wParam, static_cast<WPARAM>(VK_ESCAPE));
}

// TranslateMessage adds the character message after a character key's WM_KEYDOWN.
TEST_F(windowTest, translateAddsCharacter) {
    win::test::pressKey('W');
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(TranslateMessage(&m));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    // The key code is the capital 'W', but Shift is not held, so the character is lower case.
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('w'));
}

// Closing the window arrives as WM_CLOSE; what the procedure throws leaves DispatchMessageA.
TEST_F(windowTest, closeArrivesAsMessageAndExceptionsPassDispatch) {
    win::test::closeWindow(window);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CLOSE);
    EXPECT_THROW(DispatchMessageA(&m), std::runtime_error);
    EXPECT_NE(win::sdlWindow(window), nullptr)
        << "the window lives on: the procedure did not call DefWindowProcA";
}

TEST_F(windowTest, cursorDisplayCount) {
    // ShowCursor returns the count after the change. From 0, this call gives 1 and start is 0; the
    // two hides give 0 and -1, and the last call brings the count back to 0 for other tests.
    const int start = ShowCursor(TRUE) - 1;
    EXPECT_EQ(ShowCursor(FALSE), start);
    EXPECT_EQ(ShowCursor(FALSE), start - 1);
    EXPECT_TRUE(SetCursorPos(1, 1));
    ShowCursor(TRUE);
}
