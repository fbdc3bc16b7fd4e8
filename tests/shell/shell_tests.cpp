// The entry point's argument rules and handlers, the error record, the debug log.
#include "log/logcapture.h"
#include "shell/debuglog.h"
#include "shell/entry.h"
#include "shell/exception.h"
#include "show/showmain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Drives WinMain inside the test process, with a showMain defined here that does whatever
// showBehaviour holds: return, quit, fail or throw something foreign. The outcome is read from the
// return code, the global errorRecord, the captured log and, without a display, stderr. These
// globals outlive a test, so each test that calls WinMain sets showBehaviour first. The other
// tests call the argument splitter, the error record and the debug log directly.
std::function<void()> showBehaviour = [] {};
int seenCount = 0;
std::string seenFirstWord;

} // namespace

// The test build's driver: whatever the test asks of it.
void showMain(int count, char* words) {
    // Noted before the behaviour runs, since that may throw and never come back here.
    seenCount = count;
    // The copy stops at the first null, and blanks have become nulls by now, so only the first
    // word is kept.
    seenFirstWord = words;
    showBehaviour();
}

namespace {

TEST(Arguments, CountIsBlanksPlusOne) {
    struct {
        const char* line;
        // Blanks are not merged: "a  b" has two, so it counts 3 with an empty word in the middle,
        // and three blanks alone count 4.
        int count;
    } const cases[] = {{"", 1}, {"a", 1}, {"a b", 2}, {"a  b", 3}, {" a", 2}, {"a ", 2}, {"   ", 4}};
    for (const auto& c : cases) {
        const argumentBuffer arguments = prepareArguments(c.line);
        EXPECT_EQ(arguments.count, c.count) << '"' << c.line << '"';
        // Each blank becomes a terminator in place: "a b" turns into a, null, b, null. The length
        // comes from the original line because strlen on the words would stop at the first null.
        for (std::size_t i = 0; i < std::strlen(c.line); ++i)
            EXPECT_EQ(arguments.words[i], c.line[i] == ' ' ? '\0' : c.line[i]);
        EXPECT_EQ(arguments.words[std::strlen(c.line)], '\0');
        // The buffer belongs to the caller and is an array, hence delete[].
        delete[] arguments.words;
    }
}

TEST(Entry, PassesTheArgumentsAndReturnsOneAfterANormalReturn) {
    logCapture capture;
    // Fetches the lines anew on each call, so it also sees what was logged after this point.
    auto logged = [&capture] { return capture.lines(); };
    showBehaviour = [] {};
    char line[] = "one  two";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 0), 1);
    EXPECT_EQ(seenCount, 3);
    EXPECT_EQ(seenFirstWord, "one");
    EXPECT_EQ(logged(), (std::vector<std::string>{"entering main", "leaving main"}));
}

TEST(Entry, QuitReturnsItsCodeWithoutTheDialog) {
    logCapture capture;
    auto logged = [&capture] { return capture.lines(); };
    // Code 1 is also what a normal return gives, so here only the log tells the two apart:
    // "leaving main" is missing. The 7 below shows that the code itself is passed on.
    showBehaviour = [] { throw vok_d3d::quitException(1); };
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 0), 1);
    EXPECT_EQ(logged(), (std::vector<std::string>{"entering main", "quit exception catched"}));
    showBehaviour = [] { throw vok_d3d::quitException(7); };
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 0), 7);
}

// With no display the dialog cannot open: the failure goes to stderr and the log.
class entryWithoutDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // Copied before unsetenv, which may invalidate the pointer from getenv. hadDisplay tells
        // an unset variable from an empty one, so TearDown does not create one that was not there.
        savedDisplay = display ? display : "";
        hadDisplay = display != nullptr;
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Names the driver so that SDL cannot fall back to another one that works without a
        // display.
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override {
        if (hadDisplay) setenv("DISPLAY", savedDisplay.c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
    }
    std::string savedDisplay;
    bool hadDisplay = false;
};

TEST_F(entryWithoutDisplay, FailureReachesTheUserOnStderr) {
    logCapture capture;
    auto logged = [&capture] { return capture.lines(); };
    // The next line derives the expected number from its own position, so nothing may be put
    // between the two.
    showBehaviour = [] { vok_d3d::failD3d(); };
    const int expectedLine = __LINE__ - 1;
    char line[] = "";
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 0), 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(errorRecord.file, "shell_tests.cpp");
    EXPECT_EQ(errorRecord.line, expectedLine);
    EXPECT_STREQ(errorRecord.message, "auto throw(d3d)");
    EXPECT_NE(printed.find("youre  a lamer :-)"), std::string::npos);
    EXPECT_NE(printed.find("File: shell_tests.cpp"), std::string::npos);
    EXPECT_NE(printed.find("Message: auto throw(d3d)"), std::string::npos);
    EXPECT_NE(printed.find("Line: " + std::to_string(expectedLine)), std::string::npos);
    // Guards the indexing below. Only the first three lines are fixed; more may follow them.
    ASSERT_GE(logged().size(), 3u);
    EXPECT_EQ(logged()[0], "entering main");
    EXPECT_EQ(logged()[1], "d3d exception catched");
    EXPECT_EQ(logged()[2], "From showDialog");
}

TEST_F(entryWithoutDisplay, UnknownExceptionsAreRecordedAsTheEntrysOwn) {
    logCapture capture;
    auto logged = [&capture] { return capture.lines(); };
    showBehaviour = [] { throw std::runtime_error("not ours"); };
    char line[] = "";
    // Captured only to keep the report out of the test's output; the text is thrown away.
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 0), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(errorRecord.message, "Couldve been anything..");
    EXPECT_STREQ(errorRecord.file, "dxmain.cpp");
    EXPECT_GT(errorRecord.line, 0);
    ASSERT_GE(logged().size(), 3u);
    // A foreign exception is logged as unknown first and then takes the same path as a d3d
    // failure, so both lines appear, in this order.
    EXPECT_EQ(logged()[1], "unknown exception catched");
    EXPECT_EQ(logged()[2], "d3d exception catched");
}

TEST(ErrorRecord, NullAndOverlongTexts) {
    // Constructing the exception is enough to fill errorRecord; nothing is thrown. The arguments
    // are message, file and line, and a null text gets a placeholder.
    vok_d3d::exception(nullptr, nullptr, 5);
    EXPECT_STREQ(errorRecord.file, "unknown file");
    EXPECT_STREQ(errorRecord.message, "unknown error");
    EXPECT_EQ(errorRecord.line, 5);

    const std::string longText(3000, 'x');
    vok_d3d::exception(longText.c_str(), "f", 6);
    // 3,000 characters are cut to 1,023, with the terminator still in place.
    EXPECT_EQ(std::strlen(errorRecord.message), 1023u);
    EXPECT_STREQ(errorRecord.file, "f");
    // Each new failure replaces the whole record.
    vok_d3d::exception("m", longText.c_str(), 7);
    EXPECT_STREQ(errorRecord.message, "m");
    EXPECT_EQ(std::strlen(errorRecord.file), 1023u);
}

TEST(ErrorRecord, ThrowHelpersRecordTheCallersFileAndLine) {
    // Declared outside the try block so that the handler can read it. If the successful check
    // threw, this would still be 0 and the line comparison would fail.
    int failingLine = 0;
    try {
        vok_d3d::checkD3d(0); // success passes
        // The + 1 means the failing call must stay on the very next line.
        failingLine = __LINE__ + 1;
        vok_d3d::checkD3d(1);
        FAIL() << "a failing result must throw";
    } catch (const vok_d3d::exception&) {
        EXPECT_STREQ(errorRecord.message, "auto throw(d3d)");
        EXPECT_STREQ(errorRecord.file, "shell_tests.cpp");
        EXPECT_EQ(errorRecord.line, failingLine);
    }
    try {
        int value = 1;
        // A pointer that is not null comes back unchanged, so the check can wrap the creating
        // expression.
        EXPECT_EQ(vok_d3d::checkCreated(&value), &value);
        vok_d3d::checkCreated(static_cast<int*>(nullptr));
        FAIL() << "nothing created must throw";
    } catch (const vok_d3d::exception&) {
        EXPECT_STREQ(errorRecord.message, "auto throw(logic)");
    }
}

TEST(DebugLog, FormatNames) {
    logCapture capture;
    auto logged = [&capture] { return capture.lines(); };
    // The DXT1 value is its four characters with the lowest byte first: 44 58 54 31 reads D, X, T,
    // 1.
    const std::uint32_t x8r8g8b8 = 22, d24s8 = 75, dxt1 = 0x31545844, forceDword = 0x7fffffff;
    debugLogFormat(&x8r8g8b8, "Backbuffer format:");
    debugLogFormat(&d24s8, nullptr);
    debugLogFormat(&dxt1, nullptr);
    // The heading is logged although this value gets no name line, so the four calls give 2 + 1 +
    // 1 + 1 = 5 lines.
    debugLogFormat(&forceDword, "Usable depthstencilformat:");
    EXPECT_EQ(logged(), (std::vector<std::string>{"Backbuffer format:", "D3DFMT_X8R8G8B8", "D3DFMT_D24S8",
                                                  "D3DFMT_DXT1", "Usable depthstencilformat:"}));
    EXPECT_STREQ(formatNames[0].name, "D3DFMT_UNKNOWN");
    // Fixed positions catch an entry added or dropped in between, which would shift the later
    // names.
    EXPECT_STREQ(formatNames[59].name, "D3DFMT_CxV8U8");
    for (const formatName& entry : formatNames)
        EXPECT_NE(entry.name, nullptr);
}

TEST(DebugLog, LinesAndLastError) {
    logCapture capture;
    auto logged = [&capture] { return capture.lines(); };
    debugLog("%d. %s", 1, "one");
    debugLog("ends in newline\n");
    SetLastError(2); // ENOENT
    debugLogLastError("From showDialog");
    SetLastError(0);
    debugLogLastError(nullptr); // no text for "no error": nothing at all
    // One line from the first call, two from the second, two from the error with its heading and
    // none from the last.
    ASSERT_EQ(logged().size(), 5u);
    EXPECT_EQ(logged()[0], "1. one");
    EXPECT_EQ(logged()[1], "ends in newline"); // the caller's newline and the log's own: an empty line
    EXPECT_EQ(logged()[2], "");
    EXPECT_EQ(logged()[3], "From showDialog");
    EXPECT_EQ(logged()[4], "No such file or directory");
}

} // namespace
